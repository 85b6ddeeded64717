// One client session of the SQL Server test server: T-SQL executed over the SQLite
// POS database file, with the session state SQL Server keeps per connection (SET
// options, the transaction count, savepoints, @@ROWCOUNT). Knows nothing of TDS: the
// protocol side hands it text and typed parameters and turns its outcomes into
// tokens. Never touches any file but the database it was opened on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sqlserver_sim {

// Behaviours of real installations, each off unless switched on from the command line.
struct Behaviour {
    bool nocount = false;               // every session starts with NOCOUNT on
    bool implicitTransactions = false;  // a begin request opens nothing (implicit mode)
    bool dayFirst = false;              // sessions start with DATEFORMAT dmy
    bool latin1Collation = false;       // the database's default collation is Latin-1
    int deadlockAfter = 0;              // the Nth write in a transaction is a victim (1205)
};

enum class Type { Int, BigInt, Float, Decimal, Money, VarChar, NVarChar, DateTime, Bit };

// A value as it crosses the session boundary. Text is UTF-8. A date-time is text
// "yyyy-MM-dd hh:mm:ss" (the form the database file stores); a Decimal or Money is
// its decimal text ("12.50") or, from a parameter, `real`.
struct Value {
    Type type = Type::NVarChar;
    bool isNull = true;
    std::int64_t integer = 0;  // Int, BigInt, Bit
    double real = 0;           // Float (and Decimal/Money when `text` is empty)
    std::string text;          // VarChar, NVarChar, DateTime, Decimal, Money

    static Value null(Type t);
    static Value ofInt(std::int64_t v, Type t = Type::Int);
    static Value ofFloat(double v);
    static Value ofText(std::string utf8, Type t = Type::NVarChar);

  private:
    static Value present(Type t);  // not null, every field at its default
};

struct Column {
    std::string name;
    Type type = Type::NVarChar;
    int precision = 18;  // Decimal
    int scale = 0;       // Decimal
    int maxBytes = 0;    // VarChar (GBK bytes) / NVarChar (UTF-16 bytes); 0: 8000
    bool nullable = true;
};

struct ResultSet {
    std::vector<Column> columns;
    std::vector<std::vector<Value>> rows;
};

struct ServerError {
    int number = 0;
    int state = 1;
    int severity = 16;
    std::string message;
};

// What one statement of a batch did, in order. A statement that returns rows has
// `rows`; `count` is the count SQL Server reports in its DONE token (rows changed or
// returned), empty when the session has NOCOUNT on or the statement has none (SET,
// IF without a branch taken, transaction statements).
struct Outcome {
    std::optional<ResultSet> rows;
    std::optional<std::int64_t> count;
    std::optional<ServerError> error;
    std::vector<std::string> infos;  // PRINT and informational messages
};

struct Parameter {
    std::string name;  // "@P1"
    Value value;
};

class Session {
  public:
    // Opens its own connection to the file. `error` gets the engine's text on failure.
    static std::unique_ptr<Session> open(const std::string& databaseFile,
                                         const Behaviour& behaviour, int spid, std::string* error);
    virtual ~Session() = default;  // an open transaction is rolled back

    // One SQL batch, or the statement of an RPC with its parameters. The outcomes of
    // the statements in order; the batch stops after the first error.
    virtual std::vector<Outcome> execute(const std::string& sql,
                                         const std::vector<Parameter>& parameters) = 0;

    // The transaction manager requests of TDS 7.2 and later.
    virtual Outcome beginTransaction() = 0;
    virtual Outcome commitTransaction(bool beginNew) = 0;
    virtual Outcome rollbackTransaction(bool beginNew) = 0;

    virtual int transactionCount() const = 0;  // @@TRANCOUNT
    virtual std::string databaseName() const = 0;
    virtual void setDatabaseName(const std::string& name) = 0;  // from the login
};

}  // namespace sqlserver_sim
