// cookhubd from outside, as systemd runs it: laid out as the package installs it
// ("<prefix>/bin" beside "<prefix>/share/cookhub/Reports"), on a home with the
// embedded POS database and file printers. It must fill the home with the shipped
// templates, print the seed's tickets, wait for a database that cannot be reached yet,
// refuse a second copy and end cleanly on SIGTERM.
#include "platform/ini_file.h"
#include "test_support/pos_database.h"
#include "wait_for.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A package's layout in a temporary folder: the binary linked in as <prefix>/bin/cookhubd
// (a hard link, so the program sees that path as its own) and the shipped templates.
class InstalledLayout {
  public:
    InstalledLayout() {
        const QString prefix = dir_.path() + u"/usr"_s;
        QDir().mkpath(prefix + u"/bin"_s);
        binary_ = prefix + u"/bin/cookhubd"_s;
        if (::link(COOKHUBD_BINARY, QFile::encodeName(binary_).constData()) != 0)
            QFile::copy(QStringLiteral(COOKHUBD_BINARY), binary_);
        const QString shipped = prefix + u"/share/cookhub/Reports"_s;
        QDirIterator it(QStringLiteral(COOKHUB_REPORTS_SOURCE_DIR), QDir::Files,
                        QDirIterator::Subdirectories);
        const QDir source(QStringLiteral(COOKHUB_REPORTS_SOURCE_DIR));
        while (it.hasNext()) {
            const QString file = it.next();
            const QString target = shipped + u'/' + source.relativeFilePath(file);
            QDir().mkpath(QFileInfo(target).absolutePath());
            QFile::copy(file, target);
        }
    }
    QString binary() const { return binary_; }

  private:
    QTemporaryDir dir_;
    QString binary_;
};

class Daemon {
  public:
    Daemon(const QString& binary, const QString& home, const QString& runtime,
           const QString& printers) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"COOKHUB_HOME"_s, home);
        env.insert(u"XDG_RUNTIME_DIR"_s, runtime);
        env.insert(u"COOKHUB_PRINTER_DIR"_s, printers);
        env.insert(u"COOKHUB_DISPLAY_LISTEN"_s, u"127.0.0.1:0"_s);
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        process_.setProcessEnvironment(env);
        process_.start(binary, {});
    }
    ~Daemon() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    QProcess& process() { return process_; }
    // Standard error so far, kept across reads.
    QString errors() {
        errors_ += QString::fromUtf8(process_.readAllStandardError());
        return errors_;
    }
    // Between two looks the program's output is awaited; once it has ended, what it
    // left is all there will be.
    bool waitFor(const std::function<bool()>& done, int seconds) {
        test_support::waitFor([&] { return done() || process_.state() == QProcess::NotRunning; },
                              std::chrono::seconds(seconds),
                              [&] { process_.waitForReadyRead(200); });
        return done();
    }

  private:
    QProcess process_;
    QString errors_;
};

// The stations' paper formats, as the format settings choose them.
void chooseFormats(const cookhub::test::PosHome& home) {
    ASSERT_TRUE(home.exec(u"alter table pos_bt_dish_cookprint add sPath varchar(255) null"_s));
    ASSERT_TRUE(home.exec(u"update pos_bt_dish_cookprint set sPath = '[80格式]'"_s));
}

int ticketFiles(const QString& printers) {
    int count = 0;
    QDirIterator it(printers, {u"*.txt"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

TEST(Cookhubd, FillsTheHomePrintsAndEndsOnSigterm) {
    InstalledLayout layout;
    cookhub::test::PosHome home(cookhub::test::PosHome::Content::SchemaAndSeed, {},
                                cookhub::test::Backend::Sqlite);
    chooseFormats(home);
    QTemporaryDir runtime, printers;
    // The restaurant's own run parameters stay as they are.
    QFile shipped(QStringLiteral(COOKHUB_REPORTS_SOURCE_DIR "/Print.ini"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray ownParameters = "; the restaurant's own\r\n" + shipped.readAll();
    QDir().mkpath(home.appDir() + u"Reports"_s);
    QFile own(home.appDir() + u"Reports/Print.ini"_s);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly));
    own.write(ownParameters);
    own.close();

    Daemon daemon(layout.binary(), home.appDir(), runtime.path(), printers.path());
    ASSERT_TRUE(daemon.process().waitForStarted());
    EXPECT_TRUE(daemon.waitFor([&] { return ticketFiles(printers.path()) > 0; }, 90))
        << "no ticket; standard error:\n"
        << daemon.errors().toStdString();
    EXPECT_TRUE(QFileInfo::exists(home.appDir() + u"Reports/80格式/Print.ini"_s));
    QFile kept(home.appDir() + u"Reports/Print.ini"_s);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), ownParameters);

    // A second copy for the same user is refused, and says why.
    Daemon second(layout.binary(), home.appDir(), runtime.path(), printers.path());
    ASSERT_TRUE(second.process().waitForFinished(60000));
    EXPECT_EQ(second.process().exitCode(), 1);
    EXPECT_TRUE(second.errors().contains(u"already runs"_s)) << second.errors().toStdString();

    ::kill(pid_t(daemon.process().processId()), SIGTERM);
    ASSERT_TRUE(daemon.process().waitForFinished(30000)) << "still running after SIGTERM";
    EXPECT_EQ(daemon.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(daemon.process().exitCode(), 0) << daemon.errors().toStdString();
    const QString errors = daemon.errors();
    for (const QString& line : {u"service: 已启动"_s, u"display: http://127.0.0.1:"_s,
                                u"cookhubd: stopping"_s, u"service: 已停止"_s})
        EXPECT_TRUE(errors.contains(line)) << line.toStdString() << " missing in\n"
                                           << errors.toStdString();
}

TEST(Cookhubd, WaitsForTheDatabaseThenStartsByItself) {
    InstalledLayout layout;
    cookhub::test::PosHome home(cookhub::test::PosHome::Content::SchemaAndSeed, {},
                                cookhub::test::Backend::Sqlite);
    chooseFormats(home);
    QTemporaryDir runtime, printers;
    const QString ini = home.appDir() + u"rolmav3.ini"_s;
    // A folder that does not exist: SQLite cannot open the file.
    cookhub::WriteIniString(ini, u"branch_db"_s, u"Database"_s, u"missing/pos.db"_s);

    Daemon daemon(layout.binary(), home.appDir(), runtime.path(), printers.path());
    ASSERT_TRUE(daemon.process().waitForStarted());
    ASSERT_TRUE(daemon.waitFor([&] { return daemon.errors().contains(u"connection: "_s); }, 60))
        << daemon.errors().toStdString();
    EXPECT_EQ(ticketFiles(printers.path()), 0);
    // The settings are read again for every try: fixing the file is enough.
    cookhub::WriteIniString(ini, u"branch_db"_s, u"Database"_s, u"pos.db"_s);
    EXPECT_TRUE(daemon.waitFor([&] { return ticketFiles(printers.path()) > 0; }, 90))
        << daemon.errors().toStdString();
    EXPECT_TRUE(daemon.errors().contains(u"connection: 数据库已连接"_s));

    ::kill(pid_t(daemon.process().processId()), SIGINT);
    ASSERT_TRUE(daemon.process().waitForFinished(30000));
    EXPECT_EQ(daemon.process().exitCode(), 0) << daemon.errors().toStdString();
}

TEST(Cookhubd, HelpVersionAndUnknownOptions) {
    struct Case {
        QStringList arguments;
        int exitCode;
        QString out, err;
    } const cases[] = {
        {{u"--version"_s}, 0, u"cookhubd " COOKHUB_VERSION_TEXT "\n"_s, QString()},
        {{u"--help"_s}, 0, u"Usage: cookhubd [OPTION]"_s, QString()},
        {{u"--frobnicate"_s}, 2, QString(), u"unknown option --frobnicate"_s},
    };
    for (const Case& c : cases) {
        QProcess process;
        process.start(QStringLiteral(COOKHUBD_BINARY), c.arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.arguments.join(u' ').toStdString();
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_TRUE(c.out.isEmpty() ? out.isEmpty() : out.startsWith(c.out)) << out.toStdString();
        EXPECT_TRUE(err.contains(c.err)) << err.toStdString();
    }
}

}  // namespace
