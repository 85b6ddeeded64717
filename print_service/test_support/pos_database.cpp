/*
 * Builds throwaway POS homes for tests: a temporary folder holding pos.db, built from the schema
 * and seed scripts, and an ini that says how to reach it. On the SQL Server backend a test server
 * process is started over the same file; its port is read from the process's first output line and
 * written into the ini and the connection string. Otherwise the ini names the SQLite file
 * directly. The backend is chosen once per process from the environment. Problems are reported
 * through ADD_FAILURE, so the test fails without being aborted.
 */
#include "pos_database.h"

#include "platform/database.h"
#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace cookhub::test {

// A failed script is recorded as a non-fatal failure and also returned, so the caller can decide
// whether to go on.
bool applySql(const QString& databaseFile, const QString& sql) {
    QString error;
    const bool ok = runSqliteScript(databaseFile, sql, &error);
    if (!ok)
        ADD_FAILURE() << "SQL failed: " << error.toStdString();
    return ok;
}

bool applySqlFile(const QString& databaseFile, const QString& sqlFile) {
    QFile file(sqlFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << sqlFile.toStdString();
        return false;
    }
    return applySql(databaseFile, QString::fromUtf8(file.readAll()));
}

QString schemaFile() {
    return QStringLiteral(COOKHUB_SQL_DIR "/pos_schema.sql");
}

QString seedFile() {
    return QStringLiteral(COOKHUB_SQL_DIR "/pos_seed.sql");
}

Backend testBackend() {
    // The value is read once and cached. Only the exact value "sqlserver" selects SQL Server; an
    // unset or any other value gives SQLite.
    static const Backend backend =
        qgetenv("COOKHUB_TEST_BACKEND") == "sqlserver" ? Backend::SqlServer : Backend::Sqlite;
    return backend;
}

const char* backendName() {
    return testBackend() == Backend::SqlServer ? "SQL Server" : "SQLite";
}

SqlServer::SqlServer(const QString& databaseFile, const QStringList& options)
    : databaseFile_(databaseFile), options_(options) {
    // The server starts right away; whether it worked shows only through isRunning and port.
    start();
}

SqlServer::~SqlServer() {
    stop();
}

bool SqlServer::isRunning() const {
    return process_ && process_->state() == QProcess::Running;
}

bool SqlServer::start() {
    // Any running process is stopped first. The port passed in is the last one reported, so a
    // restarted server asks for the same port and existing connection strings still match.
    stop();
    QStringList arguments{u"--database"_s, databaseFile_, u"--port"_s, QString::number(port_)};
    const QString logDir =
        qEnvironmentVariable("COOKHUB_TEST_SQL_LOG_DIR", QStringLiteral(COOKHUB_TEST_SQL_LOG_DIR));
    if (!logDir.isEmpty()) {
        // The counter is shared across all starts in the process, so log names stay unique. For
        // pid 4242, the second start logs to "<dir>/4242-2.jsonl".
        static std::atomic<int> serial{0};
        QDir().mkpath(logDir);
        arguments << u"--log"_s << u"%1/%2-%3.jsonl"_s.arg(logDir).arg(::getpid()).arg(++serial);
    }
    arguments << options_;
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_->start(QStringLiteral(SQLSERVER_SIM_BINARY), arguments);
    // The server names its port on its first line once it listens.
    QByteArray line;
    // Output is collected until a newline arrives or 10 s pass with nothing to read.
    while (!line.contains('\n') && process_->waitForReadyRead(10000))
        line += process_->readAllStandardOutput();
    const qsizetype colon = line.lastIndexOf(':');
    // The port is taken from after the last colon: "...127.0.0.1:14330" gives 14330. Text that is
    // not a number gives 0, which counts as a failed start.
    const quint16 port = colon < 0 ? 0 : line.mid(colon + 1).trimmed().toUShort();
    if (!line.startsWith("sqlserver-sim: 127.0.0.1:") || port == 0) {
        ADD_FAILURE() << "the SQL Server test server did not start: " << line.toStdString();
        stop();
        return false;
    }
    port_ = port;
    return true;
}

void SqlServer::stop() {
    if (!process_)
        return;
    // Termination is polite first: terminate, wait up to 10 s, then kill and wait up to 5 s.
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(5000);
        }
    }
    process_.reset();
}

void SqlServer::restart() {
    if (isRunning())
        ::kill(static_cast<pid_t>(process_->processId()), SIGHUP);
}

PosHome::PosHome(Content content, const QStringList& serverOptions, Backend backend) {
    // Content::Empty applies neither script, Schema applies only the schema, and SchemaAndSeed
    // applies the schema and then the seed.
    if (content != Content::Empty)
        applySqlFile(databaseFile(), schemaFile());
    if (content == Content::SchemaAndSeed)
        applySqlFile(databaseFile(), seedFile());
    const QString ini = appDir() + u"rolmav3.ini"_s;
    if (backend == Backend::SqlServer) {
        // The server opens only an existing file, as a real database exists before
        // the service connects to it.
        if (!QFileInfo::exists(databaseFile()))
            applySql(databaseFile(), u"select 1"_s);
        server_ = std::make_unique<SqlServer>(databaseFile(), serverOptions);
        WriteIniString(ini, u"branch_db"_s, u"Servername"_s, u"127.0.0.1"_s);
        WriteIniString(ini, u"branch_db"_s, u"SQLPort"_s, QString::number(server_->port()));
        WriteIniString(ini, u"branch_db"_s, u"Database"_s, u"pos"_s);
        WriteIniString(ini, u"branch_db"_s, u"Logid"_s, u"sa"_s);
        WriteIniString(ini, u"branch_db"_s, u"Logpass"_s, u"sa"_s);
        return;
    }
    WriteIniString(ini, u"branch_db"_s, u"Provider"_s, u"SQLite"_s);
    WriteIniString(ini, u"branch_db"_s, u"Database"_s, u"pos.db"_s);
}

QString PosHome::appDir() const {
    return dir_.path() + u'/';
}

QString PosHome::databaseFile() const {
    return appDir() + u"pos.db"_s;
}

QString sqliteConnectionString() {
    return u"Provider=SQLite;Password=;Persist Security Info=True;User ID=; Initial Catalog=pos.db;Data Source=,"_s;
}

QString PosHome::connectionString() const {
    // Having a server means the SQL Server backend, so the connection string carries the port the
    // running server reported.
    if (server_)
        return u"Provider=SQLOLEDB.1;Password=sa;Persist Security Info=True;User ID=sa; "
               u"Initial Catalog=pos;Data Source=127.0.0.1,%1"_s.arg(server_->port());
    return u"Provider=SQLite;Password=;Persist Security Info=True;User ID=; Initial Catalog=pos.db;Data Source=,"_s;
}

bool PosHome::exec(const QString& sql) const {
    return applySql(databaseFile(), sql);
}

}  // namespace cookhub::test
