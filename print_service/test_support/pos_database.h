// A real SQLite POS database file for tests, built from the same schema (and, when
// asked, the same seed) as the demo's.
#pragma once

#include "qt_printing.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace cookhub::test {

// The database path a test process runs on: the embedded file, or SQL Server through
// QODBC, unixODBC and FreeTDS against the test server over that same file
// (COOKHUB_TEST_BACKEND=sqlserver, set by the build for the second run of a suite).
enum class Backend { Sqlite, SqlServer };
Backend testBackend();
const char* backendName();

// The SQL Server test server over a database file, for one test: started on a free
// loopback port, ended with the test. Every statement it receives is logged in the
// build's sql-log folder (COOKHUB_TEST_SQL_LOG_DIR for another), for the T-SQL check.
class SqlServer {
  public:
    SqlServer(const QString& databaseFile, const QStringList& options = {});
    ~SqlServer();
    bool isRunning() const;
    quint16 port() const { return port_; }
    // A database server restart: every session dropped, open transactions rolled back.
    void restart();
    // Ends the server (an outage); start() brings it back on the same port, with
    // `options` when set since.
    void stop();
    bool start();
    void setOptions(const QStringList& options) { options_ = options; }

  private:
    QString databaseFile_;
    QStringList options_;
    std::unique_ptr<QProcess> process_;
    quint16 port_ = 0;
};

// Runs every statement of an SQL file on the database file, creating it. False (and
// a gtest failure) when a statement fails.
bool applySqlFile(const QString& databaseFile, const QString& sqlFile);
bool applySql(const QString& databaseFile, const QString& sql);

QString schemaFile();
// The embedded connection to a home's "pos.db", whatever the backend.
QString sqliteConnectionString();
QString seedFile();

// A service home: a temporary folder with a POS database "pos.db" and a connection
// settings file "rolmav3.ini" pointing at it through the embedded provider.
class PosHome {
  public:
    enum class Content { Empty, Schema, SchemaAndSeed };
    // On the SQL Server backend the home's connection goes through the test server,
    // started with `serverOptions`; the file itself stays reachable for the test.
    explicit PosHome(Content content = Content::SchemaAndSeed,
                     const QStringList& serverOptions = {}, Backend backend = testBackend());

    QString appDir() const;  // with a trailing '/'
    QString databaseFile() const;
    QString connectionString() const;
    // Runs statements straight on the file, whatever the backend.
    bool exec(const QString& sql) const;
    SqlServer* server() const { return server_.get(); }

  private:
    QTemporaryDir dir_;
    std::unique_ptr<SqlServer> server_;
};

}  // namespace cookhub::test
