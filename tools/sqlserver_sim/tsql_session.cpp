// One session of the test server: T-SQL batches run over the SQLite POS file with the
// state SQL Server keeps per connection. Statements are rewritten into SQLite, using the
// project's own dialect for what it already translates. Anything it cannot run ends in
// a numbered error; it must never pass a statement silently nor touch any other file.
#include "tsql_session.h"

#include "tsql_catalog.h"
#include "tsql_text.h"

#include "platform/sql_dialect.h"

#include <QDateTime>
#include <QString>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace sqlserver_sim {

Value Value::null(Type t) {
    Value v;
    v.type = t;
    return v;
}

// Built on present(), so isNull is false and every other field keeps its default; the given type
// tag is kept as is, so Bit and BigInt values also carry their number in the integer field.
Value Value::ofInt(std::int64_t i, Type t) {
    Value v = present(t);
    v.integer = i;
    return v;
}

// Always tagged Float; the number lives in the real field, which is what bind and PRINT read for
// this tag.
Value Value::ofFloat(double d) {
    Value v = present(Type::Float);
    v.real = d;
    return v;
}

// The text is moved in, not copied; decimals, money and date-times are also carried this way, as
// already formatted text under their own type tag.
Value Value::ofText(std::string utf8, Type t) {
    Value v = present(t);
    v.text = std::move(utf8);
    return v;
}

// Starts from null(t) so all fields get their defaults, then clears isNull; ofInt, ofFloat and
// ofText all build on it.
Value Value::present(Type t) {
    Value v = null(t);
    v.isNull = false;
    return v;
}

namespace {

// Severity defaults to 16 and state to 1; the helpers below pass 15 for syntax-class errors, and a
// few callers pass their own state.
ServerError makeError(int number, std::string message, int severity = 16, int state = 1) {
    ServerError e;
    e.number = number;
    e.message = std::move(message);
    e.severity = severity;
    e.state = state;
    return e;
}

// Error 102 at severity 15; near is a token's text, or a short piece of SQL, shown inside the
// quotes unchanged.
ServerError syntaxError(const std::string& near) {
    return makeError(102, "Incorrect syntax near '" + near + "'.", 15);
}

// Number 50000 marks anything the simulator refuses to run, so an unsupported construct ends in an
// error instead of being passed on or skipped.
ServerError unsupported(const std::string& what) {
    return makeError(50000, "sqlserver-sim cannot execute " + what + ".");
}

// Wraps in double quotes and doubles each embedded double quote, e.g. a"b becomes "a""b"; every
// bracketed T-SQL name goes through here, so names with spaces or keyword names stay valid in
// SQLite.
std::string quoteIdentifier(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

// Wraps in single quotes and doubles embedded ones, e.g. O'Brien becomes 'O''Brien'; literals
// reach here after code-page and date normalisation, and built texts such as the version string
// use it too.
std::string quoteLiteral(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + '\'';
}

// rfind starting at position 0 can only match at the start, so this is a prefix test that never
// scans the rest of the string.
bool startsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// ---- result typing ----

struct DeclaredType {
    // False when the base word is none of the recognised types; sqliteRun then types the column by
    // its values, and castExpression refuses the conversion.
    bool known = false;
    Type type = Type::NVarChar;
    // Precision 18 and scale 0 are what a NUMERIC without arguments keeps; MONEY overrides them
    // with 19 and 4.
    int precision = 18;
    int scale = 0;
    // True once numeric(p) or numeric(p,s) gave any argument; a bare NUMERIC leaves it false, so
    // typeByDeclaration picks the scale from the values it finds.
    bool scaleGiven = false;
    // Declared byte limit of a text type: n for varchar(n), 2n for nvarchar(n); 0 when no length
    // was given or the length was MAX, which strtol cannot read.
    int maxBytes = 0;
};

// Reads both SQLite's declared column types and the type text of CAST/CONVERT. The leading run of
// letters, digits and underscores is the base word; integers inside the first parenthesis are the
// arguments. E.g. "decimal(10, 2)" gives base DECIMAL and args {10, 2}, so precision 10 and scale
// 2. A null or empty text returns known false.
DeclaredType parseDeclaredType(const char* decl) {
    DeclaredType d;
    if (!decl || !*decl)
        return d;
    // Upper-cased once so every comparison below is case-insensitive ("nvarchar", "NVarChar" and
    // "NVARCHAR" all match).
    std::string s = toUpperAscii(decl);
    std::string base;
    std::size_t i = 0;
    // The base stops at the first other character, so "NVARCHAR (50)" and "NVARCHAR(50)" both give
    // NVARCHAR.
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_'))
        base += s[i++];
    std::vector<int> args;
    // Arguments are read as integers separated by blanks or commas until strtol finds none, which
    // happens at ')' or at a word such as MAX.
    const std::size_t open = s.find('(');
    if (open != std::string::npos) {
        const char* p = s.c_str() + open + 1;
        while (*p) {
            char* endp = nullptr;
            const long v = std::strtol(p, &endp, 10);
            if (endp == p)
                break;
            // Capped at 100000 so that the cast to int cannot overflow on an absurd length.
            args.push_back(static_cast<int>(std::min(v, 100000L)));
            p = endp;
            while (*p == ' ' || *p == ',') ++p;
        }
    }
    d.known = true;
    // SMALLINT and TINYINT share Int: result typing only needs to know whether the value fits 32
    // bits.
    if (base == "INT" || base == "INTEGER" || base == "SMALLINT" || base == "TINYINT") {
        d.type = Type::Int;
    } else if (base == "BIGINT") {
        d.type = Type::BigInt;
    } else if (base == "NUMERIC" || base == "DECIMAL") {
        d.type = Type::Decimal;
        // Precision is kept within 1..38 and the scale within 0..precision, e.g. decimal(5,9) ends
        // up as precision 5, scale 5.
        if (!args.empty())
            d.precision = std::clamp(args[0], 1, 38);
        if (args.size() > 1) {
            // A second argument is the scale; clamping against the already clamped precision keeps
            // scale no greater than precision.
            d.scale = std::clamp(args[1], 0, d.precision);
            d.scaleGiven = true;
        } else if (!args.empty()) {
            // numeric(p) alone means scale 0, which is now treated as given rather than taken from
            // the values.
            d.scaleGiven = true;
        }
    } else if (base == "MONEY" || base == "SMALLMONEY") {
        d.type = Type::Money;
        // Money always has the fixed precision 19 and scale 4, whatever arguments the text
        // carried.
        d.precision = 19;
        d.scale = 4;
    } else if (base == "FLOAT" || base == "REAL" || base == "DOUBLE") {
        d.type = Type::Float;
    } else if (base == "VARCHAR" || base == "CHAR" || base == "TEXT") {
        d.type = Type::VarChar;
        // varchar(n) holds n bytes; without a length the limit stays 0, meaning none is known.
        d.maxBytes = args.empty() ? 0 : args[0];
    } else if (base == "NVARCHAR" || base == "NCHAR" || base == "NTEXT" || base == "SYSNAME") {
        d.type = Type::NVarChar;
        // nvarchar(n) holds n UTF-16 units, two bytes each, so nvarchar(50) gives 100.
        d.maxBytes = args.empty() ? 0 : args[0] * 2;
    } else if (base == "DATETIME" || base == "SMALLDATETIME" || base == "DATE" ||
               base == "DATETIME2") {
        d.type = Type::DateTime;
    } else if (base == "BIT") {
        d.type = Type::Bit;
    } else {
        // known was set true above for every branch; only this fall-through, for any other base
        // word, clears it.
        d.known = false;
    }
    return d;
}

// One SQLite value as read from a result row, before it is typed. storage is SQLITE_NULL, INTEGER,
// FLOAT or TEXT (sqliteRun reads blobs as text), and only the field that matches storage is
// meaningful.
struct Cell {
    int storage = SQLITE_NULL;
    std::int64_t integer = 0;
    double real = 0;
    std::string text;
};

// The whole string must be a base-10 integer within long long: "12 " and "1.5" fail because end
// stops before the terminator, and errno catches overflow.
bool parseInteger(const std::string& s, std::int64_t* v) {
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    const long long r = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    *v = r;
    return true;
}

// The whole string must parse and be finite, so "inf" or "nan" text is refused even though strtod
// reads it.
bool parseReal(const std::string& s, double* v) {
    if (s.empty())
        return false;
    char* end = nullptr;
    const double r = std::strtod(s.c_str(), &end);
    if (*end != '\0' || !std::isfinite(r))
        return false;
    *v = r;
    return true;
}

// Integers widen to double and text is parsed; NULL and anything unparsable return false and leave
// *v unchanged.
bool cellAsReal(const Cell& c, double* v) {
    switch (c.storage) {
        case SQLITE_INTEGER:
            *v = static_cast<double>(c.integer);
            return true;
        case SQLITE_FLOAT:
            *v = c.real;
            return true;
        case SQLITE_TEXT:
            return parseReal(c.text, v);
        default:
            return false;
    }
}

// %.15g keeps 15 significant digits, so 0.1 prints as 0.1 rather than its full binary expansion,
// and very large or small values switch to exponent form such as 1e+16.
std::string realText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// Text form of a cell for text columns; a NULL cell has an empty text, so it yields an empty
// string.
std::string cellText(const Cell& c) {
    switch (c.storage) {
        case SQLITE_INTEGER:
            return std::to_string(c.integer);
        case SQLITE_FLOAT:
            return realText(c.real);
        default:
            return c.text;
    }
}

// Fixed-point text at the given number of decimals, e.g. 12.5 at scale 2 gives "12.50".
std::string decimalText(double v, int scale) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*f", scale, v);
    std::string s = buf;
    // A negative value that rounds to zero prints with a sign, e.g. -0.0001 at scale 2 gives
    // "-0.00"; when only minus signs, zeros and the point remain, the sign is dropped, giving
    // "0.00".
    if (s == "-0" || (startsWith(s, "-0.") && s.find_first_not_of("-0.") == std::string::npos))
        s.erase(0, 1);
    return s;
}

// Decimals a value needs, up to six.
int neededScale(double v) {
    // Prints at six decimals and counts the digits up to the last non-zero one: 2.5 gives
    // "2.500000", hence 1; 3.0 gives "3.000000", hence 0.
    std::string s = decimalText(v, 6);
    const std::size_t dot = s.find('.');
    if (dot == std::string::npos)
        return 0;
    // Trailing zeros are trimmed but never past the point itself, so a whole number ends with last
    // at dot + 1 and a scale of 0.
    std::size_t last = s.size();
    while (last > dot + 1 && s[last - 1] == '0') --last;
    return static_cast<int>(last - dot - 1);
}

// A shape test only: "dddd-dd-dd dd:dd:dd", with 'T' also allowed at position 10, optionally
// followed by '.' and one to three digits (hence at most 23 characters). Digit values are not
// range-checked.
bool looksLikeDateTime(const std::string& s) {
    if (s.size() < 19 || s.size() > 23)
        return false;
    // 'd' marks positions that must be digits; every other character must appear literally.
    static const char pattern[] = "dddd-dd-dd dd:dd:dd";
    for (std::size_t i = 0; i < 19; ++i) {
        const unsigned char c = s[i];
        if (pattern[i] == 'd' ? !std::isdigit(c) : (c != pattern[i] && !(i == 10 && c == 'T')))
            return false;
    }
    if (s.size() == 19)
        return true;
    // A fraction needs the point and at least one digit, so the length must be at least 21.
    if (s[19] != '.' || s.size() < 21)
        return false;
    for (std::size_t i = 20; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// Byte length of the text as a varchar column would hold it. Pure ASCII counts its UTF-8 bytes.
// Under a Latin-1 collation each UTF-16 unit is one byte. Otherwise ASCII counts 1, other BMP
// characters 2 and a surrogate pair 4, e.g. two CJK characters plus "ab" count 6.
int gbkBytes(const std::string& utf8, bool latin1) {
    bool ascii = true;
    for (unsigned char c : utf8)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return static_cast<int>(utf8.size());
    // Only non-ASCII text pays for the UTF-16 conversion; the loop above returns early for the
    // rest.
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    if (latin1)
        return static_cast<int>(text.size());
    int bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate followed by another unit is taken as a pair: its low half is skipped
        // and 4 bytes are counted.
        if (c.isHighSurrogate() && i + 1 < text.size()) {
            ++i;
            bytes += 4;
        } else {
            bytes += c.unicode() < 0x80 ? 1 : 2;
        }
    }
    return bytes;
}

// Two bytes per UTF-16 unit, so a character outside the BMP counts 4, as an nvarchar stores it.
int utf16Bytes(const std::string& utf8) {
    return static_cast<int>(
        QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).size() * 2);
}

// Whether a result label reads as a written name. It must start with a letter, '_', '#', '@' or a
// non-ASCII byte, and continue with those, digits or '$'. "total" passes; "count(*)" fails at '('.
bool identifierLike(const char* name) {
    if (!name || !*name)
        return false;
    const unsigned char first = name[0];
    if (!(std::isalpha(first) || first == '_' || first == '#' || first == '@' || first >= 0x80))
        return false;
    for (const char* p = name; *p; ++p) {
        const unsigned char c = *p;
        if (!(std::isalnum(c) || c == '_' || c == '#' || c == '$' || c == '@' || c >= 0x80))
            return false;
    }
    return true;
}

// A column's values under the declared type; false when one does not fit it (a text in
// an integer column, as SQLite allows), and the column is then typed by its values.
bool typeByDeclaration(const DeclaredType& d, const std::vector<std::vector<Cell>>& rows, int c,
                       bool latin1, Column* column, std::vector<Value>* values) {
    // The column first takes the declared attributes; scale and maxBytes may be widened below, and
    // the type may become BigInt.
    column->type = d.type;
    column->precision = d.precision;
    column->scale = d.scale;
    column->maxBytes = d.maxBytes;
    values->clear();
    values->reserve(rows.size());
    // Decimal scale must be fixed before any value is formatted, so it is found in a separate pass
    // over all rows.
    if (d.type == Type::Decimal && !d.scaleGiven) {
        // A bare numeric: as many decimals as its values carry.
        int scale = 0;
        for (const auto& row : rows) {
            double v = 0;
            // NULLs and texts that do not parse are skipped here; an unparsable text makes the
            // main loop below return false.
            if (row[c].storage != SQLITE_NULL && cellAsReal(row[c], &v))
                scale = std::max(scale, neededScale(v));
        }
        column->scale = scale;
    }
    for (const auto& row : rows) {
        const Cell& cell = row[c];
        if (cell.storage == SQLITE_NULL) {
            values->push_back(Value::null(d.type));
            continue;
        }
        // Each case either appends one value or returns false, which hands the whole column to
        // typeByValues.
        switch (d.type) {
            case Type::Int:
            case Type::BigInt:
            case Type::Bit: {
                std::int64_t v = 0;
                // An integer is taken as stored. A real within roughly the int64 range is
                // truncated toward zero (3.9 gives 3). A text must parse completely. Anything else
                // fails the declaration.
                if (cell.storage == SQLITE_INTEGER)
                    v = cell.integer;
                else if (cell.storage == SQLITE_FLOAT && std::fabs(cell.real) < 9.2e18)
                    v = static_cast<std::int64_t>(cell.real);
                else if (cell.storage != SQLITE_TEXT || !parseInteger(cell.text, &v))
                    return false;
                // One value beyond 32 bits widens an int column to bigint; the values' own tags
                // are aligned with the column after the loop.
                if (d.type == Type::Int && (v > INT32_MAX || v < INT32_MIN))
                    column->type = Type::BigInt;
                values->push_back(Value::ofInt(v, d.type));
                break;
            }
            case Type::Float: {
                double v = 0;
                if (!cellAsReal(cell, &v))
                    return false;
                values->push_back(Value::ofFloat(v));
                break;
            }
            case Type::Decimal:
            case Type::Money: {
                double v = 0;
                if (!cellAsReal(cell, &v))
                    return false;
                // Stored as text at the column's scale, e.g. 12.5 in a decimal(10,2) column gives
                // "12.50"; money always uses scale 4.
                values->push_back(Value::ofText(decimalText(v, column->scale), d.type));
                break;
            }
            case Type::VarChar:
            case Type::NVarChar: {
                std::string text = cellText(cell);
                // Measured in the column's encoding: GBK-style bytes for varchar, UTF-16 bytes for
                // nvarchar.
                const int bytes =
                    d.type == Type::VarChar ? gbkBytes(text, latin1) : utf16Bytes(text);
                // SQLite keeps what is longer than declared; the column shows it whole.
                if (column->maxBytes > 0 && bytes > column->maxBytes)
                    column->maxBytes = bytes;
                values->push_back(Value::ofText(std::move(text), d.type));
                break;
            }
            case Type::DateTime: {
                // A date alone is midnight of it, as SQL Server reads it.
                if (cell.storage != SQLITE_TEXT ||
                    !(looksLikeDateTime(cell.text) ||
                      (cell.text.size() == 10 && looksLikeDateTime(cell.text + " 00:00:00"))))
                    return false;
                // A 10-character date gets midnight appended, and a 'T' separator becomes a space,
                // so every date-time leaves in one form; a fraction of a second is kept.
                std::string text = cell.text.size() == 10 ? cell.text + " 00:00:00" : cell.text;
                text[10] = ' ';
                values->push_back(Value::ofText(std::move(text), Type::DateTime));
                break;
            }
        }
    }
    // Every value gets the column's final type, so a column widened to bigint reports bigint
    // values throughout, including NULLs.
    for (Value& v : *values) v.type = column->type;
    return true;
}

// Fallback typing from storage classes. Text or blob makes nvarchar, unless every text looks like
// a date-time and there are no numbers, which makes datetime. Otherwise any real makes float, and
// integers make int, or bigint if one exceeds 32 bits. A column of only NULLs ends up int.
void typeByValues(const std::vector<std::vector<Cell>>& rows, int c, Column* column,
                  std::vector<Value>* values) {
    bool anyText = false, anyReal = false, anyInt = false, wide = false, allDates = true;
    for (const auto& row : rows) {
        const Cell& cell = row[c];
        switch (cell.storage) {
            case SQLITE_INTEGER:
                anyInt = true;
                wide = wide || cell.integer > INT32_MAX || cell.integer < INT32_MIN;
                allDates = false;
                break;
            case SQLITE_FLOAT:
                anyReal = true;
                allDates = false;
                break;
            case SQLITE_TEXT:
            case SQLITE_BLOB:
                anyText = true;
                allDates = allDates && looksLikeDateTime(cell.text);
                break;
            default:
                break;
        }
    }
    values->clear();
    values->reserve(rows.size());
    // allDates starts true and only text cells can keep it, so the check also needs anyText; a
    // column of only NULLs is not called a date.
    if (anyText && allDates && !anyInt && !anyReal) {
        column->type = Type::DateTime;
    } else if (anyText) {
        column->type = Type::NVarChar;
    } else if (anyReal) {
        column->type = Type::Float;
    } else {
        column->type = anyInt && wide ? Type::BigInt : Type::Int;
    }
    int longest = 0;
    for (const auto& row : rows) {
        const Cell& cell = row[c];
        if (cell.storage == SQLITE_NULL) {
            values->push_back(Value::null(column->type));
            continue;
        }
        switch (column->type) {
            case Type::DateTime: {
                // Every non-NULL cell here passed looksLikeDateTime, so position 10 exists; a 'T'
                // there is turned into a space.
                std::string text = cell.text;
                text[10] = ' ';
                values->push_back(Value::ofText(std::move(text), Type::DateTime));
                break;
            }
            case Type::NVarChar: {
                std::string text = cellText(cell);
                longest = std::max(longest, utf16Bytes(text));
                values->push_back(Value::ofText(std::move(text), Type::NVarChar));
                break;
            }
            // No text reaches a float column (any text made it nvarchar), so cellAsReal only meets
            // integers and reals here and always succeeds.
            case Type::Float: {
                double v = 0;
                cellAsReal(cell, &v);
                values->push_back(Value::ofFloat(v));
                break;
            }
            // Int or BigInt: only integer storage or NULL is present, so the integer field holds
            // the value.
            default:
                values->push_back(Value::ofInt(cell.integer, column->type));
                break;
        }
    }
    // SQL Server types an expression by its operands (isnull(col, 'x') is col's
    // type), which is not known here: the widest nvarchar short of max, so a client
    // never reads more than the column it was told of.
    if (column->type == Type::NVarChar)
        column->maxBytes = std::max(longest, 8000);
}

// How long a statement waits for another connection's lock before error 1222.
constexpr int kLockWaitMs = 10000;

// The text @@VERSION returns; SQLITE_VERSION is the version of the SQLite headers this file is
// built against.
const char* kVersion = "sqlserver-sim 1.0 - T-SQL over SQLite " SQLITE_VERSION
                       " (a test server speaking TDS; not Microsoft SQL Server)";

// ---- the session ----

class SqliteSession final : public Session {
  public:
    // The session owns the connection from here on, and the destructor closes it. NOCOUNT and the
    // date order start from the configured behaviour, and SET can change both later.
    SqliteSession(sqlite3* db, const Behaviour& behaviour, int spid, std::string name)
        : db_(db), behaviour_(behaviour), spid_(spid), databaseName_(std::move(name)) {
        nocount_ = behaviour.nocount;
        dateFormat_ = behaviour.dayFirst ? DateFormat::dmy : DateFormat::mdy;
    }

    // Rolls back any SQLite transaction still open, so the work of an uncommitted T-SQL
    // transaction is dropped when the session ends.
    ~SqliteSession() override {
        if (db_ && !sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }

    // Must succeed before execute is called: it registers the functions and views that rewritten
    // statements rely on; Session::open calls it.
    bool setUp(std::string* error);

    std::vector<Outcome> execute(const std::string& sql,
                                 const std::vector<Parameter>& parameters) override;
    Outcome beginTransaction() override;
    Outcome commitTransaction(bool beginNew) override;
    Outcome rollbackTransaction(bool beginNew) override;
    int transactionCount() const override { return trancount_; }
    std::string databaseName() const override { return databaseName_; }
    void setDatabaseName(const std::string& name) override { databaseName_ = name; }

    // For the SQL functions the session registers.
    const std::string& dbName() const { return databaseName_; }
    int spid() const { return spid_; }
    DateFormat dateFormat() const { return dateFormat_; }
    bool latin1() const { return behaviour_.latin1Collation; }

  private:
    // Next lets the batch go on to its next statement; Stop ends the batch after an error, keeping
    // the outcomes already produced.
    enum class Flow { Next, Stop };

    Flow run(const Statement& s, std::vector<Outcome>* out);
    Flow runPlain(std::size_t b, std::size_t e, std::vector<Outcome>* out);
    Flow runIf(const Statement& s, std::vector<Outcome>* out);
    Flow runData(std::size_t b, std::size_t e, bool write, std::vector<Outcome>* out);
    Flow runDdl(std::size_t b, std::size_t e, std::vector<Outcome>* out);
    Flow runSet(std::size_t b, std::size_t e, std::vector<Outcome>* out);
    Flow runTransactionStatement(std::size_t b, std::size_t e, std::vector<Outcome>* out);
    Flow runExec(std::size_t b, std::size_t e, std::size_t nameAt, std::vector<Outcome>* out);
    Flow dataTypeInfo(std::size_t k, std::size_t e, std::vector<Outcome>* out);
    Flow fail(ServerError error, std::vector<Outcome>* out);

    // Rewriting into SQLite.
    bool rewrite(std::size_t b, std::size_t e, std::string* sql, ServerError* error);
    bool rewriteInto(std::size_t b, std::size_t e, std::string* sql, std::string* limit, int depth,
                     ServerError* error);
    bool literal(const Token& t, std::string* sql, ServerError* error);
    bool variable(const Token& t, std::string* sql, ServerError* error);
    bool castExpression(std::size_t open, std::size_t close, bool convert, std::string* sql,
                        ServerError* error);
    std::size_t matchingParen(std::size_t open, std::size_t e) const;

    // DDL.
    bool createTable(std::size_t b, std::size_t e, std::vector<std::string>* sql,
                     std::string* table, ServerError* error);
    bool columnDefinition(std::size_t b, std::size_t e, std::string* sql, bool* identity,
                          std::string* name, ServerError* error);
    bool createIndex(std::size_t b, std::size_t e, std::vector<std::string>* sql,
                     std::string* table, ServerError* error);
    bool alterTable(std::size_t b, std::size_t e, std::vector<std::string>* sql, std::string* table,
                    ServerError* error);
    bool tableConstraint(std::size_t b, std::size_t e, const std::string& identityColumn,
                         std::string* sql, ServerError* error);
    bool identifierAt(std::size_t* k, std::size_t e, std::string* name) const;
    bool columnList(std::size_t open, std::size_t close, std::vector<std::string>* columns,
                    ServerError* error) const;

    // SQLite.
    bool sqliteRun(const std::string& sql, ResultSet* rows, std::int64_t* changes,
                   ServerError* error, const std::string& context = {});
    bool sqliteExec(const char* sql, ServerError* error);
    // Ends the SQLite transaction a statement outside any T-SQL one ran in: committed
    // when it succeeded, else rolled back. False when the commit itself failed.
    bool endWrapped(bool succeeded, ServerError* error);
    bool beginSqlite(ServerError* error);
    ServerError mapError(int rc, const std::string& message, const std::string& context);
    void startTransaction(int count, const std::string& name);
    bool holdWriteLock(ServerError* error);
    // Ends SQL Server's transaction; a commit that fails rolls back and says why.
    bool endTransaction(bool commit, ServerError* error = nullptr);
    void afterError();
    bool bind(sqlite3_stmt* st, ServerError* error);
    std::string constraintName(const std::string& table);

    // Owned by the session and closed in the destructor; the registered SQL functions reach this
    // object through the connection's user data.
    sqlite3* db_;
    Behaviour behaviour_;
    int spid_;
    std::string databaseName_;
    // The order in which literal() reads dates in string literals, and what sim_date_format
    // reports.
    DateFormat dateFormat_ = DateFormat::mdy;
    std::string language_ = "us_english";
    // Hides the row count of each outcome; @@ROWCOUNT is still updated.
    bool nocount_ = false;
    // When set, the first statement that touches a table while trancount_ is 0 opens a
    // transaction.
    bool implicit_ = false;
    // When set, an error that ends a batch, or a failed statement, rolls back the whole
    // transaction.
    bool xactAbort_ = false;
    // @@TRANCOUNT. Nested BEGINs only raise it, inner COMMITs only lower it, and only the COMMIT
    // that would bring it to 0 commits.
    int trancount_ = 0;
    bool sqliteOpen_ = false;  // SQLite's transaction under trancount_, see holdWriteLock
    // Savepoints named before the first write: SQL Server holds no lock for them, so
    // they are made only once the write lock is taken (nothing before it to undo).
    std::vector<std::string> pendingSavepoints_;
    int lockTimeout_ = -1;  // SET LOCK_TIMEOUT; -1 waits the server's own limit
    // Name given to the outermost BEGIN; ROLLBACK with this name, or with none, ends the whole
    // transaction, while any other name is taken as a savepoint.
    std::string transactionName_;
    // Writes run in the current transaction; runData compares it with behaviour_.deadlockAfter,
    // and every transaction start or end resets it.
    int writesInTransaction_ = 0;
    // @@ROWCOUNT: rows changed by the last write or returned by the last read; SET, USE, DDL and
    // transaction statements reset it to 0.
    std::int64_t rowcount_ = 0;

    // The batch being run.
    std::vector<Token> tokens_;
    // Points at execute's argument only while execute runs; bind reads it to fill named
    // parameters, and it is reset before execute returns.
    const std::vector<Parameter>* parameters_ = nullptr;
};

// ---- SQL functions ----

SqliteSession* sessionOf(sqlite3_context* ctx) {
    // setUp registers every function with this session as user data, so the cast holds for all of
    // them.
    return static_cast<SqliteSession*>(sqlite3_user_data(ctx));
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, since s may be a temporary that dies when the
// function returns.
void resultText(sqlite3_context* ctx, const std::string& s) {
    sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// The length comes from sqlite3_value_bytes, so embedded zero bytes are kept; a NULL argument
// gives an empty string.
std::string argText(sqlite3_value* v) {
    const unsigned char* t = sqlite3_value_text(v);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite3_value_bytes(v)))
             : std::string();
}

void fnGetDate(sqlite3_context* ctx, int, sqlite3_value**) {
    // As the project's SQLite path registers it: local time, stored form.
    const QByteArray now =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
    sqlite3_result_text(ctx, now.constData(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
}

// Same stored text form as getdate, but in UTC.
void fnGetUtcDate(sqlite3_context* ctx, int, sqlite3_value**) {
    const QByteArray now =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")).toUtf8();
    sqlite3_result_text(ctx, now.constData(), static_cast<int>(now.size()), SQLITE_TRANSIENT);
}

// Registered with zero and one argument; both report the session's current database name and
// ignore any argument.
void fnDbName(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, sessionOf(ctx)->dbName());
}

// The spid the session was opened with, as @@SPID also reports.
void fnSpid(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_int(ctx, sessionOf(ctx)->spid());
}

void fnDateFormat(sqlite3_context* ctx, int, sqlite3_value**) {
    resultText(ctx, dateFormatName(sessionOf(ctx)->dateFormat()));
}

// NULL in, NULL out; otherwise the number objectIdOf gives for the text.
void fnObjectHash(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, objectIdOf(argText(argv[0])));
}

void fnConstraints(sqlite3_context* ctx, int, sqlite3_value** argv) {
    resultText(ctx, constraintsJson(argText(argv[0])));
}

// Runs a one-value query on the function's own connection.
bool queryOne(sqlite3_context* ctx, const char* sql, const std::vector<std::string>& texts,
              sqlite3_int64 id, bool useId) {
    // Runs on the connection that called the function, so the lookup sees the caller's own
    // uncommitted changes. Parameters are bound in order: the id as ?1 when useId, then the texts.
    // The first column of the first row becomes the result; no row gives NULL, and a failure
    // becomes an SQL error.
    sqlite3* db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
        sqlite3_finalize(st);
        return false;
    }
    int index = 1;
    if (useId)
        sqlite3_bind_int64(st, index++, id);
    for (const std::string& t : texts)
        sqlite3_bind_text(st, index++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(st);
    // sqlite3_result_value copies the column value, so the statement can be finalized right after.
    if (rc == SQLITE_ROW)
        sqlite3_result_value(ctx, sqlite3_column_value(st, 0));
    else if (rc == SQLITE_DONE)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_error(ctx, sqlite3_errmsg(db), -1);
    sqlite3_finalize(st);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// Looks the object up in temp.sysobjects by name, optionally also by its type code; a NULL name
// gives NULL.
void fnObjectId(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // Only the object-name part of a possibly qualified name is looked up, via objectNamePart.
    const std::string name = objectNamePart(argText(argv[0]));
    if (argc > 1 && sqlite3_value_type(argv[1]) != SQLITE_NULL) {
        // The type argument is compared upper-cased and without trailing blanks, e.g. 'u ' matches
        // a row whose xtype is U.
        std::string type = toUpperAscii(argText(argv[1]));
        while (!type.empty() && type.back() == ' ') type.pop_back();
        queryOne(ctx, "SELECT id FROM temp.sysobjects WHERE name = ?1 AND xtype = ?2", {name, type},
                 0, false);
        return;
    }
    queryOne(ctx, "SELECT id FROM temp.sysobjects WHERE name = ?1", {name}, 0, false);
}

// Registered with one and two arguments; the second one is never read.
void fnObjectName(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    queryOne(ctx, "SELECT name FROM temp.sysobjects WHERE id = ?1", {},
             sqlite3_value_int64(argv[0]), true);
}

// Maps the property name to a sysobjects type code and counts the rows with this id and that type,
// so the result is 0 when the object is not of the type. A 'PK' lookup also counts UQ rows. An
// unknown property gives NULL.
void fnObjectProperty(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string property = toUpperAscii(argText(argv[1]));
    const char* type = property == "ISUSERTABLE" || property == "ISTABLE" ? "U"
                       : property == "ISVIEW"                             ? "V"
                       : property == "ISPRIMARYKEY"                       ? "PK"
                       : property == "ISCONSTRAINT"                       ? "PK"
                                                                          : nullptr;
    if (!type) {
        sqlite3_result_null(ctx);
        return;
    }
    queryOne(ctx,
             "SELECT count(*) FROM temp.sysobjects WHERE id = ?1 AND (xtype = ?2 OR "
             "(?2 = 'PK' AND xtype = 'UQ'))",
             {type}, sqlite3_value_int64(argv[0]), true);
}

void fnDatabaseProperty(sqlite3_context* ctx, int, sqlite3_value** argv) {
    SqliteSession* s = sessionOf(ctx);
    // Answers only for this session's own database name, compared case-insensitively; any other
    // name gives NULL.
    if (!equalsNoCase(argText(argv[0]), s->dbName())) {
        sqlite3_result_null(ctx);
        return;
    }
    const std::string p = toUpperAscii(argText(argv[1]));
    if (p == "COLLATION")
        resultText(ctx, databaseCollation(s->latin1()));
    else if (p == "STATUS")
        resultText(ctx, "ONLINE");
    else if (p == "UPDATEABILITY")
        resultText(ctx, "READ_WRITE");
    else if (p == "USERACCESS")
        resultText(ctx, "MULTI_USER");
    else if (p == "RECOVERY")
        resultText(ctx, "SIMPLE");
    else
        sqlite3_result_null(ctx);
}

// The data type name catalogDataType reports for the argument text.
void fnDataType(sqlite3_context* ctx, int, sqlite3_value** argv) {
    resultText(ctx, catalogDataType(argText(argv[0])));
}

void fnCharLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // 0 from catalogCharLength becomes NULL, so types without a character length report no length.
    const int n = catalogCharLength(argText(argv[0]));
    if (n == 0)
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int(ctx, n);
}

// The POS's text columns are Chinese whatever the database's default is: varchar
// travels as GBK under Chinese_PRC_CI_AS, and only literals follow the default.
void fnCollation(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // Text types report the database collation built with latin1 false, whatever the session's
    // setting; other types have no collation.
    if (catalogIsText(argText(argv[0])))
        resultText(ctx, databaseCollation(false));
    else
        sqlite3_result_null(ctx);
}

// The rowid of the last insert on this connection, which is also the value of an IDENTITY column
// since that column is the rowid.
void fnScopeIdentity(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_int64(ctx, sqlite3_last_insert_rowid(sqlite3_context_db_handle(ctx)));
}

// NULL stays NULL.
void fnLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // LEN ignores trailing blanks and counts characters.
    std::string s = argText(argv[0]);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // The count is of UTF-16 units, e.g. 'ab  ' gives 2.
    sqlite3_result_int64(ctx, QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).size());
}

// Waiting up to kLockWaitMs for another connection's lock means a writer that cannot get in ends
// in SQLITE_BUSY, which mapError turns into error 1222.
bool SqliteSession::setUp(std::string* error) {
    sqlite3_busy_timeout(db_, kLockWaitMs);
    char* message = nullptr;
    // WAL lets readers go on while one connection writes; temp_store=MEMORY keeps temporary tables
    // and indexes in memory.
    const char* pragmas =
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY;";
    if (sqlite3_exec(db_, pragmas, nullptr, nullptr, &message) != SQLITE_OK) {
        *error = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        return false;
    }
    struct Function {
        const char* name;
        int args;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
        bool deterministic;
    };
    // The T-SQL names let rewritten SQL call these functions directly; db_name, object_id and
    // object_name are registered for both arities clients use. The sim_ functions are read by the
    // catalog views.
    const Function functions[] = {
        {"getdate", 0, fnGetDate, false},
        {"sysdatetime", 0, fnGetDate, false},
        {"getutcdate", 0, fnGetUtcDate, false},
        {"db_name", 0, fnDbName, false},
        {"db_name", 1, fnDbName, false},
        {"object_id", 1, fnObjectId, false},
        {"object_id", 2, fnObjectId, false},
        {"object_name", 1, fnObjectName, false},
        {"object_name", 2, fnObjectName, false},
        {"objectproperty", 2, fnObjectProperty, false},
        {"databasepropertyex", 2, fnDatabaseProperty, false},
        {"scope_identity", 0, fnScopeIdentity, false},
        {"len", 1, fnLen, true},
        {"sim_spid", 0, fnSpid, false},
        {"sim_date_format", 0, fnDateFormat, false},
        {"sim_object_id", 1, fnObjectHash, true},
        {"sim_constraints", 1, fnConstraints, true},
        {"sim_data_type", 1, fnDataType, true},
        {"sim_char_length", 1, fnCharLength, true},
        {"sim_collation", 1, fnCollation, false},
    };
    for (const Function& f : functions) {
        // Only functions whose result depends solely on their arguments are flagged deterministic,
        // letting SQLite reuse their results within a statement.
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        // this becomes the user data that sessionOf reads back inside every call.
        if (sqlite3_create_function_v2(db_, f.name, f.args, flags, this, f.fn, nullptr, nullptr,
                                       nullptr) != SQLITE_OK) {
            *error = std::string("cannot register ") + f.name + ": " + sqlite3_errmsg(db_);
            return false;
        }
    }
    if (sqlite3_exec(db_, catalogViews().c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        *error = std::string("cannot make the catalog views: ") +
                 (message ? message : sqlite3_errmsg(db_));
        sqlite3_free(message);
        return false;
    }
    return true;
}

// ---- batches ----

std::vector<Outcome> SqliteSession::execute(const std::string& sql,
                                            const std::vector<Parameter>& parameters) {
    // tokens_ and parameters_ hold the batch for every handler below, since statements refer to it
    // by token positions. A tokenizer error becomes 105 when its message starts with "Unclosed",
    // otherwise 113; a split error becomes 102.
    std::vector<Outcome> out;
    std::string message;
    tokens_.clear();
    parameters_ = &parameters;
    if (!tokenize(sql, &tokens_, &message)) {
        fail(makeError(startsWith(message, "Unclosed") ? 105 : 113, message, 15), &out);
        return out;
    }
    std::vector<std::unique_ptr<Statement>> statements;
    if (!splitBatch(tokens_, &statements, &message)) {
        fail(makeError(102, message, 15), &out);
        return out;
    }
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& s = *statements[i];
        // A batch whose first word is no statement's calls that procedure.
        const bool call =
            i == 0 && s.kind == Statement::Kind::Plain &&
            (tokens_[s.begin].kind == TokenKind::Identifier ||
             (tokens_[s.begin].kind == TokenKind::Word && !isStatementStart(tokens_[s.begin])));
        // A Stop ends the batch at once; the outcomes of earlier statements stay in out.
        if ((call ? runExec(s.begin, s.end, s.begin, &out) : run(s, &out)) == Flow::Stop)
            break;
    }
    // XACT_ABORT ends the transaction on any error the batch ends with.
    if (!out.empty() && out.back().error)
        afterError();
    // Cleared so that bind never reads the caller's vector after this call returns.
    parameters_ = nullptr;
    return out;
}

// Always answers Stop, so handlers can write return fail(...) and end the batch in one step.
SqliteSession::Flow SqliteSession::fail(ServerError error, std::vector<Outcome>* out) {
    Outcome o;
    o.error = std::move(error);
    out->push_back(std::move(o));
    return Flow::Stop;
}

SqliteSession::Flow SqliteSession::run(const Statement& s, std::vector<Outcome>* out) {
    switch (s.kind) {
        case Statement::Kind::Plain:
            return runPlain(s.begin, s.end, out);
        case Statement::Kind::If:
            return runIf(s, out);
        case Statement::Kind::Block:
            // Statements of a block run in order, and the first Stop ends the whole block.
            for (const auto& inner : s.body)
                if (run(*inner, out) == Flow::Stop)
                    return Flow::Stop;
            return Flow::Next;
    }
    return Flow::Next;
}

SqliteSession::Flow SqliteSession::runIf(const Statement& s, std::vector<Outcome>* out) {
    std::string condition;
    ServerError error;
    if (!rewrite(s.begin, s.end, &condition, &error))
        return fail(error, out);
    ResultSet rows;
    // The condition is evaluated by SQLite inside a CASE, so a NULL condition counts as false,
    // like 0.
    if (!sqliteRun("SELECT CASE WHEN (" + condition + ") THEN 1 ELSE 0 END", &rows, nullptr,
                   &error)) {
        afterError();
        return fail(error, out);
    }
    // An empty result, a NULL or 0 skips the THEN branch.
    const bool taken = !rows.rows.empty() && !rows.rows[0].empty() && !rows.rows[0][0].isNull &&
                       rows.rows[0][0].integer != 0;
    if (taken)
        return run(*s.then, out);
    if (s.otherwise)
        return run(*s.otherwise, out);
    // An IF with no branch taken and no ELSE still adds an empty outcome.
    out->push_back(Outcome{});
    return Flow::Next;
}

SqliteSession::Flow SqliteSession::runPlain(std::size_t b, std::size_t e,
                                            std::vector<Outcome>* out) {
    // Dispatches by the first word. An unknown word ends in error 50000 naming it; a first token
    // that is no word at all ends in a syntax error.
    const Token& first = tokens_[b];
    if (first.is("SELECT") || first.is("WITH"))
        return runData(b, e, false, out);
    if (first.is("INSERT") || first.is("UPDATE") || first.is("DELETE"))
        return runData(b, e, true, out);
    if (first.is("CREATE") || first.is("ALTER") || first.is("DROP") || first.is("TRUNCATE"))
        return runDdl(b, e, out);
    if (first.is("SET"))
        return runSet(b, e, out);
    if (first.is("BEGIN") || first.is("COMMIT") || first.is("ROLLBACK") || first.is("SAVE"))
        return runTransactionStatement(b, e, out);
    if (first.is("EXEC") || first.is("EXECUTE"))
        return runExec(b, e, b + 1, out);
    // PRINT evaluates its expression as a SELECT and sends the value's text as an informational
    // message; a NULL prints an empty line.
    if (first.is("PRINT")) {
        std::string sql;
        ServerError error;
        if (!rewrite(b + 1, e, &sql, &error))
            return fail(error, out);
        ResultSet rows;
        if (!sqliteRun("SELECT " + sql, &rows, nullptr, &error))
            return fail(error, out);
        Outcome o;
        if (!rows.rows.empty() && !rows.rows[0].empty()) {
            const Value& v = rows.rows[0][0];
            // Decimal, money, date-time and text values already arrive as text, so only the
            // integer and float tags need formatting.
            o.infos.push_back(v.isNull                 ? std::string()
                              : v.type == Type::Int    ? std::to_string(v.integer)
                              : v.type == Type::BigInt ? std::to_string(v.integer)
                              : v.type == Type::Float  ? realText(v.real)
                                                       : v.text);
        }
        out->push_back(std::move(o));
        return Flow::Next;
    }
    // USE accepts only the session's own database name, compared case-insensitively; any other
    // name fails with 911.
    if (first.is("USE")) {
        std::size_t k = b + 1;
        std::string name;
        if (!identifierAt(&k, e, &name) || k != e)
            return fail(syntaxError(k < e ? tokens_[k].text : first.text), out);
        if (!equalsNoCase(name, databaseName_))
            return fail(makeError(911, "Database '" + name +
                                           "' does not exist. Make sure that the name is entered "
                                           "correctly."),
                        out);
        // A successful USE resets @@ROWCOUNT and sends the context-change message.
        rowcount_ = 0;
        Outcome o;
        o.infos.push_back("Changed database context to '" + databaseName_ + "'.");
        out->push_back(std::move(o));
        return Flow::Next;
    }
    if (first.kind == TokenKind::Word)
        return fail(unsupported("the statement '" + first.upper() + "'"), out);
    return fail(syntaxError(first.text), out);
}

// ---- SELECT, INSERT, UPDATE, DELETE ----

SqliteSession::Flow SqliteSession::runData(std::size_t b, std::size_t e, bool write,
                                           std::vector<Outcome>* out) {
    // A read counts as touching a table only if it has a FROM, so a SELECT of expressions alone,
    // such as @@TRANCOUNT, never opens an implicit transaction.
    bool touchesTable = write;
    for (std::size_t k = b; k < e && !touchesTable; ++k) touchesTable = tokens_[k].is("FROM");
    ServerError error;
    std::string sql;
    if (!rewrite(b, e, &sql, &error))
        return fail(error, out);
    // INTO is inserted right after the first word of the rewritten text, e.g. INSERT t (a) VALUES
    // (1) becomes INSERT INTO t (a) VALUES (1).
    if (write && tokens_[b].is("INSERT") && b + 1 < e && !tokens_[b + 1].is("INTO")) {
        // T-SQL lets INTO go; SQLite needs it.
        const std::size_t at = sql.find_first_of(" \t\r\n(", 0);
        sql.insert(at == std::string::npos ? sql.size() : at, " INTO");
    } else if (write && tokens_[b].is("DELETE") && b + 1 < e && !tokens_[b + 1].is("FROM")) {
        // Likewise DELETE t WHERE ... becomes DELETE FROM t WHERE ...
        const std::size_t at = sql.find_first_of(" \t\r\n", 0);
        sql.insert(at == std::string::npos ? sql.size() : at, " FROM");
    }
    // Under IMPLICIT_TRANSACTIONS this statement opens a transaction with count 1; SQLite's own
    // transaction still waits for the first write.
    if (implicit_ && trancount_ == 0 && touchesTable)
        startTransaction(1, {});
    // The deadlock simulation counts writes per transaction: with deadlockAfter 3, the third write
    // in a transaction rolls it all back and fails with 1205 at severity 13.
    if (write && trancount_ > 0 && behaviour_.deadlockAfter > 0 &&
        ++writesInTransaction_ == behaviour_.deadlockAfter) {
        endTransaction(false);
        return fail(makeError(1205,
                              "Transaction (Process ID " + std::to_string(spid_) +
                                  ") was deadlocked on lock resources with another process "
                                  "and has been chosen as the deadlock victim. Rerun the "
                                  "transaction.",
                              13, 1),
                    out);
    }
    // A write outside any T-SQL transaction runs in its own IMMEDIATE transaction, ended right
    // after it; inside one, holdWriteLock starts SQLite's transaction at its first write and keeps
    // it.
    const bool wrap = write && trancount_ == 0;
    if (write && !(wrap ? beginSqlite(&error) : holdWriteLock(&error)))
        return fail(error, out);
    ResultSet rows;
    std::int64_t changes = 0;
    // Writes collect no rows. The upper-cased first word is the context mapError uses to say
    // whether an INSERT or an UPDATE failed on a NOT NULL column.
    const bool ok = sqliteRun(sql, write ? nullptr : &rows, &changes, &error, tokens_[b].upper());
    // The wrapped transaction is ended before anything else, whether the statement succeeded or
    // not; if the commit itself fails, its error is the one reported.
    if (wrap && !endWrapped(ok, &error))
        return fail(error, out);
    if (!ok) {
        afterError();
        return fail(error, out);
    }
    Outcome o;
    // @@ROWCOUNT is the number of changed rows for a write and the number of returned rows for a
    // read.
    if (write) {
        rowcount_ = changes;
    } else {
        rowcount_ = static_cast<std::int64_t>(rows.rows.size());
        o.rows = std::move(rows);
    }
    // With NOCOUNT on, the outcome carries no count, but rowcount_ was updated all the same.
    if (!nocount_)
        o.count = rowcount_;
    out->push_back(std::move(o));
    return Flow::Next;
}

// A failed statement leaves the transaction open, unless XACT_ABORT is on or SQLite
// itself ended it.
void SqliteSession::afterError() {
    // With XACT_ABORT on, any failed statement ends the whole transaction.
    if (trancount_ > 0 && xactAbort_)
        endTransaction(false);
    // SQLite may roll its transaction back by itself on some errors; when the connection is back
    // in autocommit although a transaction was open, the T-SQL transaction is over too, so its
    // state is cleared.
    if (sqliteOpen_ && sqlite3_get_autocommit(db_)) {
        sqliteOpen_ = false;
        trancount_ = 0;
        transactionName_.clear();
        writesInTransaction_ = 0;
    }
}

// Changes only the session's counters; no SQLite statement runs until the first write needs the
// lock.
void SqliteSession::startTransaction(int count, const std::string& name) {
    trancount_ = count;
    transactionName_ = name;
    writesInTransaction_ = 0;
}

// SQL Server's transaction takes locks as its statements run, and a read under READ
// COMMITTED keeps none: SQLite's transaction starts with the first statement that
// writes, so that a transaction that has only read blocks no other writer.
bool SqliteSession::holdWriteLock(ServerError* error) {
    // Called for every write in a transaction; only the first one begins SQLite's transaction.
    if (sqliteOpen_)
        return true;
    if (!beginSqlite(error))
        return false;
    sqliteOpen_ = true;
    // Savepoints queued before the first write are made in their original order right after BEGIN,
    // so a later ROLLBACK TRANSACTION name finds them.
    for (const std::string& name : pendingSavepoints_) {
        if (!sqliteExec(("SAVEPOINT " + quoteIdentifier(name)).c_str(), error))
            return false;
    }
    pendingSavepoints_.clear();
    return true;
}

// Commits when asked and SQLite has a transaction open, and rolls back whatever is still open.
// Whatever the outcome, the session's transaction state is cleared, so trancount_ is 0 afterwards
// even when the commit failed.
bool SqliteSession::endTransaction(bool commit, ServerError* error) {
    bool ok = true;
    // Before the first write there is no SQLite transaction, so ending a transaction that has only
    // read touches SQLite not at all.
    if (sqliteOpen_ && !sqlite3_get_autocommit(db_)) {
        if (commit && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            if (error)
                *error = mapError(sqlite3_errcode(db_), sqlite3_errmsg(db_), {});
            ok = false;
        }
        // Reached after a rollback request or a failed COMMIT that left the transaction open (for
        // example a busy lock); the rollback leaves nothing half-open.
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqliteOpen_ = false;
    pendingSavepoints_.clear();
    trancount_ = 0;
    transactionName_.clear();
    writesInTransaction_ = 0;
    return ok;
}

// ---- rewriting ----

bool SqliteSession::rewrite(std::size_t b, std::size_t e, std::string* sql, ServerError* error) {
    // Any TOP found at the outer level comes back in limit and is appended as LIMIT at the very
    // end of the statement, e.g. SELECT TOP 5 a FROM t ORDER BY a ends as SELECT a FROM t ORDER BY
    // a LIMIT 5.
    std::string body;
    std::string limit;
    if (!rewriteInto(b, e, &body, &limit, 0, error))
        return false;
    if (!limit.empty())
        body += " LIMIT " + limit;
    // The project's own translation of what both engines share (isnull, "+" before a
    // literal, padded dates).
    const QString adapted = cookhub::SqlDialect::sqlite().adapt(
        QString::fromUtf8(body.data(), static_cast<qsizetype>(body.size())));
    const QByteArray bytes = adapted.toUtf8();
    sql->assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return true;
}

// Counts nesting from the opening parenthesis at open; returns e when the parentheses never
// balance within the range, which callers test for.
std::size_t SqliteSession::matchingParen(std::size_t open, std::size_t e) const {
    int depth = 0;
    for (std::size_t k = open; k < e; ++k) {
        if (tokens_[k].isPunct("("))
            ++depth;
        else if (tokens_[k].isPunct(")") && --depth == 0)
            return k;
    }
    return e;
}

// N'' literals keep their UTF-8 text; plain ones pass through toCodePage under the session's
// collation. A date-shaped text is read in dateFormat_ order and replaced by its normalized form;
// a date out of range fails with 242.
bool SqliteSession::literal(const Token& t, std::string* sql, ServerError* error) {
    std::string content = t.national ? t.value : toCodePage(t.value, behaviour_.latin1Collation);
    std::string normalized;
    switch (readDateLiteral(content, dateFormat_, &normalized)) {
        case DateRead::NotDate:
            break;
        case DateRead::OutOfRange:
            *error = makeError(242, std::string("The conversion of a ") +
                                        (t.national ? "nvarchar" : "varchar") +
                                        " data type to a datetime data type resulted in an "
                                        "out-of-range value.");
            return false;
        case DateRead::Date:
            content = normalized;
            break;
    }
    *sql += quoteLiteral(content);
    return true;
}

bool SqliteSession::variable(const Token& t, std::string* sql, ServerError* error) {
    // Ordinary @names stay as written, so SQLite sees them as named parameters that bind fills;
    // only @@ globals are replaced here.
    const std::string name = t.upper();
    if (!startsWith(name, "@@")) {
        *sql += t.text;
        return true;
    }
    // Only three session settings are reported in @@OPTIONS: IMPLICIT_TRANSACTIONS as 2, NOCOUNT
    // as 512 and XACT_ABORT as 16384, added together.
    std::int64_t options = 0;
    if (implicit_)
        options |= 2;
    if (nocount_)
        options |= 512;
    if (xactAbort_)
        options |= 16384;
    // Each known global becomes a literal or an SQL call, computed when the statement is
    // rewritten; an unknown one fails with 137.
    if (name == "@@TRANCOUNT")
        *sql += std::to_string(trancount_);
    else if (name == "@@ROWCOUNT")
        *sql += std::to_string(rowcount_);
    else if (name == "@@SPID")
        *sql += std::to_string(spid_);
    else if (name == "@@OPTIONS")
        *sql += std::to_string(options);
    else if (name == "@@VERSION")
        *sql += quoteLiteral(kVersion);
    else if (name == "@@ERROR")
        *sql += "0";
    else if (name == "@@IDENTITY")
        *sql += "last_insert_rowid()";
    else if (name == "@@SERVERNAME" || name == "@@SERVICENAME")
        *sql += "'sqlserver-sim'";
    else if (name == "@@LANGUAGE")
        *sql += quoteLiteral(language_);
    else if (name == "@@DATEFIRST")
        *sql += "7";
    else if (name == "@@LOCK_TIMEOUT")
        *sql += std::to_string(lockTimeout_);
    else if (name == "@@MAX_PRECISION")
        *sql += "38";
    else if (name == "@@TEXTSIZE")
        *sql += "2147483647";
    else {
        *error = makeError(137, "Must declare the scalar variable \"" + t.text + "\".", 15, 2);
        return false;
    }
    return true;
}

// CONVERT(type, expr [, style]) and CAST(expr AS type): the SQLite cast that keeps what
// SQL Server's gives (dates stay the stored text, a varchar(n) is cut at n).
bool SqliteSession::castExpression(std::size_t open, std::size_t close, bool convert,
                                   std::string* sql, ServerError* error) {
    // Scans only the top level of the parentheses: commas split CONVERT's arguments and AS splits
    // CAST's. E.g. CONVERT(varchar(10), d, 120) takes varchar(10) as the type, d as the
    // expression, and never reads the style.
    std::size_t typeBegin = 0, typeEnd = 0, exprBegin = 0, exprEnd = 0;
    int depth = 0;
    std::vector<std::size_t> commas;
    std::size_t as = 0;
    for (std::size_t k = open + 1; k < close; ++k) {
        const Token& t = tokens_[k];
        if (t.isPunct("("))
            ++depth;
        else if (t.isPunct(")"))
            --depth;
        else if (depth == 0 && t.isPunct(","))
            commas.push_back(k);
        else if (depth == 0 && t.is("AS"))
            as = k;
    }
    // For CONVERT the type comes first and the expression ends at the second comma if there is
    // one.
    if (convert) {
        if (commas.empty())
            return *error = syntaxError(tokens_[close].text), false;
        typeBegin = open + 1;
        typeEnd = commas[0];
        exprBegin = commas[0] + 1;
        exprEnd = commas.size() > 1 ? commas[1] : close;
    } else {
        if (as == 0)
            return *error = syntaxError(tokens_[close].text), false;
        exprBegin = open + 1;
        exprEnd = as;
        typeBegin = as + 1;
        typeEnd = close;
    }
    // An empty type or an empty expression is a syntax error reported near the closing
    // parenthesis.
    if (typeBegin >= typeEnd || exprBegin >= exprEnd)
        return *error = syntaxError(tokens_[close].text), false;
    std::string expr;
    std::string limit;
    // Depth 1 marks the expression as nested, so a TOP inside it is refused rather than turned
    // into a LIMIT.
    if (!rewriteInto(exprBegin, exprEnd, &expr, &limit, 1, error))
        return false;
    std::string typeText;
    // The type text is rebuilt from its tokens, bracketed names by their content, e.g.
    // [nvarchar](20) gives nvarchar(20).
    for (std::size_t k = typeBegin; k < typeEnd; ++k)
        typeText += tokens_[k].kind == TokenKind::Identifier ? tokens_[k].value : tokens_[k].text;
    const DeclaredType d = parseDeclaredType(typeText.c_str());
    if (!d.known)
        return *error = unsupported("a conversion to " + typeText), false;
    // Each type maps to a SQLite expression; the leading blank keeps the cast apart from the token
    // before it.
    switch (d.type) {
        case Type::Int:
        case Type::BigInt:
        case Type::Bit:
            *sql += " CAST(" + expr + " AS INTEGER)";
            break;
        case Type::Float:
            *sql += " CAST(" + expr + " AS REAL)";
            break;
        // Decimal and money are rounded to the declared scale, e.g. CAST(2.345 AS decimal(10,2))
        // becomes round(CAST(2.345 AS REAL), 2).
        case Type::Decimal:
        case Type::Money:
            *sql += " round(CAST(" + expr + " AS REAL), " + std::to_string(d.scale) + ")";
            break;
        case Type::VarChar:
        case Type::NVarChar: {
            // The cut is in characters: nvarchar(20) has 40 bytes, so 20 characters; varchar(10)
            // keeps 10. Without a length the text is not cut.
            const int chars = d.type == Type::NVarChar ? d.maxBytes / 2 : d.maxBytes;
            if (chars > 0)
                *sql += " substr(CAST(" + expr + " AS TEXT), 1, " + std::to_string(chars) + ")";
            else
                *sql += " CAST(" + expr + " AS TEXT)";
            break;
        }
        // A date-time keeps the expression unchanged, since stored dates are already text in the
        // form clients receive.
        case Type::DateTime:
            *sql += " (" + expr + ")";
            break;
    }
    return true;
}

bool SqliteSession::rewriteInto(std::size_t b, std::size_t e, std::string* sql, std::string* limit,
                                int depth, ServerError* error) {
    // parens counts the parentheses open within this range, so a TOP inside a parenthesised
    // subquery can be detected.
    int parens = 0;
    for (std::size_t k = b; k < e; ++k) {
        const Token& t = tokens_[k];
        const Token* next = k + 1 < e ? &tokens_[k + 1] : nullptr;
        // Each token but the first is preceded by the whitespace it had in the batch, so the
        // rewritten SQL keeps the original layout.
        if (k != b)
            *sql += t.space;
        switch (t.kind) {
            case TokenKind::String:
                if (!literal(t, sql, error))
                    return false;
                continue;
            case TokenKind::Variable:
                if (!variable(t, sql, error))
                    return false;
                continue;
            case TokenKind::Number:
                *sql += t.text;
                continue;
            case TokenKind::Identifier:
                // A dbo schema prefix is dropped, whether bracketed or bare, e.g. [dbo].[t]
                // becomes "t".
                if (equalsNoCase(t.value, "dbo") && next && next->isPunct(".")) {
                    ++k;
                    continue;
                }
                *sql += quoteIdentifier(t.value);
                continue;
            case TokenKind::Punct:
                if (t.isPunct("("))
                    ++parens;
                else if (t.isPunct(")"))
                    --parens;
                *sql += t.text;
                continue;
            case TokenKind::Word:
                break;
        }
        // Words.
        const std::string w = t.upper();
        const bool call = next && next->isPunct("(");
        // The same for a bare dbo word followed by a dot.
        if (w == "DBO" && next && next->isPunct(".")) {
            ++k;
            continue;
        }
        // sys.name and INFORMATION_SCHEMA.name become one quoted name in upper case, e.g.
        // sys.tables becomes "SYS.TABLES", the name the catalog views are looked up under.
        if ((w == "SYS" || w == "INFORMATION_SCHEMA") && next && next->isPunct(".") && k + 2 < e &&
            (tokens_[k + 2].kind == TokenKind::Word ||
             tokens_[k + 2].kind == TokenKind::Identifier)) {
            *sql += quoteIdentifier(w + "." + toUpperAscii(tokens_[k + 2].value));
            k += 2;
            continue;
        }
        // Temporary-table names starting with '#' are quoted, since SQLite does not accept the
        // character in a bare name.
        if (!t.text.empty() && t.text[0] == '#') {
            *sql += quoteIdentifier(t.text);
            continue;
        }
        // The whole CAST or CONVERT call, up to its matching parenthesis, is replaced by
        // castExpression's output.
        if ((w == "CONVERT" || w == "CAST") && call) {
            const std::size_t close = matchingParen(k + 1, e);
            if (close >= e)
                return *error = syntaxError(t.text), false;
            if (!castExpression(k + 1, close, w == "CONVERT", sql, error))
                return false;
            k = close;
            continue;
        }
        if (w == "CURRENT_TIMESTAMP") {
            *sql += "getdate()";
            continue;
        }
        // A table hint list such as WITH (NOLOCK) is dropped up to its closing parenthesis; a WITH
        // followed by something else is copied as it stands.
        if (w == "WITH" && call && k + 2 < e) {
            static const std::set<std::string> hints = {
                "NOLOCK",          "ROWLOCK",        "UPDLOCK",      "READPAST", "HOLDLOCK",
                "TABLOCK",         "TABLOCKX",       "XLOCK",        "PAGLOCK",  "READCOMMITTED",
                "READUNCOMMITTED", "REPEATABLEREAD", "SERIALIZABLE", "NOWAIT"};
            if (hints.count(tokens_[k + 2].upper())) {
                k = matchingParen(k + 1, e);
                continue;
            }
        }
        // TOP is recognised only right after SELECT, DISTINCT or ALL. Since the limit goes at the
        // end of the whole statement, TOP is accepted only at the outer level.
        if (w == "TOP" && k > b &&
            (tokens_[k - 1].is("SELECT") || tokens_[k - 1].is("DISTINCT") ||
             tokens_[k - 1].is("ALL"))) {
            if (depth > 0 || parens > 0)
                return *error = unsupported("TOP inside a subquery"), false;
            std::size_t n = k + 1;
            std::string count;
            // TOP (n) takes the token inside the parentheses and TOP n the token after TOP; n is
            // left just past the count.
            if (n < e && tokens_[n].isPunct("(") && n + 2 < e && tokens_[n + 2].isPunct(")")) {
                count = tokens_[n + 1].text;
                n += 3;
            } else if (n < e) {
                count = tokens_[n].text;
                ++n;
            }
            // The count must be a number or a variable, found one or two tokens back depending on
            // whether parentheses were used.
            if (count.empty() || !(tokens_[n - 1].kind == TokenKind::Number ||
                                   tokens_[n - 1].kind == TokenKind::Variable ||
                                   tokens_[n - 2].kind == TokenKind::Number ||
                                   tokens_[n - 2].kind == TokenKind::Variable))
                return *error = syntaxError("TOP"), false;
            // TOP ... PERCENT and TOP ... WITH TIES are refused, as LIMIT cannot express them.
            if (n < e && (tokens_[n].is("PERCENT") || tokens_[n].is("WITH")))
                return *error = unsupported("TOP ... " + tokens_[n].upper()), false;
            std::string bound;
            // A variable count goes through variable(): an @@ global is replaced by its value,
            // while @n stays a named parameter that bind fills at run time.
            if (count[0] == '@' &&
                !variable(Token{TokenKind::Variable, count, count, {}, false}, &bound, error))
                return false;
            *limit = bound.empty() ? count : bound;
            k = n - 1;
            continue;
        }
        *sql += t.text;
    }
    return true;
}

// ---- SQLite ----

bool SqliteSession::sqliteExec(const char* sql, ServerError* error) {
    // The SQLite error is mapped only when the caller asks for it; a null error pointer ignores
    // the failure.
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        return true;
    if (error)
        *error = mapError(rc, sqlite3_errmsg(db_), {});
    return false;
}

// Returns true when the commit succeeded, and also when the statement had failed, whose own error
// then stands. It returns false only when the commit of a successful statement failed, and error
// then holds the commit's error.
bool SqliteSession::endWrapped(bool succeeded, ServerError* error) {
    if (succeeded && sqliteExec("COMMIT", error))
        return true;
    // Also runs after a failed commit, so the connection never stays inside the wrapper
    // transaction.
    sqliteExec("ROLLBACK", nullptr);
    return !succeeded;
}

bool SqliteSession::beginSqlite(ServerError* error) {
    // IMMEDIATE: a deferred transaction that upgrades fails at once in WAL mode
    // (SQLITE_BUSY_SNAPSHOT) where SQL Server would wait for the lock.
    return sqliteExec("BEGIN IMMEDIATE", error);
}

bool SqliteSession::bind(sqlite3_stmt* st, ServerError* error) {
    // Only named parameters are filled: each name in the SQL is matched case-insensitively against
    // the supplied names with or without '@', so @qty matches a parameter called qty or @qty.
    const int count = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= count; ++i) {
        // A nameless parameter means a bare '?' in the batch, which T-SQL does not have, so it is
        // a syntax error.
        const char* name = sqlite3_bind_parameter_name(st, i);
        if (!name) {
            *error = syntaxError("?");
            return false;
        }
        const Parameter* p = nullptr;
        // A name with no supplied parameter fails with 137, like an undeclared variable.
        if (parameters_)
            for (const Parameter& candidate : *parameters_)
                if (equalsNoCase(candidate.name, name) ||
                    equalsNoCase("@" + candidate.name, name)) {
                    p = &candidate;
                    break;
                }
        // Each SQL parameter must be matched by a supplied one; unused extra parameters are
        // ignored.
        if (!p) {
            *error = makeError(
                137, std::string("Must declare the scalar variable \"") + name + "\".", 15, 2);
            return false;
        }
        const Value& v = p->value;
        int rc = SQLITE_OK;
        if (v.isNull) {
            rc = sqlite3_bind_null(st, i);
        } else {
            switch (v.type) {
                case Type::Int:
                case Type::BigInt:
                case Type::Bit:
                    rc = sqlite3_bind_int64(st, i, v.integer);
                    break;
                case Type::Float:
                    rc = sqlite3_bind_double(st, i, v.real);
                    break;
                case Type::Decimal:
                case Type::Money: {
                    // A decimal's text, when present, wins over its real field, e.g. "12.50" is
                    // bound as 12.5; a text that does not parse fails with 8114.
                    double d = v.real;
                    if (!v.text.empty() && !parseReal(v.text, &d)) {
                        *error = makeError(8114, "Error converting data type nvarchar to numeric.");
                        return false;
                    }
                    rc = sqlite3_bind_double(st, i, d);
                    break;
                }
                case Type::DateTime: {
                    // Stored as the file keeps every date-time: to the second.
                    std::string text = v.text;
                    // A 'T' separator becomes a space, and anything past 19 characters after a '.'
                    // is cut, so a value with a fraction is stored to the second.
                    if (text.size() > 10 && text[10] == 'T')
                        text[10] = ' ';
                    if (text.size() > 19 && text[19] == '.')
                        text.resize(19);
                    rc = sqlite3_bind_text(st, i, text.data(), static_cast<int>(text.size()),
                                           SQLITE_TRANSIENT);
                    break;
                }
                case Type::VarChar:
                case Type::NVarChar:
                    rc = sqlite3_bind_text(st, i, v.text.data(), static_cast<int>(v.text.size()),
                                           SQLITE_TRANSIENT);
                    break;
            }
        }
        if (rc != SQLITE_OK) {
            *error = mapError(rc, sqlite3_errmsg(db_), {});
            return false;
        }
    }
    return true;
}

bool SqliteSession::sqliteRun(const std::string& sql, ResultSet* result, std::int64_t* changes,
                              ServerError* error, const std::string& context) {
    // Prepares one statement, refuses anything after it, binds parameters, steps to the end while
    // collecting cells when rows are wanted, and finally types each column.
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, &tail);
    if (rc != SQLITE_OK) {
        *error = mapError(rc, sqlite3_errmsg(db_), context);
        sqlite3_finalize(st);
        return false;
    }
    // Only one statement per call: anything other than blanks and semicolons after the first one
    // fails as a syntax error quoting up to 30 characters of it.
    if (tail && std::strspn(tail, " \t\r\n;") != std::strlen(tail)) {
        sqlite3_finalize(st);
        *error = syntaxError(std::string(tail).substr(0, 30));
        return false;
    }
    // Blank input or input of only comments prepares to no statement; that counts as success with
    // nothing changed.
    if (!st) {
        if (changes)
            *changes = 0;
        return true;
    }
    // Binding happens after the tail check, so a refused statement never touches the parameters.
    if (!bind(st, error)) {
        sqlite3_finalize(st);
        return false;
    }
    const int columns = sqlite3_column_count(st);
    std::vector<std::vector<Cell>> cells;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // Without a result the rows are still stepped to the end, so a write runs completely.
        if (!result)
            continue;
        std::vector<Cell> row(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            Cell& cell = row[static_cast<std::size_t>(c)];
            cell.storage = sqlite3_column_type(st, c);
            switch (cell.storage) {
                case SQLITE_INTEGER:
                    cell.integer = sqlite3_column_int64(st, c);
                    break;
                case SQLITE_FLOAT:
                    cell.real = sqlite3_column_double(st, c);
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB: {
                    const unsigned char* text = sqlite3_column_text(st, c);
                    const int bytes = sqlite3_column_bytes(st, c);
                    cell.text.assign(text ? reinterpret_cast<const char*>(text) : "",
                                     text ? static_cast<std::size_t>(bytes) : 0);
                    // A blob is kept as its bytes and marked as text from here on, so the typing
                    // functions never meet blob storage.
                    cell.storage = SQLITE_TEXT;
                    break;
                }
                default:
                    break;
            }
        }
        cells.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) {
        *error = mapError(rc, sqlite3_errmsg(db_), context);
        sqlite3_finalize(st);
        return false;
    }
    // sqlite3_changes64 reports the rows changed by the most recent write, which is the one just
    // stepped.
    if (changes)
        *changes = sqlite3_changes64(db_);
    if (result) {
        result->columns.clear();
        result->rows.assign(cells.size(), {});
        for (int c = 0; c < columns; ++c) {
            Column column;
            // A table column keeps its name; an expression keeps only an alias that reads as a
            // name, e.g. SELECT count(*) gives an empty name, but SELECT count(*) AS n gives n.
            const char* name = sqlite3_column_name(st, c);
            const char* origin = sqlite3_column_origin_name(st, c);
            // An expression without an alias has no name in SQL Server.
            column.name = origin || identifierLike(name) ? (name ? name : "") : "";
            if (origin) {
                const char* table = sqlite3_column_table_name(st, c);
                const char* schema = sqlite3_column_database_name(st, c);
                int notNull = 0, primaryKey = 0, autoIncrement = 0;
                // Nullability is only known for columns taken straight from a table: NOT NULL or
                // primary-key columns report non-nullable.
                if (table && sqlite3_table_column_metadata(db_, schema, table, origin, nullptr,
                                                           nullptr, &notNull, &primaryKey,
                                                           &autoIncrement) == SQLITE_OK)
                    column.nullable = !(notNull || primaryKey);
            }
            std::vector<Value> values;
            // Expressions have no declared type, so they, and columns whose values do not fit
            // their declaration, are typed by their values.
            const DeclaredType d = parseDeclaredType(sqlite3_column_decltype(st, c));
            if (!d.known ||
                !typeByDeclaration(d, cells, c, behaviour_.latin1Collation, &column, &values))
                typeByValues(cells, c, &column, &values);
            // Values are moved column by column into the rows, which were created empty above.
            for (std::size_t r = 0; r < cells.size(); ++r)
                result->rows[r].push_back(std::move(values[r]));
            result->columns.push_back(std::move(column));
        }
    }
    sqlite3_finalize(st);
    return true;
}

// Reads the constraint name from the table's CREATE TABLE text; when none is found it answers PK_
// followed by the table name.
std::string SqliteSession::constraintName(const std::string& table) {
    sqlite3_stmt* st = nullptr;
    std::string name;
    if (sqlite3_prepare_v2(db_,
                           "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?1",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char* sql = sqlite3_column_text(st, 0);
            if (sql)
                name = primaryConstraintName(reinterpret_cast<const char*>(sql));
        }
    }
    sqlite3_finalize(st);
    return name.empty() ? "PK_" + table : name;
}

ServerError SqliteSession::mapError(int rc, const std::string& message,
                                    const std::string& context) {
    // Extended result codes are reduced to their primary code, e.g. SQLITE_BUSY_SNAPSHOT counts as
    // SQLITE_BUSY, and any busy or locked state becomes 1222 with state 51.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        return makeError(1222, "Lock request time out period exceeded.", 16, 51);
    // Text after the message prefix, without a leading main. or temp. schema, e.g. "no such table:
    // main.t" gives "t".
    auto after = [&](const char* prefix) {
        std::string rest = message.substr(std::strlen(prefix));
        for (const char* schema : {"main.", "temp."})
            if (startsWith(rest, schema))
                rest.erase(0, std::strlen(schema));
        return rest;
    };
    if (startsWith(message, "no such table: "))
        return makeError(208, "Invalid object name '" + after("no such table: ") + "'.");
    if (startsWith(message, "no such column: ")) {
        // A qualified name keeps only its last part, e.g. "t.qty" gives "qty".
        std::string column = after("no such column: ");
        const std::size_t dot = column.rfind('.');
        if (dot != std::string::npos)
            column.erase(0, dot + 1);
        return makeError(207, "Invalid column name '" + column + "'.");
    }
    if (startsWith(message, "ambiguous column name: "))
        return makeError(209, "Ambiguous column name '" + after("ambiguous column name: ") + "'.");
    if (startsWith(message, "near \"")) {
        const std::size_t close = message.find("\": syntax error");
        if (close != std::string::npos)
            return syntaxError(message.substr(6, close - 6));
    }
    if (message == "incomplete input")
        return makeError(102, "Incorrect syntax near the end of the statement.", 15);
    if (startsWith(message, "UNIQUE constraint failed: ")) {
        // Every unique failure is reported as a primary-key violation, named by constraintName for
        // the table taken from the first "table.column" pair.
        std::string table = after("UNIQUE constraint failed: ");
        // For "t.a, t.b" the table is "t", the text before the first dot.
        table = table.substr(0, table.find('.'));
        return makeError(2627,
                         "Violation of PRIMARY KEY constraint '" + constraintName(table) +
                             "'. Cannot insert duplicate key in object 'dbo." + table + "'.",
                         14);
    }
    if (startsWith(message, "NOT NULL constraint failed: ")) {
        // "t.col" gives table t and column col; the statement's context chooses between UPDATE and
        // INSERT in the message.
        const std::string target = after("NOT NULL constraint failed: ");
        const std::size_t dot = target.find('.');
        const std::string table = target.substr(0, dot);
        const std::string column = dot == std::string::npos ? target : target.substr(dot + 1);
        return makeError(515, "Cannot insert the value NULL into column '" + column + "', table '" +
                                  databaseName_ + ".dbo." + table +
                                  "'; column does not allow nulls. " +
                                  (context == "UPDATE" ? "UPDATE" : "INSERT") + " fails.");
    }
    // SQLite quotes the name in some forms of this message; the quotes are stripped, so the name
    // appears bare in SQL Server's text.
    if ((startsWith(message, "table ") || startsWith(message, "view ")) && message.size() > 15 &&
        message.compare(message.size() - 15, 15, " already exists") == 0) {
        std::string name = message.substr(message.find(' ') + 1);
        name.erase(name.size() - 15);
        if (name.size() > 1 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        return makeError(2714, "There is already an object named '" + name + "' in the database.");
    }
    if (startsWith(message, "index ") && message.size() > 15 &&
        message.compare(message.size() - 15, 15, " already exists") == 0) {
        // The message is "index " (6 characters), the name, then " already exists" (15), e.g.
        // "index ix_a already exists" is 25 characters and gives substr(6, 4) = "ix_a"; context
        // carries the table name.
        std::string name = message.substr(6, message.size() - 21);
        return makeError(1913, "The operation failed because an index or statistics with name '" +
                                   name + "' already exists on table '" + context + "'.");
    }
    if (startsWith(message, "duplicate column name: "))
        return makeError(2705, "Column names in each table must be unique. Column name '" +
                                   after("duplicate column name: ") + "' in table '" + context +
                                   "' is specified more than once.");
    if (startsWith(message, "no such function: "))
        return makeError(
            195,
            "'" + after("no such function: ") + "' is not a recognized built-in function name.", 15,
            10);
    if (startsWith(message, "CHECK constraint failed") ||
        startsWith(message, "FOREIGN KEY constraint failed"))
        return makeError(547, "The statement conflicted with a constraint: " + message + ".");
    // Anything unrecognised becomes error 50000 carrying SQLite's own message.
    return makeError(50000, message);
}

// ---- SET ----

SqliteSession::Flow SqliteSession::runSet(std::size_t b, std::size_t e, std::vector<Outcome>* out) {
    // Reads one or more option words separated by commas, then one value for all of them, e.g. SET
    // NOCOUNT, XACT_ABORT ON gives both options with the value ON.
    std::size_t k = b + 1;
    if (k >= e)
        return fail(syntaxError("SET"), out);
    if (tokens_[k].kind == TokenKind::Variable)
        return fail(unsupported("SET of a variable"), out);
    // The loop stops at the first word not followed by a comma, which leaves k at the start of the
    // value.
    std::vector<std::string> options;
    while (k < e && tokens_[k].kind == TokenKind::Word) {
        options.push_back(tokens_[k].upper());
        ++k;
        if (k < e && tokens_[k].isPunct(","))
            ++k;
        else
            break;
    }
    if (options.empty())
        return fail(syntaxError(tokens_[k].text), out);
    // The value is rebuilt from the remaining tokens joined by single spaces, strings and
    // bracketed names by their content, e.g. SET LANGUAGE 'us_english' gives us_english.
    std::string value;
    for (std::size_t v = k; v < e; ++v)
        value += (v > k ? " " : "") +
                 (tokens_[v].kind == TokenKind::String || tokens_[v].kind == TokenKind::Identifier
                      ? tokens_[v].value
                      : tokens_[v].text);
    const std::string upper = toUpperAscii(value);
    // on and onOff are only meaningful for the switch options; other options read value or upper
    // themselves.
    const bool on = upper == "ON";
    const bool onOff = on || upper == "OFF";
    static const std::set<std::string> ignored = {"TEXTSIZE",
                                                  "QUOTED_IDENTIFIER",
                                                  "ANSI_NULLS",
                                                  "ANSI_PADDING",
                                                  "ANSI_WARNINGS",
                                                  "ANSI_NULL_DFLT_ON",
                                                  "ANSI_NULL_DFLT_OFF",
                                                  "CONCAT_NULL_YIELDS_NULL",
                                                  "ARITHABORT",
                                                  "ARITHIGNORE",
                                                  "NUMERIC_ROUNDABORT",
                                                  "DEADLOCK_PRIORITY",
                                                  "CURSOR_CLOSE_ON_COMMIT",
                                                  "DATEFIRST",
                                                  "NO_BROWSETABLE",
                                                  "STATISTICS",
                                                  "QUERY_GOVERNOR_COST_LIMIT",
                                                  "FORCEPLAN",
                                                  "REMOTE_PROC_TRANSACTIONS",
                                                  "IDENTITY_INSERT",
                                                  "CONTEXT_INFO",
                                                  "MULTI_USER"};
    for (const std::string& option : options) {
        // These four need ON or OFF; ANSI_DEFAULTS only switches implicit transactions, as the
        // inline comment says.
        if (option == "NOCOUNT" || option == "IMPLICIT_TRANSACTIONS" || option == "XACT_ABORT" ||
            option == "ANSI_DEFAULTS") {
            if (!onOff)
                return fail(syntaxError(value.empty() ? option : value), out);
            if (option == "NOCOUNT")
                nocount_ = on;
            else if (option == "XACT_ABORT")
                xactAbort_ = on;
            else
                implicit_ = on;  // ANSI_DEFAULTS includes IMPLICIT_TRANSACTIONS
        } else if (option == "DATEFORMAT") {
            // An unknown order name fails with 2741 and leaves the current order unchanged.
            const auto format = dateFormatFromName(value);
            if (!format)
                return fail(
                    makeError(2741, "SET DATEFORMAT date order '" + value + "' is invalid."), out);
            dateFormat_ = *format;
        } else if (option == "LANGUAGE") {
            // The language is stored for @@LANGUAGE; a few known names also set the date order,
            // and any other name keeps the current one.
            language_ = value;
            if (upper == "US_ENGLISH" || upper == "ENGLISH")
                dateFormat_ = DateFormat::mdy;
            else if (upper == "BRITISH" || upper == "FRANÇAIS" || upper == "DEUTSCH")
                dateFormat_ = DateFormat::dmy;
            else if (value == "简体中文" || upper == "SIMPLIFIED CHINESE")
                dateFormat_ = DateFormat::ymd;
        } else if (option == "LOCK_TIMEOUT") {
            // Blanks are removed first, so SET LOCK_TIMEOUT - 1, tokenized as a minus and a
            // number, still reads as -1.
            std::string digits;
            for (char c : value)
                if (c != ' ')
                    digits += c;
            std::int64_t ms = 0;
            if (!parseInteger(digits, &ms) || ms < -1 || ms > INT32_MAX)
                return fail(syntaxError(value.empty() ? option : value), out);
            lockTimeout_ = static_cast<int>(ms);
            // -1 falls back to kLockWaitMs; 0 makes SQLite fail at once on a held lock, e.g. SET
            // LOCK_TIMEOUT 5000 waits five seconds before error 1222.
            sqlite3_busy_timeout(db_, ms < 0 ? kLockWaitMs : static_cast<int>(ms));
        } else if (option == "TRANSACTION") {
            // SET TRANSACTION ISOLATION LEVEL ...: SQLite's one writer is stricter.
        } else if (option == "ROWCOUNT") {
            // The value must be exactly "0", the only row limit that changes nothing.
            if (value != "0")
                return fail(unsupported("SET ROWCOUNT other than 0"), out);
        } else if (option == "FMTONLY" || option == "NOEXEC" || option == "PARSEONLY") {
            if (on)
                return fail(unsupported("SET " + option + " ON"), out);
        } else if (!ignored.count(option) && !startsWith(option, "SHOWPLAN")) {
            // Options in the ignored set, and all SHOWPLAN options, are accepted without effect;
            // anything else fails with 195.
            return fail(makeError(195, "'" + option + "' is not a recognized SET option.", 15),
                        out);
        }
    }
    // After a successful SET, @@ROWCOUNT is 0 and the outcome carries no count.
    rowcount_ = 0;
    out->push_back(Outcome{});
    return Flow::Next;
}

// ---- transactions ----

SqliteSession::Flow SqliteSession::runTransactionStatement(std::size_t b, std::size_t e,
                                                           std::vector<Outcome>* out) {
    // Grammar: BEGIN [DISTRIBUTED] TRAN[SACTION] [name] [WITH ...], COMMIT or ROLLBACK [TRAN |
    // TRANSACTION | WORK] [name], and SAVE TRAN[SACTION] name.
    const std::string verb = tokens_[b].upper();
    std::size_t k = b + 1;
    if (verb == "BEGIN" && k < e && tokens_[k].is("DISTRIBUTED"))
        ++k;
    // tranWord records whether TRAN or TRANSACTION appeared; WORK is only taken after COMMIT or
    // ROLLBACK.
    bool tranWord = false;
    if (k < e && (tokens_[k].is("TRAN") || tokens_[k].is("TRANSACTION"))) {
        tranWord = true;
        ++k;
    } else if (k < e && tokens_[k].is("WORK") && verb != "BEGIN" && verb != "SAVE") {
        ++k;
    }
    // BEGIN and SAVE require TRAN or TRANSACTION.
    if ((verb == "BEGIN" || verb == "SAVE") && !tranWord)
        return fail(syntaxError(k < e ? tokens_[k].text : verb), out);
    // A name may be a bare word or a bracketed name; a variable as the name is refused.
    std::string name;
    if (k < e && (tokens_[k].kind == TokenKind::Word || tokens_[k].kind == TokenKind::Identifier)) {
        name = tokens_[k].value;
        ++k;
    } else if (k < e && tokens_[k].kind == TokenKind::Variable) {
        return fail(unsupported("a transaction named by a variable"), out);
    }
    // WITH MARK and anything after it is accepted and ignored.
    if (verb == "BEGIN" && k < e && tokens_[k].is("WITH"))
        k = e;  // WITH MARK
    if (k != e)
        return fail(syntaxError(tokens_[k].text), out);
    ServerError error;
    rowcount_ = 0;
    // The outermost BEGIN records its name, and a nested one only raises the count; no SQLite
    // statement runs here.
    if (verb == "BEGIN") {
        if (trancount_ == 0) {
            // Under IMPLICIT_TRANSACTIONS the statement opens the implicit transaction and
            // then its own.
            startTransaction(implicit_ ? 2 : 1, name);
        } else {
            ++trancount_;
        }
    } else if (verb == "COMMIT") {
        if (trancount_ == 0)
            return fail(makeError(3902,
                                  "The COMMIT TRANSACTION request has no corresponding BEGIN "
                                  "TRANSACTION."),
                        out);
        // An inner COMMIT only lowers the count; the last one commits, and a failed commit is
        // reported, with the transaction already rolled back.
        if (trancount_ > 1)
            --trancount_;
        else if (!endTransaction(true, &error))
            return fail(error, out);
    } else if (verb == "ROLLBACK") {
        if (trancount_ == 0)
            return fail(makeError(3903,
                                  "The ROLLBACK TRANSACTION request has no corresponding BEGIN "
                                  "TRANSACTION."),
                        out);
        // A ROLLBACK without a name, or with the outermost transaction's name, ends the whole
        // transaction whatever the nesting; any other name is a savepoint.
        if (name.empty() || equalsNoCase(name, transactionName_)) {
            endTransaction(false);
        } else {
            // The T-SQL savepoint becomes a SQLite ROLLBACK TO, which keeps the savepoint itself
            // for later use.
            const std::string sql = "ROLLBACK TO SAVEPOINT " + quoteIdentifier(name);
            const auto pending =
                std::find_if(pendingSavepoints_.rbegin(), pendingSavepoints_.rend(),
                             [&](const std::string& p) { return equalsNoCase(p, name); });
            // The search runs from the newest queued name back; the savepoints queued after it are
            // discarded and it stays queued.
            if (pending != pendingSavepoints_.rend()) {
                // Made before any write: there is nothing to undo, the savepoint stays.
                pendingSavepoints_.erase(pending.base(), pendingSavepoints_.end());
            } else if (!sqliteOpen_ ||
                       sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
                return fail(makeError(6401, "Cannot roll back " + name +
                                                ". No transaction or savepoint of that name "
                                                "was found."),
                            out);
        }
    } else {  // SAVE
        // SAVE needs a name and an open transaction (628 otherwise).
        if (name.empty())
            return fail(syntaxError(verb), out);
        if (trancount_ == 0)
            return fail(makeError(628,
                                  "Cannot issue SAVE TRANSACTION when there is no active "
                                  "transaction."),
                        out);
        // Before the first write the savepoint is only queued; holdWriteLock creates it once
        // SQLite's transaction begins.
        if (!sqliteOpen_)
            pendingSavepoints_.push_back(name);
        else if (!sqliteExec(("SAVEPOINT " + quoteIdentifier(name)).c_str(), &error))
            return fail(error, out);
    }
    out->push_back(Outcome{});
    return Flow::Next;
}

Outcome SqliteSession::beginTransaction() {
    Outcome o;
    // Under implicit-transaction behaviour, no transaction opens here; the next statement touching
    // a table opens it through implicit_.
    if (behaviour_.implicitTransactions) {
        // As implicit-transaction drivers do: the first statement opens it.
        implicit_ = true;
        return o;
    }
    // Otherwise the call acts like BEGIN TRANSACTION without a name.
    if (trancount_ == 0)
        startTransaction(1, {});
    else
        ++trancount_;
    return o;
}

Outcome SqliteSession::commitTransaction(bool beginNew) {
    Outcome o;
    ServerError error;
    // Commits the whole transaction whatever its nesting count; with no open transaction there is
    // nothing to commit, and only the flags below change.
    if (trancount_ > 0 && !endTransaction(true, &error)) {
        o.error = error;
        return o;
    }
    // beginNew chains a new transaction: it re-arms implicit_ under implicit behaviour, or starts
    // one at count 1 otherwise.
    if (behaviour_.implicitTransactions)
        implicit_ = beginNew;
    else if (beginNew)
        startTransaction(1, {});
    return o;
}

Outcome SqliteSession::rollbackTransaction(bool beginNew) {
    Outcome o;
    // Rolls back whatever is open, with no error even when nothing was; endTransaction clears all
    // transaction state either way.
    endTransaction(false);
    if (behaviour_.implicitTransactions)
        implicit_ = beginNew;
    else if (beginNew)
        startTransaction(1, {});
    return o;
}

// ---- EXEC ----

SqliteSession::Flow SqliteSession::runExec(std::size_t b, std::size_t e, std::size_t nameAt,
                                           std::vector<Outcome>* out) {
    // exec [db.][dbo.]name or db..name: the last part names the procedure.
    std::size_t k = nameAt;
    // Keeps the last name of a dotted chain, so db..name and db.dbo.name both end with name, and k
    // is left after it.
    std::string name;
    while (k < e) {
        const Token& t = tokens_[k];
        if (t.kind == TokenKind::Word || t.kind == TokenKind::Identifier) {
            name = t.value;
            ++k;
            if (k >= e || !tokens_[k].isPunct("."))
                break;
        } else if (t.isPunct(".")) {
            ++k;
        } else {
            break;
        }
    }
    // No name at all is a syntax error near the token where reading stopped.
    if (name.empty())
        return fail(syntaxError(k < e ? tokens_[k].text : tokens_[b].text), out);
    // Only the three sp_datatype_info names are answered, compared case-insensitively; every other
    // procedure fails with 2812.
    const std::string upper = toUpperAscii(name);
    // What ODBC drivers ask on their own (SQLGetTypeInfo).
    if (upper == "SP_DATATYPE_INFO" || upper == "SP_DATATYPE_INFO_90" ||
        upper == "SP_DATATYPE_INFO_100")
        return dataTypeInfo(k, e, out);
    return fail(makeError(2812, "Could not find stored procedure '" + name + "'."), out);
}

// sp_datatype_info [@data_type =] n [, [@ODBCVer =] 3]: the types this server stores, in
// the ODBC 3 layout, the best match of a type first.
SqliteSession::Flow SqliteSession::dataTypeInfo(std::size_t k, std::size_t e,
                                                std::vector<Outcome>* out) {
    // The first number after the name, with an optional minus before it, is the wanted DATA_TYPE;
    // 0 or no number lists every row, e.g. sp_datatype_info -9 lists only the nvarchar row.
    std::int64_t wanted = 0;
    bool negative = false;
    for (; k < e; ++k) {
        const Token& t = tokens_[k];
        if (t.isPunct("-")) {
            negative = true;
        } else if (t.kind == TokenKind::Number) {
            wanted = std::strtoll(t.text.c_str(), nullptr, 10) * (negative ? -1 : 1);
            break;
        } else if (t.isPunct(",")) {
            break;
        }
    }
    // One row of the reply; minScale -1 and a datetimeSub or radix of 0 stand for NULL in the
    // output.
    struct TypeRow {
        const char* name;
        int dataType;
        int size;
        const char* prefix;
        const char* suffix;
        const char* createParams;
        int searchable;
        bool money;
        int minScale;  // -1: NULL
        int maxScale;
        int sqlDataType;
        int datetimeSub;  // 0: NULL
        int radix;        // 0: NULL
    };
    // Rows are in ascending DATA_TYPE order, so rows sharing a code keep the listed order, e.g.
    // decimal before money.
    static const TypeRow types[] = {
        {"nvarchar", -9, 4000, "N'", "'", "max length", 3, false, -1, -1, -9, 0, 0},
        {"bit", -7, 1, nullptr, nullptr, nullptr, 2, false, 0, 0, -7, 0, 0},
        {"bigint", -5, 19, nullptr, nullptr, nullptr, 2, false, 0, 0, -5, 0, 10},
        {"char", 1, 8000, "'", "'", "length", 3, false, -1, -1, 1, 0, 0},
        {"numeric", 2, 38, nullptr, nullptr, "precision,scale", 2, false, 0, 38, 2, 0, 10},
        {"decimal", 3, 38, nullptr, nullptr, "precision,scale", 2, false, 0, 38, 3, 0, 10},
        {"money", 3, 19, "$", nullptr, nullptr, 2, true, 4, 4, 3, 0, 10},
        {"int", 4, 10, nullptr, nullptr, nullptr, 2, false, 0, 0, 4, 0, 10},
        {"float", 6, 53, nullptr, nullptr, nullptr, 2, false, -1, -1, 6, 0, 2},
        {"varchar", 12, 8000, "'", "'", "max length", 3, false, -1, -1, 12, 0, 0},
        {"datetime", 93, 23, "'", "'", nullptr, 3, false, 3, 3, 9, 3, 0},
        {"smalldatetime", 93, 16, "'", "'", nullptr, 3, false, 0, 0, 9, 3, 0},
    };
    ResultSet result;
    // Appends one column description to the reply; each row below must give exactly one value per
    // column, 20 in all.
    auto column = [&](const char* name, Type type, int bytes) {
        Column c;
        c.name = name;
        c.type = type;
        c.maxBytes = bytes;
        result.columns.push_back(c);
    };
    column("TYPE_NAME", Type::NVarChar, 256);
    for (const char* name : {"DATA_TYPE", "COLUMN_SIZE"}) column(name, Type::Int, 0);
    for (const char* name : {"LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS"})
        column(name, Type::VarChar, 32);
    for (const char* name : {"NULLABLE", "CASE_SENSITIVE", "SEARCHABLE", "UNSIGNED_ATTRIBUTE",
                             "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE"})
        column(name, Type::Int, 0);
    column("LOCAL_TYPE_NAME", Type::NVarChar, 256);
    for (const char* name : {"MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE", "SQL_DATETIME_SUB",
                             "NUM_PREC_RADIX", "INTERVAL_PRECISION", "USERTYPE"})
        column(name, Type::Int, 0);
    // A null pointer becomes a NULL varchar, so types with no literal prefix or create parameters
    // report NULL there.
    auto text = [](const char* t) {
        return t ? Value::ofText(t, Type::VarChar) : Value::null(Type::VarChar);
    };
    auto number = [](int v, bool present) {
        return present ? Value::ofInt(v) : Value::null(Type::Int);
    };
    // Filtering compares DATA_TYPE only, so a wanted code that matches nothing returns an empty
    // result set rather than an error.
    for (const TypeRow& t : types) {
        if (wanted != 0 && t.dataType != wanted)
            continue;
        // Values in column order: NULLABLE is always 1 and CASE_SENSITIVE 0, while
        // UNSIGNED_ATTRIBUTE is 0 for types with a radix and NULL otherwise.
        result.rows.push_back({
            Value::ofText(t.name),
            Value::ofInt(t.dataType),
            Value::ofInt(t.size),
            text(t.prefix),
            text(t.suffix),
            text(t.createParams),
            Value::ofInt(1),
            Value::ofInt(0),
            Value::ofInt(t.searchable),
            number(0, t.radix != 0),
            Value::ofInt(t.money ? 1 : 0),
            Value::ofInt(0),
            Value::ofText(t.name),
            number(t.minScale, t.minScale >= 0),
            number(t.maxScale, t.maxScale >= 0),
            Value::ofInt(t.sqlDataType),
            number(t.datetimeSub, t.datetimeSub != 0),
            number(t.radix, t.radix != 0),
            Value::null(Type::Int),
            Value::ofInt(0),
        });
    }
    Outcome o;
    // The row count is reported like a SELECT's, honouring NOCOUNT.
    rowcount_ = static_cast<std::int64_t>(result.rows.size());
    if (!nocount_)
        o.count = rowcount_;
    o.rows = std::move(result);
    out->push_back(std::move(o));
    return Flow::Next;
}

// ---- DDL ----

bool SqliteSession::identifierAt(std::size_t* k, std::size_t e, std::string* name) const {
    // [db.][dbo.]name, brackets or not.
    std::string last;
    // Reads name(.name)* and keeps the last part, e.g. pos.dbo.t gives t; a dot not followed by a
    // name ends the chain, and k is left on it.
    bool any = false;
    while (*k < e &&
           (tokens_[*k].kind == TokenKind::Word || tokens_[*k].kind == TokenKind::Identifier)) {
        last = tokens_[*k].value;
        any = true;
        ++*k;
        // The dot is skipped only when a name follows it; the loop then reads that name.
        if (*k + 1 < e && tokens_[*k].isPunct(".") &&
            (tokens_[*k + 1].kind == TokenKind::Word ||
             tokens_[*k + 1].kind == TokenKind::Identifier))
            ++*k;
        else
            break;
    }
    *name = last;
    return any;
}

bool SqliteSession::columnList(std::size_t open, std::size_t close,
                               std::vector<std::string>* columns, ServerError* error) const {
    // Names and commas only; ASC and DESC are skipped, so the list carries column names alone.
    for (std::size_t k = open + 1; k < close; ++k) {
        const Token& t = tokens_[k];
        if (t.kind == TokenKind::Word || t.kind == TokenKind::Identifier) {
            if (t.is("ASC") || t.is("DESC"))
                continue;
            columns->push_back(t.value);
        } else if (!t.isPunct(",")) {
            *error = syntaxError(t.text);
            return false;
        }
    }
    // An empty list is a syntax error near the closing parenthesis.
    if (columns->empty()) {
        *error = syntaxError(")");
        return false;
    }
    return true;
}

// Quoted names joined by ", ", e.g. {a, b} gives "a", "b"; an empty list gives an empty string.
std::string joinQuoted(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + quoteIdentifier(n);
    return out;
}

// One column of CREATE TABLE or ALTER TABLE ADD, as the SQLite dialect writes it: an
// IDENTITY becomes SQLite's auto-increment key, a case-insensitive collation NOCASE.
bool SqliteSession::columnDefinition(std::size_t b, std::size_t e, std::string* sql, bool* identity,
                                     std::string* name, ServerError* error) {
    // Expects a name, then a type word, then any options; each missing part is a syntax error.
    std::size_t k = b;
    if (k >= e ||
        !(tokens_[k].kind == TokenKind::Word || tokens_[k].kind == TokenKind::Identifier)) {
        *error = syntaxError(k < e ? tokens_[k].text : "(");
        return false;
    }
    *name = tokens_[k++].value;
    if (k >= e ||
        !(tokens_[k].kind == TokenKind::Word || tokens_[k].kind == TokenKind::Identifier)) {
        *error = syntaxError(k < e ? tokens_[k].text : *name);
        return false;
    }
    // A bracketed type name is taken by its content, e.g. [int] gives int.
    std::string type =
        tokens_[k].kind == TokenKind::Identifier ? tokens_[k].value : tokens_[k].text;
    // dbo.typename is not in the product's statements.
    ++k;
    // Length arguments are copied as their token text joined without spaces, e.g. (10, 2) gives
    // (10,2); (max) is dropped, so nvarchar(max) becomes plain nvarchar.
    if (k < e && tokens_[k].isPunct("(")) {
        const std::size_t close = matchingParen(k, e);
        if (close >= e) {
            *error = syntaxError("(");
            return false;
        }
        std::string args;
        for (std::size_t a = k + 1; a < close; ++a) args += tokens_[a].text;
        // The MAX test ignores case, so (MAX) and (max) are both dropped.
        if (!equalsNoCase(args, "max"))
            type += "(" + args + ")";
        k = close + 1;
    }
    std::string collate;
    std::string rest;
    *identity = false;
    while (k < e) {
        const Token& t = tokens_[k];
        // Options are consumed one at a time in any order; an unknown option is refused.
        if (t.is("COLLATE") && k + 1 < e) {
            const std::string c = toUpperAscii(tokens_[k + 1].value);
            // Any collation name containing _CI becomes NOCASE and any other gives no clause; when
            // several appear, the last one wins.
            collate = c.find("_CI") != std::string::npos ? " COLLATE NOCASE" : "";
            k += 2;
        } else if (t.is("IDENTITY")) {
            *identity = true;
            ++k;
            // IDENTITY(seed, increment) has its arguments skipped; SQLite's AUTOINCREMENT numbers
            // the rows instead.
            if (k < e && tokens_[k].isPunct("(")) {
                k = matchingParen(k, e);
                if (k >= e) {
                    *error = syntaxError("IDENTITY");
                    return false;
                }
                ++k;
            }
        } else if (t.is("NOT") && k + 1 < e && tokens_[k + 1].is("NULL")) {
            rest += " NOT NULL";
            k += 2;
        } else if (t.is("NULL")) {
            rest += " NULL";
            ++k;
        } else if (t.is("CONSTRAINT") && k + 1 < e) {
            rest += " CONSTRAINT " + quoteIdentifier(tokens_[k + 1].value);
            k += 2;
        } else if (t.is("PRIMARY") && k + 1 < e && tokens_[k + 1].is("KEY")) {
            rest += " PRIMARY KEY";
            k += 2;
        } else if (t.is("UNIQUE")) {
            rest += " UNIQUE";
            ++k;
        } else if (t.is("CLUSTERED") || t.is("NONCLUSTERED")) {
            ++k;
        } else if (t.is("DEFAULT") && k + 1 < e) {
            // The default runs to a matching parenthesis, or is one token with an optional call
            // after it, e.g. DEFAULT 0 or DEFAULT getdate(); it is rewritten like any expression
            // and then wrapped in parentheses, which SQLite requires for non-literal defaults.
            std::size_t end = k + 1;
            if (tokens_[end].isPunct("(")) {
                end = matchingParen(end, e) + 1;
            } else {
                ++end;
                if (end < e && tokens_[end].isPunct("(")) {  // getdate()
                    end = matchingParen(end, e) + 1;
                }
            }
            // matchingParen returns e when unbalanced, so end becomes e + 1 and the default is a
            // syntax error.
            if (end > e) {
                *error = syntaxError("DEFAULT");
                return false;
            }
            std::string expr;
            std::string limit;
            if (!rewriteInto(k + 1, end, &expr, &limit, 1, error))
                return false;
            rest += " DEFAULT (" + expr + ")";
            k = end;
        } else if (t.is("ON") && k + 1 < e) {
            // ON followed by a filegroup name is skipped.
            k += 2;  // ON [PRIMARY]
        } else {
            *error = unsupported("the column option '" + t.text + "'");
            return false;
        }
    }
    // An identity column must be int, bigint or decimal; it then becomes SQLite's rowid alias, and
    // its collation, NULL and DEFAULT options are dropped, so last_insert_rowid and scope_identity
    // return its value.
    if (*identity) {
        const DeclaredType d = parseDeclaredType(type.c_str());
        // SMALLINT and TINYINT parse as Int, so they pass too.
        if (d.type != Type::Int && d.type != Type::BigInt && d.type != Type::Decimal) {
            *error = makeError(2749, "Identity column '" + *name +
                                         "' must be of data type int, bigint, smallint, "
                                         "tinyint, or decimal or numeric with a scale of 0, "
                                         "and constrained to be nonnullable.");
            return false;
        }
        *sql = quoteIdentifier(*name) + " INTEGER PRIMARY KEY AUTOINCREMENT";
        return true;
    }
    *sql = quoteIdentifier(*name) + " " + type + collate + rest;
    return true;
}

// A table constraint. The key SQL Server clusters becomes UNIQUE when the IDENTITY
// column holds SQLite's key (as the SQLite dialect builds the header table); its name is
// kept, so that object_id finds it.
bool SqliteSession::tableConstraint(std::size_t b, std::size_t e, const std::string& identityColumn,
                                    std::string* sql, ServerError* error) {
    // Accepts only PRIMARY KEY and UNIQUE, with an optional name; FOREIGN KEY, CHECK and anything
    // else are refused here.
    std::size_t k = b;
    std::string name;
    if (tokens_[k].is("CONSTRAINT")) {
        if (k + 1 >= e) {
            *error = syntaxError("CONSTRAINT");
            return false;
        }
        name = tokens_[k + 1].value;
        k += 2;
    }
    if (k >= e) {
        *error = syntaxError(name);
        return false;
    }
    // Both flags are read from the token after the optional name.
    const bool primary = tokens_[k].is("PRIMARY");
    const bool unique = tokens_[k].is("UNIQUE");
    if (!primary && !unique) {
        *error = unsupported("the constraint '" + tokens_[k].text + "'");
        return false;
    }
    // PRIMARY is followed by KEY, so two tokens are skipped; CLUSTERED and NONCLUSTERED are
    // dropped.
    k += primary ? 2 : 1;
    while (k < e && (tokens_[k].is("CLUSTERED") || tokens_[k].is("NONCLUSTERED"))) ++k;
    if (k >= e || !tokens_[k].isPunct("(")) {
        *error = syntaxError(k < e ? tokens_[k].text : "KEY");
        return false;
    }
    // The column list must close within the item; an unbalanced list is a syntax error.
    const std::size_t close = matchingParen(k, e);
    if (close >= e) {
        *error = syntaxError("(");
        return false;
    }
    std::vector<std::string> columns;
    if (!columnList(k, close, &columns, error))
        return false;
    k = close + 1;
    // A trailing ON filegroup pair, or WITH and everything after it, is ignored; any other token
    // is a syntax error.
    while (k < e) {
        if (tokens_[k].is("ON") && k + 1 < e) {
            k += 2;
        } else if (tokens_[k].is("WITH")) {
            k = e;  // WITH FILLFACTOR / index options
        } else {
            *error = syntaxError(tokens_[k].text);
            return false;
        }
    }
    const std::string named = name.empty() ? "" : "CONSTRAINT " + quoteIdentifier(name) + " ";
    if (primary && !identityColumn.empty())
        *sql = named + "UNIQUE /*primary key*/ (" + joinQuoted(columns) + ")";
    else
        *sql = named + (primary ? "PRIMARY KEY (" : "UNIQUE (") + joinQuoted(columns) + ")";
    return true;
}

bool SqliteSession::createTable(std::size_t b, std::size_t e, std::vector<std::string>* sql,
                                std::string* table, ServerError* error) {
    // Reads the name, the parenthesised items and any trailing storage clauses, then emits one
    // CREATE TABLE statement with the columns first and the table constraints after them.
    std::size_t k = b + 2;  // CREATE TABLE
    if (!identifierAt(&k, e, table)) {
        *error = syntaxError(k < e ? tokens_[k].text : "TABLE");
        return false;
    }
    if (k >= e || !tokens_[k].isPunct("(")) {
        *error = syntaxError(k < e ? tokens_[k].text : *table);
        return false;
    }
    const std::size_t close = matchingParen(k, e);
    if (close >= e) {
        *error = syntaxError(*table);
        return false;
    }
    // After the closing parenthesis only ON x and TEXTIMAGE_ON x pairs are accepted and ignored.
    for (std::size_t after = close + 1; after < e;) {
        if ((tokens_[after].is("ON") || tokens_[after].is("TEXTIMAGE_ON")) && after + 1 < e) {
            after += 2;
        } else {
            *error = syntaxError(tokens_[after].text);
            return false;
        }
    }
    // Items split at the commas of the outer parentheses.
    std::vector<std::pair<std::size_t, std::size_t>> items;
    // Only commas at depth 0 split items, so decimal(10,2) and the list in PRIMARY KEY (a, b) stay
    // whole; empty items are skipped.
    std::size_t start = k + 1;
    int depth = 0;
    for (std::size_t i = k + 1; i <= close; ++i) {
        if (i == close || (depth == 0 && tokens_[i].isPunct(","))) {
            if (i > start)
                items.emplace_back(start, i);
            start = i + 1;
        } else if (tokens_[i].isPunct("(")) {
            ++depth;
        } else if (tokens_[i].isPunct(")")) {
            --depth;
        }
    }
    // Constraints are set aside and handled after all columns, since the UNIQUE-or-PRIMARY choice
    // needs the identity column, which may be declared later.
    std::vector<std::string> lines;
    std::string identityColumn;
    std::vector<std::pair<std::size_t, std::size_t>> constraints;
    for (const auto& [ib, ie] : items) {
        const Token& first = tokens_[ib];
        // FOREIGN and CHECK items are also set aside here; tableConstraint then refuses them.
        if (first.is("CONSTRAINT") || first.is("PRIMARY") || first.is("UNIQUE") ||
            first.is("FOREIGN") || first.is("CHECK")) {
            constraints.emplace_back(ib, ie);
            continue;
        }
        std::string line, name;
        bool identity = false;
        if (!columnDefinition(ib, ie, &line, &identity, &name, error))
            return false;
        // A second identity column fails with 2744.
        if (identity) {
            if (!identityColumn.empty()) {
                *error =
                    makeError(2744, "Multiple identity columns specified for table '" + *table +
                                        "'. Only one identity column per table "
                                        "is allowed.");
                return false;
            }
            identityColumn = name;
        }
        lines.push_back("  " + line);
    }
    for (const auto& [cb, ce] : constraints) {
        std::string line;
        if (!tableConstraint(cb, ce, identityColumn, &line, error))
            return false;
        lines.push_back("  " + line);
    }
    // A name beginning with '#' makes a SQLite TEMP table, visible only to this session's
    // connection.
    const bool temp = !table->empty() && (*table)[0] == '#';
    std::string create = temp ? "CREATE TEMP TABLE " : "CREATE TABLE ";
    create += quoteIdentifier(*table) + " (\n";
    for (std::size_t i = 0; i < lines.size(); ++i)
        create += lines[i] + (i + 1 < lines.size() ? ",\n" : "\n");
    create += ")";
    sql->push_back(create);
    return true;
}

bool SqliteSession::createIndex(std::size_t b, std::size_t e, std::vector<std::string>* sql,
                                std::string* table, ServerError* error) {
    // Between CREATE and INDEX only UNIQUE, CLUSTERED and NONCLUSTERED may appear; only UNIQUE
    // changes the result.
    std::size_t k = b + 1;
    bool unique = false;
    while (k < e && !tokens_[k].is("INDEX")) {
        if (tokens_[k].is("UNIQUE"))
            unique = true;
        else if (!tokens_[k].is("CLUSTERED") && !tokens_[k].is("NONCLUSTERED")) {
            *error = syntaxError(tokens_[k].text);
            return false;
        }
        ++k;
    }
    // Steps past INDEX to the index name, which must be followed by ON and then the table.
    ++k;
    std::string index;
    if (!identifierAt(&k, e, &index) || k >= e || !tokens_[k].is("ON")) {
        *error = syntaxError(k < e ? tokens_[k].text : "INDEX");
        return false;
    }
    ++k;
    if (!identifierAt(&k, e, table) || k >= e || !tokens_[k].isPunct("(")) {
        *error = syntaxError(k < e ? tokens_[k].text : "ON");
        return false;
    }
    const std::size_t close = matchingParen(k, e);
    if (close >= e) {
        *error = syntaxError("(");
        return false;
    }
    // Column names are quoted and ASC or DESC kept, e.g. ([a] DESC, b) gives ("a" DESC, "b"); any
    // other token is a syntax error.
    std::string columns;
    for (std::size_t c = k + 1; c < close; ++c) {
        const Token& t = tokens_[c];
        if (t.kind == TokenKind::Identifier)
            columns += quoteIdentifier(t.value);
        else if (t.isPunct(","))
            columns += ", ";
        else if (t.is("ASC") || t.is("DESC"))
            columns += " " + t.upper();
        else if (t.kind == TokenKind::Word)
            columns += quoteIdentifier(t.text);
        else {
            *error = syntaxError(t.text);
            return false;
        }
    }
    // An ON filegroup pair and WITH options after the list are ignored; any other trailing word is
    // refused.
    for (std::size_t after = close + 1; after < e;) {
        if (tokens_[after].is("ON") && after + 1 < e)
            after += 2;
        else if (tokens_[after].is("WITH"))
            after = e;
        else {
            *error = unsupported("the index option '" + tokens_[after].text + "'");
            return false;
        }
    }
    // e.g. CREATE UNIQUE NONCLUSTERED INDEX ix ON dbo.t (a) becomes CREATE UNIQUE INDEX "ix" ON
    // "t" ("a").
    sql->push_back(std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                   quoteIdentifier(index) + " ON " + quoteIdentifier(*table) + " (" + columns +
                   ")");
    return true;
}

bool SqliteSession::alterTable(std::size_t b, std::size_t e, std::vector<std::string>* sql,
                               std::string* table, ServerError* error) {
    // Supports DROP COLUMN and ADD of columns or keys; every other ALTER TABLE form is refused.
    std::size_t k = b + 2;  // ALTER TABLE
    if (!identifierAt(&k, e, table) || k >= e) {
        *error = syntaxError(k < e ? tokens_[k].text : "TABLE");
        return false;
    }
    // DROP COLUMN takes exactly one column name and nothing after it.
    if (tokens_[k].is("DROP") && k + 1 < e && tokens_[k + 1].is("COLUMN")) {
        k += 2;
        std::string column;
        if (!identifierAt(&k, e, &column) || k != e) {
            *error = syntaxError(k < e ? tokens_[k].text : "COLUMN");
            return false;
        }
        sql->push_back("ALTER TABLE " + quoteIdentifier(*table) + " DROP COLUMN " +
                       quoteIdentifier(column));
        return true;
    }
    // Anything but DROP COLUMN or ADD fails, naming the word that followed the table.
    if (!tokens_[k].is("ADD")) {
        *error = unsupported("ALTER TABLE ... " + tokens_[k].upper());
        return false;
    }
    ++k;
    // Items after ADD are split at top-level commas, as CREATE TABLE splits them, but up to the
    // end of the statement.
    std::vector<std::pair<std::size_t, std::size_t>> items;
    std::size_t start = k;
    int depth = 0;
    for (std::size_t i = k; i <= e; ++i) {
        if (i == e || (depth == 0 && tokens_[i].isPunct(","))) {
            if (i > start)
                items.emplace_back(start, i);
            start = i + 1;
        } else if (tokens_[i].isPunct("(")) {
            ++depth;
        } else if (tokens_[i].isPunct(")")) {
            --depth;
        }
    }
    if (items.empty()) {
        *error = syntaxError("ADD");
        return false;
    }
    // A key item succeeds only when it matches the table's existing primary key, then adds
    // nothing; otherwise it fails.
    for (const auto& [ib, ie] : items) {
        if (tokens_[ib].is("CONSTRAINT") || tokens_[ib].is("PRIMARY") || tokens_[ib].is("UNIQUE")) {
            // SQLite cannot add a key to a table; one that the table already has (the
            // SQLite dialect's header table is keyed on OrderId) is there already.
            std::size_t p = ib;
            std::string name;
            if (tokens_[p].is("CONSTRAINT")) {
                name = p + 1 < ie ? tokens_[p + 1].value : "";
                p += 2;
            }
            // Skips to the column list whatever words come before it, such as CLUSTERED.
            const bool primary = p < ie && tokens_[p].is("PRIMARY");
            while (p < ie && !tokens_[p].isPunct("(")) ++p;
            const std::size_t close = p < ie ? matchingParen(p, ie) : ie;
            std::vector<std::string> columns;
            if (p >= ie || close >= ie || !columnList(p, close, &columns, error)) {
                if (error->number == 0)
                    *error = syntaxError(name);
                return false;
            }
            std::vector<std::string> keyed;
            {
                sqlite3_stmt* st = nullptr;
                if (sqlite3_prepare_v2(db_,
                                       "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 "
                                       "ORDER BY pk",
                                       -1, &st, nullptr) == SQLITE_OK) {
                    sqlite3_bind_text(st, 1, table->c_str(), -1, SQLITE_TRANSIENT);
                    while (sqlite3_step(st) == SQLITE_ROW)
                        keyed.emplace_back(
                            reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                }
                sqlite3_finalize(st);
            }
            // Same columns in the same order, compared case-insensitively, e.g. an existing key
            // (a, b) matches ADD PRIMARY KEY (A, B) but not (b, a).
            bool same = keyed.size() == columns.size();
            for (std::size_t i = 0; same && i < keyed.size(); ++i)
                same = equalsNoCase(keyed[i], columns[i]);
            if (same)
                continue;
            // A different primary key on a keyed table fails with 1779; every other mismatch is
            // refused as unsupported.
            if (primary && !keyed.empty()) {
                *error = makeError(
                    1779, "Table '" + *table + "' already has a primary key defined on it.");
                return false;
            }
            *error = unsupported("ALTER TABLE ... ADD CONSTRAINT on an existing table");
            return false;
        }
        // An identity column cannot be added, since the rowid cannot be changed on an existing
        // table.
        std::string line, name;
        bool identity = false;
        if (!columnDefinition(ib, ie, &line, &identity, &name, error))
            return false;
        if (identity) {
            *error = unsupported("ALTER TABLE ... ADD of an IDENTITY column");
            return false;
        }
        // Each added column becomes its own ALTER TABLE statement; runDdl runs them all in one
        // transaction, so either all are added or none.
        sql->push_back("ALTER TABLE " + quoteIdentifier(*table) + " ADD COLUMN " + line);
    }
    return true;
}

SqliteSession::Flow SqliteSession::runDdl(std::size_t b, std::size_t e, std::vector<Outcome>* out) {
    // Builds the SQLite statements for the verb and object, then runs them all in one SQLite
    // transaction: its own when no T-SQL transaction is open, else the T-SQL transaction's.
    // context feeds mapError the table name or DROP.
    const std::string verb = tokens_[b].upper();
    const std::string object = b + 1 < e ? tokens_[b + 1].upper() : std::string();
    std::vector<std::string> sql;
    std::string table;
    ServerError error;
    bool ok = true;
    bool resetSequence = false;
    std::string context;
    // The table name also becomes the context for the 1913 and 2705 messages.
    if (verb == "CREATE" && object == "TABLE") {
        ok = createTable(b, e, &sql, &table, &error);
        context = table;
    } else if (verb == "CREATE" && (object == "INDEX" || object == "UNIQUE" ||
                                    object == "CLUSTERED" || object == "NONCLUSTERED")) {
        ok = createIndex(b, e, &sql, &table, &error);
        context = table;
    } else if (verb == "CREATE" && object == "VIEW") {
        // A view is rewritten as a whole statement, so its SELECT gets the same translation as a
        // query run directly.
        std::string text;
        ok = rewrite(b, e, &text, &error);
        sql.push_back(text);
    } else if (verb == "ALTER" && object == "TABLE") {
        ok = alterTable(b, e, &sql, &table, &error);
        context = table;
    } else if (verb == "DROP" && (object == "TABLE" || object == "VIEW")) {
        // DROP TABLE and DROP VIEW take exactly one name; the statement text is built even on
        // failure, but it never runs.
        std::size_t k = b + 2;
        ok = identifierAt(&k, e, &table) && k == e;
        if (!ok)
            error = syntaxError(k < e ? tokens_[k].text : object);
        sql.push_back("DROP " + object + " " + quoteIdentifier(table));
        context = "DROP";
    } else if (verb == "DROP" && object == "INDEX") {
        // DROP INDEX table.index or DROP INDEX index ON table.
        std::size_t k = b + 2;
        // DROP INDEX t.ix keeps ix, the last part; DROP INDEX ix ON t keeps ix and reads t, which
        // the SQLite statement does not use.
        std::string first;
        ok = identifierAt(&k, e, &first);
        std::string index = first;
        if (ok && k < e && tokens_[k].is("ON")) {
            ++k;
            ok = identifierAt(&k, e, &table);
        }
        ok = ok && k == e;
        if (!ok)
            error = syntaxError(k < e ? tokens_[k].text : object);
        sql.push_back("DROP INDEX " + quoteIdentifier(index));
    } else if (verb == "TRUNCATE" && object == "TABLE") {
        // TRUNCATE becomes a DELETE of every row, and the IDENTITY sequence is reset after it.
        std::size_t k = b + 2;
        ok = identifierAt(&k, e, &table) && k == e;
        if (!ok)
            error = syntaxError(k < e ? tokens_[k].text : object);
        sql.push_back("DELETE FROM " + quoteIdentifier(table));
        resetSequence = true;
    } else {
        return fail(unsupported(verb + " " + object), out);
    }
    if (!ok)
        return fail(error, out);
    // Unlike runData, any DDL statement opens the implicit transaction.
    if (implicit_ && trancount_ == 0)
        startTransaction(1, {});
    // Without a T-SQL transaction the DDL gets a wrapper transaction of its own; inside one,
    // holdWriteLock takes SQLite's write lock on first use.
    const bool wrap = trancount_ == 0;
    if (!(wrap ? beginSqlite(&error) : holdWriteLock(&error)))
        return fail(error, out);
    // Stops at the first failing statement; the transaction is rolled back below, so none of the
    // statements stays applied.
    for (std::size_t i = 0; i < sql.size() && ok; ++i) {
        ok = sqliteRun(sql[i], nullptr, nullptr, &error, context);
        // For DROP, an unknown table or view (208) is reported as 3701 at severity 11, state 5.
        if (!ok && context == "DROP" && error.number == 208)
            error = makeError(3701,
                              "Cannot drop the " +
                                  std::string(object == "VIEW" ? "view" : "table") + " '" + table +
                                  "', because it does not exist or you do not have "
                                  "permission.",
                              11, 5);
    }
    // The sequence table exists only once some AUTOINCREMENT table was created, so its presence is
    // checked before deleting this table's entry.
    if (ok && resetSequence) {
        // TRUNCATE starts the IDENTITY over; the file has the sequence table only once an
        // AUTOINCREMENT table was made.
        ResultSet has;
        ok = sqliteRun("SELECT 1 FROM main.sqlite_master WHERE name = 'sqlite_sequence'", &has,
                       nullptr, &error);
        if (ok && !has.rows.empty())
            ok = sqliteRun("DELETE FROM main.sqlite_sequence WHERE name = " + quoteLiteral(table),
                           nullptr, nullptr, &error);
    }
    // On success the wrapper commits; on failure it rolls back and the DDL error stands.
    if (wrap && !endWrapped(ok, &error))
        return fail(error, out);
    if (!ok) {
        afterError();
        return fail(error, out);
    }
    // DDL leaves @@ROWCOUNT at 0 and returns an outcome without a count.
    rowcount_ = 0;
    out->push_back(Outcome{});
    return Flow::Next;
}

// File name without directories and without its last extension, e.g. /data/pos.db gives pos; both
// slash kinds are separators.
std::string baseName(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // dot > 0 keeps a name that starts with a dot, e.g. ".db" stays ".db".
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    // An empty name falls back to a fixed default, so the session always has a database name.
    return name.empty() ? std::string("cookhub") : name;
}

}  // namespace

std::unique_ptr<Session> Session::open(const std::string& databaseFile, const Behaviour& behaviour,
                                       int spid, std::string* error) {
    // Opened read-write without SQLITE_OPEN_CREATE, so a missing file fails; FULLMUTEX serialises
    // use of the handle across threads.
    sqlite3* db = nullptr;
    // The file must exist: the server serves a POS database, it never makes one.
    const int rc = sqlite3_open_v2(databaseFile.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // When the open fails, SQLite may still have allocated a handle: its message is read from the
    // handle if there is one, and the handle is closed either way.
    if (rc != SQLITE_OK) {
        if (error)
            *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        return nullptr;
    }
    // The session takes ownership of the handle here, so any later failure closes it through the
    // session's destructor.
    auto session = std::make_unique<SqliteSession>(db, behaviour, spid, baseName(databaseFile));
    std::string message;
    // A setup failure destroys the session, closing the connection, and returns null with setUp's
    // message.
    if (!session->setUp(&message)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return session;
}

}  // namespace sqlserver_sim
