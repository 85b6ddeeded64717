/*
 * Sets up a private demo home, runs the cookhub program against it, and builds the POS-side SQL
 * that tests feed it. Home::prepare must run first: it makes the folders, runs make-demo-home.sh,
 * checks for Reports/Print.ini and registers the SQLite connection that exec, database and
 * waitForQueue all use. Cookhub::start hands the home's paths to the program through its
 * environment, then reads the announced display line to learn the origin and URL key that
 * stationUrl joins. orderDishSql and queuedTicketSql only return text; each statement ends in
 * ";\n" so that Home::exec can split it.
 */
#include "display_installation.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace kitchen_display {

// Listening on port 0 lets the system pick a port. The probe closes when it goes out of scope, so
// the port is only known free at that moment, and another process can take it before the caller
// binds it.
int freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString cookhubProgram() {
    return QStringLiteral(COOKHUB_PROGRAM);
}

// The name is built from the object's address, so each live Home gets its own connection in
// QSqlDatabase's global registry.
Home::Home() : connection_(u"kitchen_display_%1"_s.arg(reinterpret_cast<quintptr>(this))) {
    if (qEnvironmentVariableIsSet("KEEP_TEST_FOLDER"))
        root_.setAutoRemove(false);
}

Home::~Home() {
    if (QSqlDatabase::contains(connection_)) {
        // Passing false looks the connection up without opening it just to close it.
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

QString Home::prepare() {
    if (!root_.isValid())
        return u"no temporary folder"_s;
    QDir().mkpath(printers());
    QDir().mkpath(runtime());
    // Owner-only access, because the folder is handed to the program as XDG_RUNTIME_DIR, which is
    // expected to be private to its user.
    QFile::setPermissions(runtime(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    // MergedChannels makes readAll return stdout and stderr together for the failure message.
    script.start(u"" KITCHEN_DISPLAY_SOURCE_DIR "/tools/make-demo-home.sh"_s,
                 {path(), QFileInfo(cookhubProgram()).absolutePath()});
    if (!script.waitForFinished(60000) || script.exitCode() != 0)
        return u"make-demo-home.sh failed: "_s + QString::fromUtf8(script.readAll());
    if (!QFileInfo::exists(path() + u"/Reports/Print.ini"_s))
        return u"the demo home has no Reports/Print.ini (is the build's bin/Reports there?)"_s;
    // The connection is registered only once, so a second prepare reuses it. The 10 s busy timeout
    // lets test writes wait while the program holds the database lock.
    if (!QSqlDatabase::contains(connection_)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection_);
        db.setDatabaseName(databaseFile());
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
    }
    return {};
}

QSqlDatabase Home::database() {
    QSqlDatabase db = QSqlDatabase::database(connection_);
    return db;
}

bool Home::exec(const QString& sql, QString* error) {
    QSqlDatabase db = database();
    // The connection opens lazily on first use.
    if (!db.isOpen() && !db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // One statement a call: QSqlQuery runs only the first of several.
    for (const QString& statement : sql.split(u";\n"_s, Qt::SkipEmptyParts)) {
        if (statement.trimmed().isEmpty())
            continue;
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            if (error)
                *error = query.lastError().text() + u" in: "_s + statement;
            return false;
        }
    }
    return true;
}

bool Home::waitForQueue(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The count fails until the program has created the table. The loop polls every 100 ms and
    // blocks the thread without delivering events.
    while (!QSqlQuery(database()).exec(u"select count(*) from Pos_u_PrintDish"_s)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    return true;
}

bool Home::setRunParameter(const QString& key, const QString& value) {
    // The file is ASCII apart from values we never touch: a line-wise edit keeps it.
    QFile file(path() + u"/Reports/Print.ini"_s);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray text = file.readAll();
    file.close();
    const QByteArray line = (key + u'=' + value).toLatin1();
    // The pattern is multiline and case-insensitive and searches the whole file, so the first
    // "key=" line in any section is the one replaced.
    QRegularExpression existing(u"(?mi)^"_s + QRegularExpression::escape(key) + u"=[^\\r\\n]*"_s);
    const QString asText = QString::fromLatin1(text);
    const auto match = existing.match(asText);
    if (match.hasMatch()) {
        // Offsets taken from asText are also valid in text, because Latin-1 maps each byte to
        // exactly one character.
        text = (asText.left(match.capturedStart()) + QString::fromLatin1(line) +
                asText.mid(match.capturedEnd()))
                   .toLatin1();
    } else {
        const int section = asText.indexOf(u"[PrintParam]"_s, 0, Qt::CaseInsensitive);
        if (section < 0)
            text += "[PrintParam]\r\n" + line + "\r\n";
        else
            text.insert(asText.indexOf(u'\n', section) + 1, line + "\r\n");
    }
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Returns true only when every byte was written.
    return file.write(text) == text.size();
}

Cookhub::Cookhub(const Home& home, const QString& key) : home_(home), key_(key) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies must not leave the program running.
    process_.setChildProcessModifier([this] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (openFiles_ > 0) {
            const rlimit files{rlim_t(openFiles_), rlim_t(openFiles_)};
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
    });
}

Cookhub::~Cookhub() {
    stop();
}

bool Cookhub::start(const QString& listen, int timeoutMs) {
    // Clearing these stops a restart from reporting the previous run's address, key or output.
    output_.clear();
    origin_.clear();
    urlKey_.clear();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"COOKHUB_HOME"_s, home_.path());
    env.insert(u"XDG_RUNTIME_DIR"_s, home_.runtime());
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"COOKHUB_AUTO_ANSWER"_s, u"ok"_s);
    env.insert(u"COOKHUB_PRINTER_DIR"_s, home_.printers());
    env.insert(u"COOKHUB_SSRP_TARGET"_s, u"127.0.0.1:1434"_s);
    env.insert(u"COOKHUB_DISPLAY_LISTEN"_s, listen);
    env.insert(u"COOKHUB_DISPLAY_KEY"_s, key_);
    process_.setProcessEnvironment(env);
    process_.setWorkingDirectory(home_.path());
    process_.start(cookhubProgram(), {});
    if (!process_.waitForStarted(10000)) {
        error_ = u"cannot start cookhub: "_s + process_.errorString();
        return false;
    }
    static const QRegularExpression announced(
        u"display: (http://127\\.0\\.0\\.1:\\d+)/\\?key=(\\S*)"_s);
    const QDeadlineTimer deadline(timeoutMs);
    // Output accumulates across polls, so an announcement split over two reads still matches. The
    // match is tested before the exit check, so a line printed just before the program exits still
    // counts.
    while (!deadline.hasExpired()) {
        process_.waitForReadyRead(100);
        output_ += process_.readAll();
        const auto match = announced.match(QString::fromUtf8(output_));
        if (match.hasMatch()) {
            origin_ = match.captured(1);
            urlKey_ = match.captured(2);
            return true;
        }
        if (process_.state() == QProcess::NotRunning) {
            error_ = u"cookhub ended before its display listened: "_s + log();
            return false;
        }
    }
    error_ = u"cookhub did not announce its display within %1 ms: "_s.arg(timeoutMs) + log();
    return false;
}

void Cookhub::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, with 20 s to finish, then SIGKILL. The remaining output is appended so log()
    // includes the program's last lines.
    process_.terminate();
    if (!process_.waitForFinished(20000)) {
        process_.kill();
        process_.waitForFinished(10000);
    }
    output_ += process_.readAll();
}

QString Cookhub::stationUrl(int station) const {
    return u"%1/station/%2?key=%3"_s.arg(origin_).arg(station).arg(urlKey_);
}

int httpStatus(const QString& url) {
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(url, QUrl::StrictMode)));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer and the reply both quit the same loop. With no answer within 30 s, the status
    // attribute is invalid and toInt() gives 0.
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

QString orderDishSql(const QString& bill, const QString& table, const QString& dish,
                     double quantity, const QString& remark, int minutesAgo) {
    // SQLite's datetime modifier: minutesAgo 5 yields datetime('now','localtime','-5 minutes').
    const QString when = u"datetime('now','localtime','-%1 minutes')"_s.arg(minutesAgo);
    return u"insert into pos_u_orderdish (ch_billno, ch_tableno, ch_oldtableno, ch_dishno, "
           "ch_suitdishno, ch_dish_barcode, num_num, num_price, num_addprice, int_discount, "
           "int_discount2, ch_presentflag, ch_cancelflag, ch_togono, vch_print_memo, "
           "vch_reason, dt_operdate, dt_dis_operdate, vch_operid, ch_printflag, ch_outflag1, "
           "ch_outflag2) values ('%1', '%2', '', '%3', '', '', %4, 10, 0, 100, 100, 'N', 'N', "
           "'', '%5', '', %6, %6, '1001', 'N', 'N', 'N')"_s.arg(bill, table, dish)
               .arg(quantity)
               .arg(QString(remark).replace(u'\'', u"''"_s), when);
}

QString queuedTicketSql(const QueuedTicket& ticket) {
    // The uppercase UUID, braces included, is the PrintId of the parent row and the ParentId of
    // every child row.
    const QString id = QUuid::createUuid().toString().toUpper();
    const QString when = u"datetime('now','localtime','-%1 minutes')"_s.arg(ticket.minutesAgo);
    // %3 is used twice, so PrintTime and dTime get the same back-dated time.
    QString sql =
        u"insert into Pos_u_PrintDish (PrintId, vch_operator, PrintName, PrintTime, TableNo, "
        "Title, OldTableNo, BillNo, dTime, AllMoney, InMoney, vch_Name, sPath, IsPrint) values "
        "('%1', '%2', 'hot-kitchen', %3, '%4', '%5', '%6', '%7', %3, 0, 0, '%8', "
        "'[80格式]', 'Y');\n"_s.arg(id, ticket.operatorName, when, ticket.table, ticket.title,
                                    ticket.oldTable, ticket.bill, ticket.station);
    // A ticket with no dishes yields only the parent insert.
    for (const auto& dish : ticket.dishes) {
        sql +=
            u"insert into Pos_u_PrintDishChild (ParentId, ch_dishno, DishName, DishUnit, Nums, "
            "num_price, vch_print_memo, vch_reason, ch_dish_barcode, num_AddPrice) values "
            "('%1', '%2', '%3', '%4', %5, 0, '%6', '%7', '%8', 0);\n"_s
                .arg(id, dish.number, dish.name, dish.unit)
                .arg(dish.quantity)
                .arg(dish.remark, dish.reason, dish.spec);
    }
    return sql;
}

}  // namespace kitchen_display
