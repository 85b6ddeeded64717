/*
 * Drives TFParamSet against a temporary service home. XDG_CONFIG_HOME is pointed inside it, so the
 * autostart entry lands there, and a MessageBox handler records each message as "caption: text".
 * The tests cover the defaults on a fresh install, the load walk that stops at a stored value that
 * is not a number, the autostart entry and its Exec quoting (checked by running it as a launcher
 * would), failure reports when a path is blocked, and editing of the [Failover] section.
 */
#include "settings/param_set.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "settings/autostart.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

class ParamSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        appDir = home.path() + u'/';
        QDir().mkpath(appDir + u"Reports"_s);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + u"/config"_s));
        // The handler answers true to every question and keeps a copy of each message for the
        // assertions.
        MessageBox::setHandler([this](const MessageRequest& request) {
            messages << request.caption + u": "_s + request.text;
            return true;
        });
    }
    void TearDown() override { MessageBox::setHandler({}); }

    QString stored(const QString& key) const {
        return ReadIniString(appDir + u"Reports/Print.ini"_s, u"PrintParam"_s, key);
    }
    void store(const QString& key, const QString& value) const {
        WriteIniString(appDir + u"Reports/Print.ini"_s, u"PrintParam"_s, key, value);
    }

    QTemporaryDir home;
    QString appDir;
    QStringList messages;
};

TEST_F(ParamSetTest, FreshInstallationShowsDefaultsAndSavingWritesEveryKey) {
    TFParamSet window(appDir);
    const ParamValues shown = window.shownValues();
    EXPECT_EQ(shown.value(u"cd_stakeout_refresh"_s), 3);
    EXPECT_EQ(shown.value(u"em_notprint_time"_s), 120);
    EXPECT_EQ(shown.value(u"FailoverSeconds"_s), 60);
    EXPECT_EQ(shown.value(u"LateMinutes"_s), 10);
    for (const QString& box : {u"AutoRun"_s, u"WriteLog"_s, u"ZqdPrint"_s, u"JqdPrint"_s,
                               u"ZqcpdPrint"_s, u"JqcpdPrint"_s})
        EXPECT_FALSE(window.findChild<QCheckBox*>(box)->isChecked()) << box.toStdString();

    window.findChild<QCheckBox*>(u"JqdPrint"_s)->setChecked(true);
    window.findChild<QSpinBox*>(u"cd_stakeout_refresh"_s)->setValue(7);
    window.findChild<QPushButton*>(u"btnSave"_s)->click();
    EXPECT_EQ(messages, QStringList{u"提示: 保存成功！请停止服务后重新启动服务生效"_s});

    QFile file(appDir + u"Reports/Print.ini"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The expected bytes fix the key order, which follows the controls, and the CRLF line ends.
    EXPECT_EQ(file.readAll(),
              "[PrintParam]\r\nAutoRun=0\r\ncd_stakeout_refresh=7\r\nem_notprint_time=120\r\n"
              "ZqdPrint=0\r\nJqdPrint=1\r\nZqcpdPrint=0\r\nJqcpdPrint=0\r\nWriteLog=0\r\n"
              "WakeOnOrder=0\r\nFailoverSeconds=60\r\nLateMinutes=10\r\n");
    // Loaded again after saving: the window shows what is stored.
    EXPECT_EQ(window.shownValues().value(u"cd_stakeout_refresh"_s), 7);
}

TEST_F(ParamSetTest, LoadingWalkStopsAtAStoredValueThatIsNotANumber) {
    struct Case {
        QString refresh, timeOut;
        int shownRefresh, shownTimeOut;
        bool restLoaded;
    };
    // Each row gives the stored refresh and time-out, what is shown, and whether the keys after
    // the walk (ZqdPrint, WriteLog, both stored as 1) were loaded. "-4"/"121" shows the design 3
    // with 121 and loads the rest. "99999" shows 1000. "x1" ends the walk after refresh 5 was
    // taken, so ZqdPrint and WriteLog stay 0, while AutoRun, read earlier, is still 1.
    const Case cases[] = {
        {u"abc"_s, u"300"_s, 3, 120, false},  // the walk ends; the corrections still apply
        {u"0"_s, u"60"_s, 3, 120, true},
        {u"-4"_s, u"121"_s, 3, 121, true},
        {u"5"_s, u"x1"_s, 5, 120, false},
        {u""_s, u""_s, 3, 120, true},  // empty leaves the design value
        {u"99999"_s, u"2.6"_s, 1000, 120, true},
    };
    for (const Case& c : cases) {
        store(u"AutoRun"_s, u"1"_s);
        store(u"cd_stakeout_refresh"_s, c.refresh);
        store(u"em_notprint_time"_s, c.timeOut);
        store(u"ZqdPrint"_s, u"1"_s);
        store(u"WriteLog"_s, u"1"_s);
        // A new window per case reads the keys just overwritten in the same Print.ini.
        TFParamSet window(appDir);
        const ParamValues shown = window.shownValues();
        const std::string label = (c.refresh + u'/' + c.timeOut).toStdString();
        EXPECT_EQ(shown.value(u"AutoRun"_s), 1) << label;
        EXPECT_EQ(shown.value(u"cd_stakeout_refresh"_s), c.shownRefresh) << label;
        EXPECT_EQ(shown.value(u"em_notprint_time"_s), c.shownTimeOut) << label;
        EXPECT_EQ(shown.value(u"ZqdPrint"_s), c.restLoaded ? 1 : 0) << label;
        EXPECT_EQ(shown.value(u"WriteLog"_s), c.restLoaded ? 1 : 0) << label;
    }
}

TEST_F(ParamSetTest, AutostartEntryAppearsAndDisappears) {
    const QString program = u"/opt/cook hub/bin/cookhub"_s;
    const QString entry = home.path() + u"/config/autostart/sPrint.desktop"_s;
    {
        TFParamSet window(appDir, nullptr, program);
        window.findChild<QCheckBox*>(u"AutoRun"_s)->setChecked(true);
        window.findChild<QPushButton*>(u"btnSave"_s)->click();
    }
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    file.close();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.constData();
    // The path has a space, so the Exec value quotes it.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/cook hub/bin/cookhub\"\n")) << text.constData();
    EXPECT_EQ(stored(u"AutoRun"_s), u"1"_s);

    // Unticked removes it, also when another copy of the program wrote it.
    ASSERT_TRUE(writeAutostartEntry(u"/elsewhere/cookhub"_s));
    TFParamSet window(appDir, nullptr, program);
    EXPECT_TRUE(window.findChild<QCheckBox*>(u"AutoRun"_s)->isChecked());
    window.findChild<QCheckBox*>(u"AutoRun"_s)->setChecked(false);
    window.findChild<QPushButton*>(u"btnSave"_s)->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_EQ(stored(u"AutoRun"_s), u"0"_s);
}

// A failed write gets the format window's warning, never "保存成功", and the window
// keeps what was entered; what could be written is written.
TEST_F(ParamSetTest, AFailedWriteIsReportedAsTheFormatWindowReportsIt) {
    const QString printIni = appDir + u"Reports/Print.ini"_s;
    const QString autostartFolder = home.path() + u"/config/autostart"_s;
    struct Case {
        // A folder where Print.ini must go makes the parameter write fail. A file where the
        // autostart folder must go makes the entry write fail, while Print.ini still receives the
        // 9.
        QString blocked;  // made a folder, or a file, where the other must go
        bool autoRun;
        QString reported;
        QString storedRefresh;
    };
    const Case cases[] = {
        {printIni, false, printIni, QString()},
        {autostartFolder, true, autostartFolder + u"/sPrint.desktop"_s, u"9"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocked.toStdString());
        if (c.blocked == printIni) {
            ASSERT_TRUE(QDir().mkpath(c.blocked));
        } else {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(c.blocked).path()));
            QFile blocker(c.blocked);
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        }
        messages.clear();
        TFParamSet window(appDir, nullptr, u"/usr/bin/cookhub"_s);
        window.findChild<QCheckBox*>(u"AutoRun"_s)->setChecked(c.autoRun);
        window.findChild<QSpinBox*>(u"cd_stakeout_refresh"_s)->setValue(9);
        window.findChild<QPushButton*>(u"btnSave"_s)->click();
        EXPECT_EQ(messages, QStringList{u"警告: 保存失败，无法写入：\n"_s + c.reported});
        EXPECT_EQ(window.shownValues().value(u"cd_stakeout_refresh"_s), 9);
        EXPECT_EQ(stored(u"cd_stakeout_refresh"_s), c.storedRefresh);
        // Both removals are called, so either kind of blocker is cleared before the next case.
        QDir(c.blocked).removeRecursively();
        QFile::remove(c.blocked);
    }
}

// The Exec value as a launcher reads it (Desktop Entry Specification, the Exec key):
// the string escapes, then the arguments with their quoting, then "%%".
QStringList execArguments(const QString& value) {
    // The first pass undoes the string escapes: a backslash before s, n, t or r gives that
    // character, and before anything else gives the next character itself.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        QChar c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            c = value[++i];
            c = c == u's' ? u' ' : c == u'n' ? u'\n' : c == u't' ? u'\t' : c == u'r' ? u'\r' : c;
        }
        text += c;
    }
    QStringList arguments;
    QString argument;
    bool inArgument = false;
    bool quoted = false;
    // The second pass splits on spaces. A double quote opens or closes a quoted run, and inside it
    // a backslash takes the next character literally. The stored text "/opt/back\\\\slash" in
    // quotes becomes two backslashes after the first pass and one here, giving /opt/back\slash.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"')
                quoted = false;
            else if (c == u'\\' && i + 1 < text.size())
                argument += text[++i];
            else
                argument += c;
        } else if (c == u' ') {
            if (inArgument)
                arguments << std::exchange(argument, QString());
            inArgument = false;
        } else {
            inArgument = true;
            if (c == u'"')
                quoted = true;
            else
                argument += c;
        }
    }
    if (inArgument)
        arguments << argument;
    for (QString& a : arguments) a.replace(u"%%"_s, u"%"_s);
    return arguments;
}

// A home set by COOKHUB_HOME goes into the entry: started at login, from another
// folder and without that variable, the program is told its home. Run here as a
// launcher would, on paths that need the quoting.
TEST_F(ParamSetTest, AutostartEntryCarriesTheHomeOfCookhubHome) {
    // The space, "$HOME" and "%" in the folder name all need quoting in an Exec value. The script
    // writes whatever COOKHUB_HOME it sees to "<program>.home".
    const QString folder = home.path() + u"/my apps $HOME 100%"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString program = folder + u"/cookhub"_s;
    {
        QFile script(program);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf %s \"$COOKHUB_HOME\" > \"$0.home\"\n");
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The home holds a double quote, a backslash, backticks and a percent sign, so each of these
    // has to survive the entry's quoting.
    const QString cookhubHome = home.path() + u"/pos \"main\" \\ `50%`"_s;

    qputenv("COOKHUB_HOME", QFile::encodeName(cookhubHome));
    {
        TFParamSet window(appDir, nullptr, program);
        window.findChild<QCheckBox*>(u"AutoRun"_s)->setChecked(true);
        window.findChild<QPushButton*>(u"btnSave"_s)->click();
    }
    qunsetenv("COOKHUB_HOME");
    QFile file(home.path() + u"/config/autostart/sPrint.desktop"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString exec;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u"Exec="_s))
            exec = line.mid(5);
    }
    const QStringList arguments = execArguments(exec);
    // The middle argument is not compared directly; running the command below checks that it
    // carries the home.
    ASSERT_EQ(arguments.size(), 3) << exec.toStdString();
    EXPECT_EQ(arguments[0], u"env"_s);
    EXPECT_EQ(arguments[2], program);

    // COOKHUB_HOME was unset above, so the only way the script can see the home is through the
    // entry's arguments.
    QProcess login;  // without COOKHUB_HOME, as a login session starts it
    login.start(arguments[0], arguments.mid(1));
    ASSERT_TRUE(login.waitForFinished(10000));
    EXPECT_EQ(login.exitCode(), 0);
    QFile seen(program + u".home"_s);
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(seen.readAll()), cookhubHome);
}

TEST(AutostartEntry, ExecQuotesPathsAsDesktopEntriesRequire) {
    // A plain path is left bare. A path with a space, quote, dollar or backslash is quoted, with
    // each of those characters escaped for both the argument quoting and the string escapes. A
    // percent sign is only doubled.
    const std::pair<QString, QString> cases[] = {
        {u"/usr/bin/cookhub"_s, u"/usr/bin/cookhub"_s},
        {u"/opt/my apps/cookhub"_s, u"\"/opt/my apps/cookhub\""_s},
        {u"/opt/a\"b$c/cookhub"_s, u"\"/opt/a\\\\\"b\\\\$c/cookhub\""_s},
        {u"/opt/100%/cookhub"_s, u"/opt/100%%/cookhub"_s},
        {u"/opt/back\\slash"_s, u"\"/opt/back\\\\\\\\slash\""_s},
    };
    for (const auto& [path, exec] : cases)
        EXPECT_EQ(desktopExecArgument(path), exec) << path.toStdString();
}

}  // namespace

namespace {

// The 备用打印机 page edits the whole [Failover] section: pairs come and go, the rest of
// Print.ini stays, and a line without both names is left out.
TEST_F(ParamSetTest, TheBackupPrinterPageEditsTheFailoverSection) {
    // The stale pair is shown at load and replaced on save. "broken line" and "cold=" are dropped,
    // spaces around "=" are trimmed, and em_notprint_time keeps its stored 150 through the save.
    const QString file = appDir + u"Reports/Print.ini"_s;
    WriteIniString(file, u"Failover"_s, u"old-printer"_s, u"gone"_s);
    store(u"em_notprint_time"_s, u"150"_s);
    TFParamSet window(appDir);
    auto* pairs = window.findChild<QPlainTextEdit*>(u"Failover"_s);
    ASSERT_NE(pairs, nullptr);
    EXPECT_EQ(pairs->toPlainText(), u"old-printer=gone"_s);
    pairs->setPlainText(
        u"hot-kitchen = pass-printer\nbroken line\ncold=\ncold-kitchen=hot-kitchen"_s);
    window.findChild<QSpinBox*>(u"FailoverSeconds"_s)->setValue(90);
    window.findChild<QPushButton*>(u"btnSave"_s)->click();
    EXPECT_EQ(
        ReadIniSection(file, u"Failover"_s),
        (IniValues{{u"hot-kitchen"_s, u"pass-printer"_s}, {u"cold-kitchen"_s, u"hot-kitchen"_s}}));
    EXPECT_EQ(ReadIniString(file, u"PrintParam"_s, u"FailoverSeconds"_s), u"90"_s);
    EXPECT_EQ(ReadIniString(file, u"PrintParam"_s, u"em_notprint_time"_s), u"150"_s);
}

}  // namespace
