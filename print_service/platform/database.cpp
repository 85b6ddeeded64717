/*
 * Turns the OLE DB style connection text of the settings into Qt SQL connections and reads their
 * results. parse() and format() convert between the text and ConnectionText; openConnection()
 * builds either a SQLite file URI or an ODBC connection string from it, opens it and prepares the
 * session. openCloneConnection() gives another thread its own connection with the same settings,
 * and it needs the source connection to exist first. Both open paths change a connection's
 * settings only while holding one shared mutex, then open it outside the lock.
 */
#include "database.h"

#include "app_paths.h"
#include "odbc_driver.h"
#include "sql_dialect.h"

#include <QDateTime>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <sqlite3.h>

#include <mutex>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

// Guards what a connection is set to: a worker or monitor clones the main connection
// on its own thread while the main thread may be setting that connection anew (the
// connection dialog, the start-up retry), and Qt does not guard those fields.
std::mutex& connectionSettingsMutex() {
    // A function-local static is built on the first call, and C++11 makes that start-up
    // thread-safe, so every caller gets the same mutex.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Reads "key=value" parts split by ';'. Keys are matched without regard to case and their blanks
// are trimmed, so " Initial Catalog" is found. Unknown keys such as "Persist Security Info" are
// read and dropped, and a later duplicate key replaces an earlier one.
ConnectionText ConnectionText::parse(const QString& text) {
    ConnectionText result;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(u'=', i);
        const qsizetype semicolon = text.indexOf(u';', i);
        if (eq < 0)
            break;
        // An unquoted ';' ends a value. In "Password=p;w;Persist Security Info=True" the password
        // is "p", and "w" is skipped here because its ';' comes before the next '='.
        if (semicolon >= 0 && semicolon < eq) {  // a part without '=': skipped
            i = semicolon + 1;
            continue;
        }
        const QString key = text.mid(i, eq - i).trimmed();
        qsizetype at = eq + 1;
        while (at < text.size() && text[at] == u' ') ++at;
        QString value;
        // A value that opens with a quote runs to the matching quote, and doubling that quote
        // writes the quote itself: "a""b" reads as a"b.
        if (at < text.size() && (text[at] == u'"' || text[at] == u'\'')) {
            const QChar quote = text[at++];
            while (at < text.size()) {
                if (text[at] == quote) {
                    if (at + 1 < text.size() && text[at + 1] == quote) {
                        value += quote;
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                value += text[at++];
            }
            // Any text between the closing quote and the next ';' is dropped.
            const qsizetype end = text.indexOf(u';', at);
            i = end < 0 ? text.size() : end + 1;
        } else {
            const qsizetype end = text.indexOf(u';', at);
            // An unquoted value is trimmed and runs to the next ';', or to the end of the text
            // when there is none.
            value = text.mid(at, end < 0 ? -1 : end - at).trimmed();
            i = end < 0 ? text.size() : end + 1;
        }
        auto is = [&](const char* name) {
            return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
        };
        if (is("Provider"))
            result.provider = value;
        else if (is("Password"))
            result.password = value;
        else if (is("User ID"))
            result.userId = value;
        else if (is("Initial Catalog"))
            result.initialCatalog = value;
        else if (is("Data Source"))
            result.dataSource = value;
        else if (is("Odbc Driver"))
            result.odbcDriver = value;
    }
    return result;
}

namespace {

// A value is left bare when parse() would read it back unchanged. Anything else is wrapped in
// double quotes with its inner double quotes doubled, so q"uote'd becomes "q""uote'd".
QString oleDbValue(const QString& value) {
    if (!value.contains(u';') && !value.contains(u'"') && !value.contains(u'\'') &&
        value.trimmed() == value)
        return value;
    QString quoted = value;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

}  // namespace

QString ConnectionText::format() const {
    // Persist Security Info is always written and parse() ignores it. The blank before Initial
    // Catalog is harmless because parse() trims keys.
    QString text =
        u"Provider=%1;Password=%2;Persist Security Info=True;User ID=%3; Initial Catalog=%4;Data Source=%5"_s
            .arg(oleDbValue(provider), oleDbValue(password), oleDbValue(userId),
                 oleDbValue(initialCatalog), oleDbValue(dataSource));
    // Odbc Driver is written only when it is set, so a text without it reads back with the default
    // driver.
    if (!odbcDriver.isEmpty())
        text += u";Odbc Driver="_s + oleDbValue(odbcDriver);
    return text;
}

QString odbcConnectionString(const ConnectionText& c) {
    // The driver name always goes in braces, and a '}' inside it is doubled so that it cannot
    // close the braces early.
    const QString driver = c.odbcDriver.isEmpty() ? u"FreeTDS"_s : c.odbcDriver;
    QString s = u"DRIVER={%1};SERVER=%2;DATABASE=%3;UID=%4;PWD=%5;ClientCharset=UTF-8;"_s.arg(
        QString(driver).replace(u"}"_s, u"}}"_s), odbcConnectionValue(c.server()),
        odbcConnectionValue(c.initialCatalog), odbcConnectionValue(c.userId),
        odbcConnectionValue(c.password));
    if (!c.port().isEmpty())
        s += u"PORT=%1;"_s.arg(odbcConnectionValue(c.port()));
    return s;
}

bool ConnectionText::isSqlite() const {
    return provider.compare(u"SQLite"_s, Qt::CaseInsensitive) == 0;
}

QString ConnectionText::server() const {
    // The last comma is used: for "host," the server is "host" and the port is empty.
    const qsizetype comma = dataSource.lastIndexOf(u',');
    return comma < 0 ? dataSource : dataSource.left(comma);
}

QString ConnectionText::port() const {
    const qsizetype comma = dataSource.lastIndexOf(u',');
    return comma < 0 ? QString() : dataSource.mid(comma + 1).trimmed();
}

namespace {

void sqlGetDate(sqlite3_context* context, int, sqlite3_value**) {
    const QByteArray now = QDateTime::currentDateTime().toString(u"yyyy-MM-dd hh:mm:ss"_s).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, because `now` is freed when this returns.
    sqlite3_result_text(context, now.constData(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
}

sqlite3* sqliteHandle(QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    // Only the QSQLITE driver hands out a "sqlite3*" handle. Any other driver gives null here, so
    // the registration fails instead of reading a foreign pointer.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.data());
}

QString sqliteFileUri(const QString& path) {
    // Percent-encoding, with '/' kept, lets any path sit in a URI. mode=rw opens the file for
    // writing but never creates it, which is why a missing POS database fails to open.
    return u"file:"_s + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) + u"?mode=rw"_s;
}

}  // namespace

namespace {

// The session options every connection of the engine needs, run once it is open.
bool setSessionOptions(QSqlDatabase& db, QString* error) {
    const QString options = SqlDialect::forDatabase(db).sessionOptions();
    if (options.isEmpty())
        return true;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec(options))
        return true;
    if (error)
        *error = query.lastError().text();
    // The connection is closed on failure so that isConnectionOpen() does not report a
    // half-prepared session.
    db.close();
    return false;
}

}  // namespace

bool registerSqlServerFunctions(QSqlDatabase& db) {
    sqlite3* handle = sqliteHandle(db);
    if (!handle)
        return false;
    // getdate is registered to take zero arguments. A call such as getdate(1) would find no
    // matching function.
    return sqlite3_create_function_v2(handle, "getdate", 0, SQLITE_UTF8, nullptr, sqlGetDate,
                                      nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool openConnection(const QString& name, const QString& text, const QString& appDir,
                    int timeoutSeconds, QString* error, bool sessionOptions) {
    const ConnectionText c = ConnectionText::parse(text);
    const QString driver = c.isSqlite() ? u"QSQLITE"_s : odbcDriverName();
    QSqlDatabase db;
    {
        const std::lock_guard lock(connectionSettingsMutex());
        // A connection's driver cannot be changed. A name that is moving between SQLite and ODBC
        // is removed first and then added again with the new driver.
        if (QSqlDatabase::contains(name) &&
            QSqlDatabase::database(name, false).driverName() != driver)
            QSqlDatabase::removeDatabase(name);
        db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                          : QSqlDatabase::addDatabase(driver, name);
        // Closing first makes the new database name and options take effect on the open() below.
        db.close();
        if (c.isSqlite()) {
            if (c.initialCatalog.isEmpty()) {
                if (error)
                    *error = u"no database file named"_s;
                return false;
            }
            db.setDatabaseName(sqliteFileUri(resolveStoredPath(appDir, c.initialCatalog)));
            // The SQLite busy timeout is given in milliseconds and the ODBC timeouts below in
            // seconds: a timeoutSeconds of 5 gives 5000 and 5.
            db.setConnectOptions(
                u"QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1"_s.arg(timeoutSeconds * 1000));
        } else {
            db.setDatabaseName(odbcConnectionString(c));
            db.setConnectOptions(
                u"SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1"_s.arg(timeoutSeconds));
        }
    }
    // Opened outside the lock: a server's login may take seconds.
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // setSessionOptions() has already closed the connection and set `error` when it fails.
    if (sessionOptions && !setSessionOptions(db, error))
        return false;
    if (c.isSqlite()) {
        // Several threads each hold a connection to the file: WAL lets readers and the
        // one writer go on side by side instead of failing with "database is locked".
        QSqlQuery(u"PRAGMA journal_mode=WAL"_s, db);
        // In WAL mode NORMAL still keeps every commit atomic across a crash; it only
        // skips the sync of each commit, which would cost a disk flush per ticket.
        QSqlQuery(u"PRAGMA synchronous=NORMAL"_s, db);
        QSqlQuery(u"PRAGMA temp_store=MEMORY"_s, db);
        if (!registerSqlServerFunctions(db)) {
            if (error)
                *error = u"cannot register SQL functions"_s;
            db.close();
            return false;
        }
    }
    return true;
}

// The clone copies the source's settings while holding the same lock that openConnection() holds
// while changing them, so it never sees a half-set connection.
bool openCloneConnection(const QString& source, const QString& name, QString* error) {
    QSqlDatabase db;
    {
        const std::lock_guard lock(connectionSettingsMutex());
        if (!QSqlDatabase::contains(source)) {
            if (error)
                *error = u"no connection "_s + source;
            return false;
        }
        // A connection left over under `name` is removed, so that cloneDatabase() can add it
        // again.
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
        db = QSqlDatabase::cloneDatabase(source, name);
    }
    if (!db.open()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    if (!setSessionOptions(db, error))
        return false;
    // journal_mode=WAL is not set again: SQLite keeps WAL mode in the database file itself, where
    // openConnection() has already set it.
    if (db.driverName() == u"QSQLITE"_s) {
        QSqlQuery(u"PRAGMA synchronous=NORMAL"_s, db);
        // A ticket's savepoint keeps the pages it changes in a sub-journal: in memory,
        // not in a temporary file opened and written for every ticket.
        QSqlQuery(u"PRAGMA temp_store=MEMORY"_s, db);
    }
    if (db.driverName() == u"QSQLITE"_s && !registerSqlServerFunctions(db)) {
        if (error)
            *error = u"cannot register SQL functions"_s;
        return false;
    }
    return true;
}

bool runSqliteScript(const QString& databaseFile, const QString& sql, QString* error) {
    sqlite3* db = nullptr;
    // sqlite3_open creates the file when it is missing, unlike the rw URI of openConnection().
    if (sqlite3_open(QFile::encodeName(databaseFile).constData(), &db) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        // A failed open may still hand back a handle that needs closing. Closing a null handle
        // does nothing.
        sqlite3_close(db);
        return false;
    }
    // The program's own threads may be writing the same file: wait for them as its
    // connections do instead of failing at once.
    sqlite3_busy_timeout(db, 5000);
    char* message = nullptr;
    // sqlite3_exec runs each statement in turn and stops at the first that fails. The statements
    // before it stay applied.
    const bool ok =
        sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok && error)
        *error = QString::fromUtf8(message ? message : "?");
    // The message is allocated by SQLite and freed here on both paths. Freeing a null pointer does
    // nothing.
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

QList<QVariantList> readRows(QSqlQuery& query) {
    QList<QVariantList> rows;
    // The column count is taken once from the result's record, so every row has the same length.
    const int columns = query.record().count();
    while (query.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) row << query.value(c);
        rows << std::move(row);
    }
    query.finish();
    return rows;
}

QDateTime dateTimeFromSql(const QVariant& value) {
    if (value.isNull())
        return {};
    // SQL Server through ODBC gives a real date-time. SQLite gives text, which is parsed below.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString().trimmed();
    // The form every date-time is stored in, read without the general parser: intake
    // reads one per dish line.
    if (text.size() == 19 && text[4] == u'-' && text[7] == u'-' && text[10] == u' ' &&
        text[13] == u':' && text[16] == u':') {
        // A part that is not a number gives -1, which makes the QDate or QTime invalid, and the
        // general parser below then gets its turn.
        auto number = [&](qsizetype at, qsizetype length) {
            bool ok = false;
            const int n = QStringView(text).mid(at, length).toInt(&ok);
            return ok ? n : -1;
        };
        // "2026-12-10 23:30:00" gives date 2026-12-10 and time 23:30:00 from the fixed positions
        // 0-3, 5-6, 8-9, 11-12, 14-15 and 17-18.
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const QTime time(number(11, 2), number(14, 2), number(17, 2));
        if (date.isValid() && time.isValid())
            return QDateTime(date, time);
    }
    // The fallbacks also accept milliseconds, a 'T' separator, or a bare date, which reads as
    // midnight.
    for (const QString& format : {u"yyyy-MM-dd hh:mm:ss"_s, u"yyyy-MM-dd hh:mm:ss.zzz"_s,
                                  u"yyyy-MM-ddThh:mm:ss"_s, u"yyyy-MM-dd"_s}) {
        const QDateTime time = QDateTime::fromString(text, format);
        if (time.isValid())
            return time;
    }
    return {};
}

bool isConnectionOpen(const QString& name) {
    // Passing false to database() looks the connection up without trying to open it.
    return QSqlDatabase::contains(name) && QSqlDatabase::database(name, false).isOpen();
}

void closeConnection(const QString& name) {
    if (QSqlDatabase::contains(name))
        QSqlDatabase::database(name, false).close();
}

}  // namespace cookhub
