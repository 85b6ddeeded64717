// The test server's T-SQL sessions on their own, without TDS: each test builds a POS
// database file from the project's schema in a temporary folder and runs the statements
// the product and ODBC clients send. Writes only inside that folder.
#include "tsql_session.h"

#include "platform/sql_dialect.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace sqlserver_sim {
namespace {

namespace fs = std::filesystem;

// Qt's toStdString yields UTF-8, the encoding the session takes its text in, so the dialect's
// QString statements can be run unchanged.
std::string text(const QString& s) {
    return s.toStdString();
}

// Builds a Parameter by moving the value in. The name is kept exactly as written, so it must match
// the placeholder in the SQL, for example "@P1".
Parameter param(const std::string& name, Value value) {
    return Parameter{name, std::move(value)};
}

// Each test gets its own folder and a database file built from the project's schema. The helpers
// either drive a Session or open a separate raw SQLite connection, so a test can compare what the
// session sees with what has actually been committed to the file.
class TsqlSession : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id plus a counter that rises with each SetUp keeps folder names apart, both
        // within one run and across test processes running at the same time. For example, the
        // second test in process 4242 uses tsql_session_test_4242_2.
        static int counter = 0;
        dir_ = fs::temp_directory_path() / ("tsql_session_test_" + std::to_string(::getpid()) +
                                            "_" + std::to_string(++counter));
        fs::create_directories(dir_);
        file_ = (dir_ / "pos.db").string();
        // POS_SCHEMA_FILE must name a readable schema file. When it does not, the fatal assertion
        // ends SetUp, and gtest then skips the test body.
        const fs::path schema = fs::path(POS_SCHEMA_FILE);
        std::ifstream in(schema);
        ASSERT_TRUE(in) << schema;
        std::stringstream sql;
        sql << in.rdbuf();
        // sqlite3_exec runs every semicolon-separated statement of the schema text in one call.
        fileExec(sql.str());
    }

    void TearDown() override {
        // The error_code overload of remove_all does not throw. A folder that cannot be deleted is
        // left behind rather than failing the test.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // EXPECT is used rather than ASSERT because a fatal assertion only compiles in a void
    // function. On failure, the engine's text is recorded and the null pointer is returned to the
    // caller.
    std::unique_ptr<Session> open(const Behaviour& b = {}, int spid = 51) {
        std::string error;
        auto s = Session::open(file_, b, spid, &error);
        EXPECT_TRUE(s) << error;
        return s;
    }

    // Runs a batch that must not fail.
    static std::vector<Outcome> ok(Session& s, const std::string& sql,
                                   const std::vector<Parameter>& params = {}) {
        // Every outcome is checked, not only the last one. The streamed o.error->number is
        // evaluated only when the expectation fails, which happens only when error is set.
        auto out = s.execute(sql, params);
        for (const Outcome& o : out)
            EXPECT_FALSE(o.error) << sql << "\n -> " << o.error->number << " " << o.error->message;
        return out;
    }

    // The error a batch ends with; 0 when none.
    static ServerError error(Session& s, const std::string& sql,
                             const std::vector<Parameter>& params = {}) {
        const auto out = s.execute(sql, params);
        // The batch stops at its first error, so any error is in the last outcome. An empty
        // result, or a last outcome with no error, yields a default ServerError whose number is 0,
        // which the step tables read as "no error".
        return !out.empty() && out.back().error ? *out.back().error : ServerError{};
    }

    // Integer kinds are rendered from `integer`, and Float through a stream's default formatting,
    // so 1.5 prints as "1.5". Every other type, including DateTime, Decimal and Money, is rendered
    // from `text`.
    static std::string show(const Value& v) {
        if (v.isNull)
            return "<null>";
        switch (v.type) {
            case Type::Int:
            case Type::BigInt:
            case Type::Bit:
                return std::to_string(v.integer);
            case Type::Float: {
                std::ostringstream f;
                f << v.real;
                return f.str();
            }
            default:
                return v.text;
        }
    }

    // The first value of the first result of a batch, as text.
    static std::string scalar(Session& s, const std::string& sql,
                              const std::vector<Parameter>& params = {}) {
        // Takes the first outcome that has a row set, so leading SET or DML statements in the
        // batch are skipped. The result is "<no row>" for an empty set and "<no result>" when no
        // statement returned rows. Going through ok() means an error also fails the test.
        for (const Outcome& o : ok(s, sql, params))
            if (o.rows)
                return o.rows->rows.empty() ? "<no row>" : show(o.rows->rows[0][0]);
        return "<no result>";
    }

    // A value as another connection to the file sees it (committed data only).
    std::string fileScalar(const std::string& sql) {
        // A fresh connection per call sees only committed data. The 5000 ms busy timeout makes it
        // wait out a writer's lock instead of failing at once.
        sqlite3* db = nullptr;
        sqlite3_open(file_.c_str(), &db);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* st = nullptr;
        // "<error>" remains when the step ends with anything other than a row or done. A failed
        // prepare returns SQLite's own message instead.
        std::string out = "<error>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_ROW)
                out = sqlite3_column_type(st, 0) == SQLITE_NULL
                          ? "<null>"
                          : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            else if (rc == SQLITE_DONE)
                out = "<no row>";
        } else {
            out = sqlite3_errmsg(db);
        }
        // Finalizing a null statement is a no-op in SQLite, so this line also runs when prepare
        // failed.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    // Writes through its own connection, outside any session. The error text is allocated by
    // SQLite and released with sqlite3_free, which also accepts null.
    void fileExec(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 5000);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
    }

    // The queue schema as the product's SQL Server dialect makes and upgrades it.
    static std::vector<std::string> sqlServerSchema() {
        // The order matters. The two tables are created first, then the guarded column additions,
        // the key upgrade, the indexes and the display tables. Each element is one batch, executed
        // separately by callers.
        const cookhub::SqlDialect& d = cookhub::SqlDialect::sqlServer();
        std::vector<std::string> sql{text(d.createPrintDishTable()),
                                     text(d.createPrintDishChildTable())};
        // Each ALTER is wrapped in "if not exists (column query)", so a second run over an
        // existing column does nothing instead of failing. The twice-run test depends on this.
        for (const char* column : {"PrintName2", "PrintName3"})
            sql.push_back("if not exists (" +
                          text(d.columnExistsQuery(QStringLiteral("Pos_u_PrintDish"),
                                                   QString::fromLatin1(column))) +
                          ") " +
                          text(d.addColumnStatement(QStringLiteral("Pos_u_PrintDish"),
                                                    QString::fromLatin1(column),
                                                    QStringLiteral("varchar(255)"))));
        sql.push_back(text(d.primaryKeyUpgrade()));
        for (const QString& s : d.queueIndexes()) sql.push_back(text(s));
        for (const QString& s : d.displayTables()) sql.push_back(text(s));
        return sql;
    }

    fs::path dir_;
    std::string file_;
};

TEST_F(TsqlSession, DialectSchemaRunsTwiceAndMakesWorkingTables) {
    auto s = open();
    // The second round proves every batch in the list is guarded against objects the first round
    // made.
    for (int round = 0; round < 2; ++round)
        for (const std::string& sql : sqlServerSchema()) ok(*s, sql);

    // The IDENTITY columns count up; the clustered key still refuses a duplicate.
    ok(*s, "insert into Pos_u_PrintDish (PrintId, Title, PrintName2) values ('A', N'厨打', 'x')");
    ok(*s, "insert into Pos_u_PrintDish (PrintId, Title) values ('B', N'厨打')");
    // 'B' is the second row in a freshly made table, so its counting column is 2.
    EXPECT_EQ(scalar(*s, "select OrderId from Pos_u_PrintDish where PrintId = 'B'"), "2");
    ok(*s, "insert into Pos_u_PrintDishChild (ParentId, DishName) values ('A', N'鱼')");
    ok(*s, "insert into Pos_u_PrintDishChild (ParentId, DishName) values ('A', N'虾')");
    // In the child table the counting column is PrintId, so two inserts bring its maximum to 2.
    EXPECT_EQ(scalar(*s, "select max(PrintId) from Pos_u_PrintDishChild"), "2");
    // 'a' differs from the existing 'A' only in case. The duplicate-key refusal shows the key
    // compares case-insensitively.
    const ServerError dup = error(*s, "insert into Pos_u_PrintDish (PrintId) values ('a')");
    EXPECT_EQ(dup.number, 2627);
    // The message must quote both the constraint name and the schema-qualified table name.
    EXPECT_NE(dup.message.find("'PK_Pos_u_Print'"), std::string::npos) << dup.message;
    EXPECT_NE(dup.message.find("'dbo.Pos_u_PrintDish'"), std::string::npos) << dup.message;

    // What the guards look for is there.
    EXPECT_NE(scalar(*s, "select object_id(N'[PK_Pos_u_Print]')"), "<null>");
    // Exactly one sysindexes row shows that the index exists once, even though its creation ran in
    // both rounds.
    EXPECT_EQ(scalar(*s,
                     "select count(*) from sysindexes where name = "
                     "'IX_Pos_u_PrintDish_BillNo' and id = object_id(N'[Pos_u_PrintDish]')"),
              "1");
    // A varchar column added by the guarded ALTER reports the default Chinese collation. The
    // date-time column below has no collation, so it reads NULL.
    EXPECT_EQ(scalar(*s,
                     "select COLLATION_NAME from INFORMATION_SCHEMA.COLUMNS where "
                     "TABLE_NAME = 'Pos_u_PrintDish' and COLUMN_NAME = 'PrintName3'"),
              "Chinese_PRC_CI_AS");
    EXPECT_EQ(scalar(*s,
                     "select COLLATION_NAME from INFORMATION_SCHEMA.COLUMNS where "
                     "TABLE_NAME = 'Pos_u_PrintDish' and COLUMN_NAME = 'dTime'"),
              "<null>");
}

// Here the SQLite dialect builds the tables straight in the file before any session opens. The SQL
// Server list must then upgrade them without an error.
TEST_F(TsqlSession, DialectSchemaRunsOnTablesTheSqliteDialectMade) {
    // The project's SQLite path and the server share the file.
    const cookhub::SqlDialect& lite = cookhub::SqlDialect::sqlite();
    // The two CREATE statements are joined with ";" so one exec runs both.
    fileExec(text(lite.createPrintDishTable()) + ";" + text(lite.createPrintDishChildTable()));
    for (const QString& sql : lite.queueIndexes()) fileExec(text(sql));
    auto s = open();
    for (const std::string& sql : sqlServerSchema()) ok(*s, sql);
    ok(*s, "insert into Pos_u_PrintDish (PrintId) values ('A')");
    // PrintName3 exists only because the upgrade added it, and the new row leaves it NULL.
    EXPECT_EQ(scalar(*s, "select PrintName3 from Pos_u_PrintDish"), "<null>");
    // A key the table does not have cannot be added.
    EXPECT_EQ(
        error(*s, "alter table Pos_u_PrintDish add CONSTRAINT PK_x PRIMARY KEY (BillNo)").number,
        1779);
}

TEST_F(TsqlSession, TransactionsCountAsSqlServerCounts) {
    auto s = open();
    // Each step runs one batch, then checks its error number (0 for none), the session's counter,
    // and @@TRANCOUNT as SQL sees it. The two counts must agree.
    struct Step {
        const char* sql;
        int error;
        int trancount;
    };
    // Trace: with nothing open, COMMIT gives 3902, ROLLBACK 3903 and SAVE 628, and the count stays
    // 0. BEGIN raises it to 1. Rolling back to sp undoes '2' but keeps the count. An unknown
    // savepoint gives 6401 and keeps the transaction. Nested BEGIN makes 2, COMMIT makes 1, and
    // the conditional COMMIT commits '1'. The last batch opens two levels, and ROLLBACK WORK drops
    // both and discards '3'.
    const Step steps[] = {
        {"COMMIT", 3902, 0},
        {"ROLLBACK", 3903, 0},
        {"SAVE TRANSACTION sp", 628, 0},
        {"BEGIN TRAN outer_t", 0, 1},
        {"insert into pos_sys_operator values ('1', 'kept')", 0, 1},
        {"SAVE TRAN sp", 0, 1},
        {"insert into pos_sys_operator values ('2', 'undone')", 0, 1},
        {"ROLLBACK TRANSACTION sp", 0, 1},
        {"ROLLBACK TRAN nosuch", 6401, 1},
        {"BEGIN TRANSACTION", 0, 2},
        {"COMMIT TRAN", 0, 1},
        {"IF @@TRANCOUNT > 0 COMMIT TRAN", 0, 0},
        {"BEGIN TRAN; insert into pos_sys_operator values ('3', 'gone'); BEGIN TRAN", 0, 2},
        {"ROLLBACK WORK", 0, 0},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(error(*s, step.sql).number, step.error) << step.sql;
        EXPECT_EQ(s->transactionCount(), step.trancount) << step.sql;
        EXPECT_EQ(scalar(*s, "select @@TRANCOUNT"), std::to_string(step.trancount)) << step.sql;
    }
    // Only '1' was committed: the savepoint rollback undid '2', and the full rollback undid '3'.
    EXPECT_EQ(fileScalar("select group_concat(vch_operid) from pos_sys_operator"), "1");

    // The manager requests of the protocol: begin, commit with a new one, roll back.
    EXPECT_FALSE(s->beginTransaction().error);
    ok(*s, "insert into pos_sys_operator values ('4', 'x')");
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "1");
    EXPECT_FALSE(s->commitTransaction(true).error);
    EXPECT_EQ(s->transactionCount(), 1);
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "2");
    ok(*s, "insert into pos_sys_operator values ('5', 'x')");
    EXPECT_FALSE(s->rollbackTransaction(false).error);
    EXPECT_EQ(s->transactionCount(), 0);
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "2");

    // An error keeps the transaction; under XACT_ABORT it ends it; closing rolls back.
    ok(*s, "begin tran insert into pos_sys_operator values ('6', 'x')");
    // Without XACT_ABORT the duplicate-key error fails only the statement, and the transaction
    // holding '6' stays open at 1.
    EXPECT_EQ(error(*s, "insert into pos_sys_operator values ('6', 'again')").number, 2627);
    EXPECT_EQ(s->transactionCount(), 1);
    ok(*s, "set xact_abort on");
    // The same error under XACT_ABORT rolls back the whole transaction, '6' included.
    EXPECT_EQ(error(*s, "insert into pos_sys_operator values ('6', 'again')").number, 2627);
    EXPECT_EQ(s->transactionCount(), 0);
    ok(*s, "set xact_abort off begin tran insert into pos_sys_operator values ('7', 'x')");
    // Destroying the session rolls back the open transaction with '7', so the file still holds
    // only '1' and '4'.
    s.reset();
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "2");
}

TEST_F(TsqlSession, ImplicitTransactionsOpenOnTheFirstDataStatement) {
    Behaviour b;
    b.implicitTransactions = true;
    auto s = open(b);
    // In implicit mode the begin request opens nothing. The mode itself shows as bit 2 of
    // @@OPTIONS.
    EXPECT_FALSE(s->beginTransaction().error);
    EXPECT_EQ(s->transactionCount(), 0);
    EXPECT_EQ(scalar(*s, "select @@OPTIONS & 2"), "2");
    // A SELECT without a table does not open a transaction. The INSERT below does, and its row
    // stays invisible to the file until commit.
    EXPECT_EQ(scalar(*s, "select 'test'"), "test");
    EXPECT_EQ(s->transactionCount(), 0);
    ok(*s, "insert into pos_sys_operator values ('1', 'x')");
    EXPECT_EQ(s->transactionCount(), 1);
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "0");
    // commitTransaction(true) leaves the count at 0 here. The next data statement, the SELECT from
    // a table, is what opens the next transaction.
    EXPECT_FALSE(s->commitTransaction(true).error);
    EXPECT_EQ(s->transactionCount(), 0);
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "1");
    ok(*s, "select * from pos_sys_operator");
    EXPECT_EQ(s->transactionCount(), 1);
    EXPECT_FALSE(s->commitTransaction(false).error);
    // After commitTransaction(false) the session reports the implicit option as off, so the later
    // begin request does open a transaction.
    EXPECT_EQ(scalar(*s, "select @@OPTIONS & 2"), "0");

    // A transaction that has only read holds no lock a writer waits for.
    EXPECT_FALSE(s->beginTransaction().error);
    ok(*s, "select * from pos_sys_operator");
    EXPECT_EQ(s->transactionCount(), 1);
    auto writer = open();
    // The writer's 100 ms lock timeout would raise 1222 if the reading transaction held a lock. It
    // succeeds, and the reader then counts the new row.
    ok(*writer, "SET LOCK_TIMEOUT 100 insert into pos_sys_operator values ('2', 'x')");
    EXPECT_EQ(scalar(*s, "select count(*) from pos_sys_operator"), "2");
    EXPECT_FALSE(s->rollbackTransaction(false).error);

    // BEGIN TRAN under IMPLICIT_TRANSACTIONS at @@TRANCOUNT 0 counts two.
    auto plain = open();
    ok(*plain, "SET IMPLICIT_TRANSACTIONS ON");
    // BEGIN TRAN at count 0 with IMPLICIT_TRANSACTIONS on counts the implicit transaction plus the
    // explicit one, giving 2. It takes two COMMITs to return to 0.
    ok(*plain, "BEGIN TRAN");
    EXPECT_EQ(plain->transactionCount(), 2);
    ok(*plain, "COMMIT");
    EXPECT_EQ(plain->transactionCount(), 1);
    ok(*plain, "COMMIT SET IMPLICIT_TRANSACTIONS OFF");
    EXPECT_EQ(plain->transactionCount(), 0);
    // With the option off again, the DELETE autocommits and leaves no transaction open.
    ok(*plain, "delete from pos_sys_operator");
    EXPECT_EQ(plain->transactionCount(), 0);
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "0");
    // A statement's error under XACT_ABORT ends the transaction, the date's too.
    ok(*plain, "SET XACT_ABORT ON BEGIN TRAN insert into pos_sys_operator values ('9', 'x')");
    // A month field of 13 is out of range, giving 242. Under XACT_ABORT this ends the transaction,
    // and '9' is discarded with it.
    EXPECT_EQ(
        error(*plain, "select * from pos_u_day_sumup where dt_end > '2026-13-01 00:00:00'").number,
        242);
    EXPECT_EQ(plain->transactionCount(), 0);
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "0");
}

TEST_F(TsqlSession, CountsFollowNocountAndRowcountDoesNot) {
    fileExec("insert into pos_sys_operator values ('1','a'),('2','b'),('3','c')");
    // Each case opens a new session, so NOCOUNT comes only from Behaviour. The file keeps the
    // earlier cases' changes.
    struct Case {
        bool nocount;
        const char* sql;
        std::optional<std::int64_t> count;
        std::int64_t rowcount;
    };
    // Three rows are seeded. The UPDATE excluding '1' changes 2. SET reports no count and resets
    // @@ROWCOUNT to 0. Under NOCOUNT the DONE count is empty, but @@ROWCOUNT still holds 3 and 1.
    // A DELETE matching nothing reports 0, not an empty count.
    const Case cases[] = {
        {false, "select * from pos_sys_operator", 3, 3},
        {false, "update pos_sys_operator set vch_operator = 'z' where vch_operid <> '1'", 2, 2},
        {false, "SET TEXTSIZE 2147483647", std::nullopt, 0},
        {true, "update pos_sys_operator set vch_operator = 'y'", std::nullopt, 3},
        {true, "select * from pos_sys_operator where vch_operid = '1'", std::nullopt, 1},
        {false, "delete from pos_sys_operator where vch_operid = '9'", 0, 0},
    };
    for (const Case& c : cases) {
        Behaviour b;
        b.nocount = c.nocount;
        auto s = open(b);
        const auto out = ok(*s, c.sql);
        ASSERT_EQ(out.size(), 1u) << c.sql;
        EXPECT_EQ(out[0].count, c.count) << c.sql;
        EXPECT_EQ(scalar(*s, "select @@ROWCOUNT"), std::to_string(c.rowcount)) << c.sql;
    }
    auto s = open();
    // Four statements give four outcomes. out[1] is SELECT 1 under NOCOUNT ON, so it has no count.
    // out[3] runs after NOCOUNT OFF, so it counts its one row.
    const auto out = ok(*s, "SET NOCOUNT ON select 1 as a SET NOCOUNT OFF select 2 as b");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_FALSE(out[1].count);
    EXPECT_EQ(out[3].count, 1);
}

TEST_F(TsqlSession, DateLiteralsFollowTheSessionDateFormat) {
    Behaviour b;
    b.dayFirst = true;
    auto s = open(b);
    EXPECT_EQ(scalar(*s, "select date_format from sys.dm_exec_sessions where session_id = @@SPID"),
              "dmy");
    // Under dmy the second field, 12, is the day and the third, 13, is the month, so the literal
    // is out of range.
    const ServerError bad =
        error(*s, "insert into pos_u_day_sumup (dt_begin) values ('2026-12-13 10:00:00')");
    EXPECT_EQ(bad.number, 242);
    EXPECT_EQ(bad.severity, 16);
    EXPECT_EQ(bad.state, 1);
    EXPECT_EQ(bad.message,
              "The conversion of a varchar data type to a datetime data type resulted in an "
              "out-of-range value.");
    struct Case {
        const char* literal;
        const char* stored;
    };
    // Under dmy the hyphenated forms swap their middle fields, even with leading spaces, with
    // milliseconds, or with minutes only (which get ":00"). The form with T and the unseparated
    // form are always read year-month-day, and a date-only literal is stored without a time.
    const Case cases[] = {
        {"'2026-03-04 10:00:00'", "2026-04-03 10:00:00"},
        {"'  2026-03-04 10:00:00'", "2026-04-03 10:00:00"},
        {"'2026-03-04 10:00:00.000'", "2026-04-03 10:00:00"},
        {"'2026-03-04T10:00:00'", "2026-03-04 10:00:00"},
        {"'20260304 10:00:00'", "2026-03-04 10:00:00"},
        {"'2026-03-04'", "2026-03-04"},
        {"'2026-03-04 10:00'", "2026-04-03 10:00:00"},
    };
    for (const Case& c : cases) {
        ok(*s, std::string("insert into pos_u_day_sumup (dt_begin) values (") + c.literal + ")");
        // int_id rises with each insert, so ordering it descending picks the row just written.
        EXPECT_EQ(fileScalar("select dt_begin from pos_u_day_sumup order by int_id desc limit 1"),
                  c.stored)
            << c.literal;
    }
    // A bound date-time is never read by the DATEFORMAT.
    Value when = Value::ofText("2026-03-04 10:00:00", Type::DateTime);
    ok(*s, "insert into pos_u_day_sumup (dt_begin) values (@P1)", {param("@P1", when)});
    EXPECT_EQ(fileScalar("select dt_begin from pos_u_day_sumup order by int_id desc limit 1"),
              "2026-03-04 10:00:00");
    // Comparisons read the literal the same way.
    EXPECT_EQ(scalar(*s,
                     "select count(*) from pos_u_day_sumup where dt_begin = "
                     "'2026-03-04 10:00:00'"),
              "4");

    // Read as dmy, the literal's month field is 10, so all eight rows fall earlier. Under ymd
    // below, the month is 03 and day 10, so only the four rows stored with month 03 fall earlier.
    EXPECT_EQ(scalar(*s,
                     "select count(*) from pos_u_day_sumup where dt_begin < "
                     "'2026-03-10 00:00:00'"),
              "8");
    ok(*s, "SET DATEFORMAT ymd");
    EXPECT_EQ(scalar(*s, "select date_format from sys.dm_exec_sessions"), "ymd");
    EXPECT_EQ(scalar(*s,
                     "select count(*) from pos_u_day_sumup where dt_begin < "
                     "'2026-03-10 00:00:00'"),
              "4");
    // SET LANGUAGE resets the session's date format to mdy. An unknown DATEFORMAT value is refused
    // with 2741.
    ok(*s, "SET LANGUAGE us_english");
    EXPECT_EQ(scalar(*s, "select date_format from sys.dm_exec_sessions"), "mdy");
    EXPECT_EQ(error(*s, "SET DATEFORMAT xyz").number, 2741);
    auto usual = open();
    EXPECT_EQ(scalar(*usual, "select date_format from sys.dm_exec_sessions"), "mdy");
    // A session without dayFirst starts in mdy, and day 30 of month 02 fails with 242.
    EXPECT_EQ(error(*usual, "select * from pos_u_day_sumup where dt_begin > '2026-02-30 10:00:00'")
                  .number,
              242);
}

TEST_F(TsqlSession, NonUnicodeLiteralsKeepWhatTheCodePageHas) {
    const std::string mixed = "中文é€😀";
    struct Case {
        bool latin1;
        const char* literalKept;
        const char* collation;
    };
    const Case cases[] = {
        {false, "中文é€?", "Chinese_PRC_CI_AS"},
        {true, "??é??", "SQL_Latin1_General_CP1_CI_AS"},
    };
    // Each Behaviour gets a new session on the same file, so the rows are deleted first.
    for (const Case& c : cases) {
        Behaviour b;
        b.latin1Collation = c.latin1;
        auto s = open(b);
        ok(*s, "delete from pos_sys_parameter");
        ok(*s, "insert into pos_sys_parameter values ('plain', '" + mixed + "', null)");
        ok(*s, "insert into pos_sys_parameter values ('national', N'" + mixed + "', null)");
        ok(*s, "insert into pos_sys_parameter values ('bound', @P1, null)",
           {param("@P1", Value::ofText(mixed, Type::VarChar))});
        // In a plain '' literal, each character the database's code page lacks is stored as one
        // '?', as the expected strings show. N'' literals and the bound VarChar keep every
        // character.
        EXPECT_EQ(scalar(*s,
                         "select vch_value from pos_sys_parameter where vch_parameter = "
                         "'plain'"),
                  c.literalKept);
        for (const char* kept : {"national", "bound"})
            EXPECT_EQ(scalar(*s, std::string("select vch_value from pos_sys_parameter where "
                                             "vch_parameter = '") +
                                     kept + "'"),
                      mixed);
        EXPECT_EQ(scalar(*s, "select databasepropertyex(db_name(), 'Collation')"), c.collation);
    }
}

// Autocommit writes outside a transaction are not counted. Inside it, the INSERT is write 1 and
// the UPDATE is write 2, which becomes the victim.
TEST_F(TsqlSession, DeadlockVictimLosesTheWholeTransaction) {
    Behaviour b;
    b.deadlockAfter = 2;
    auto s = open(b, 57);
    ok(*s, "insert into pos_sys_operator values ('0', 'autocommit')");
    ok(*s, "insert into pos_sys_operator values ('00', 'autocommit')");
    const auto out = s->execute(
        "BEGIN TRAN insert into pos_sys_operator values ('1', 'x') "
        "update pos_sys_operator set vch_operator = 'y' "
        "insert into pos_sys_operator values ('2', 'never')",
        {});
    // Three outcomes: BEGIN, INSERT, and the failing UPDATE. The final INSERT never runs.
    ASSERT_EQ(out.size(), 3u);
    ASSERT_TRUE(out[2].error);
    EXPECT_EQ(out[2].error->number, 1205);
    EXPECT_EQ(out[2].error->severity, 13);
    EXPECT_EQ(out[2].error->state, 1);
    EXPECT_NE(out[2].error->message.find("Process ID 57"), std::string::npos);
    // The victim loses the whole transaction, including '1' and the UPDATE. Only the two
    // autocommitted rows remain, unchanged.
    EXPECT_EQ(s->transactionCount(), 0);
    EXPECT_EQ(fileScalar("select group_concat(vch_operid || vch_operator) from pos_sys_operator"),
              "0autocommit,00autocommit");
}

TEST_F(TsqlSession, CatalogAnswersTheSchemaQueries) {
    auto s = open({}, 60);
    const std::string id = scalar(*s, "select object_id('dbo.pos_sys_parameter')");
    EXPECT_NE(id, "<null>");
    // The upper-case name still finds the table, so name lookups ignore case. Bracketed names
    // resolve to the same id.
    EXPECT_EQ(scalar(*s,
                     "select id from dbo.sysobjects where name = 'POS_SYS_PARAMETER' and "
                     "xtype = 'U'"),
              id);
    EXPECT_EQ(scalar(*s, "select object_id(N'[pos_sys_parameter]')"), id);
    EXPECT_EQ(scalar(*s, "select object_name(" + id + ")"), "pos_sys_parameter");
    EXPECT_EQ(scalar(*s, "select OBJECTPROPERTY(" + id + ", N'IsUserTable')"), "1");
    EXPECT_EQ(scalar(*s, "select object_id(N'[no_such_table]')"), "<null>");
    // The dialect's column-existence query answers with the column's name when the column is
    // present.
    EXPECT_EQ(scalar(*s, text(cookhub::SqlDialect::sqlServer().columnExistsQuery(
                             QStringLiteral("pos_sys_parameter"), QStringLiteral("vch_value")))),
              "vch_value");
    // syscolumns lists one row per column of the table, which is 3 here.
    EXPECT_EQ(scalar(*s, "select count(*) from syscolumns where id = " + id), "3");
    EXPECT_EQ(scalar(*s,
                     "select TABLE_TYPE from INFORMATION_SCHEMA.TABLES where TABLE_NAME = "
                     "'pos_bt_dish'"),
              "BASE TABLE");
    EXPECT_EQ(scalar(*s,
                     "select DATA_TYPE from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = "
                     "'pos_bt_dish' and COLUMN_NAME = 'num_price'"),
              "numeric");
    // @@SPID is the spid given to open().
    EXPECT_EQ(scalar(*s, "select @@SPID"), "60");
    EXPECT_EQ(scalar(*s, "select db_name()"), "pos");
    EXPECT_NE(scalar(*s, "select @@VERSION").find("sqlserver-sim"), std::string::npos);
    EXPECT_EQ(scalar(*s, "select convert(varchar(3), 'abcdef')"), "abc");
    // isnull replaces the NULL, and + concatenates the strings.
    EXPECT_EQ(scalar(*s, "select isnull(null, 'N') + 'x'"), "Nx");
    // Only this connection's temp schema holds the views.
    EXPECT_EQ(fileScalar("select count(*) from sqlite_master where name like 'sys%'"), "0");
}

TEST_F(TsqlSession, ErrorsCarrySqlServerNumbers) {
    auto s = open();
    struct Case {
        const char* sql;
        int number;
        const char* message;
    };
    // Each case checks the error number and a substring of the message. The 2627 case first
    // inserts '1' in the same batch, and that row persists, as the final count confirms. DECLARE
    // and a nested TOP are refused with 50000. An IF with no statement and a BEGIN without END are
    // syntax errors (102).
    const Case cases[] = {
        {"select * from no_such_table", 208, "Invalid object name 'no_such_table'."},
        {"select nope from pos_sys_operator", 207, "Invalid column name 'nope'."},
        {"select a.nope from pos_sys_operator a", 207, "Invalid column name 'nope'."},
        {"select * from pos_sys_operator where", 102, "Incorrect syntax near"},
        {"select 'open", 105, "Unclosed quotation mark"},
        {"insert into pos_sys_operator values ('1', 'a'); insert into pos_sys_operator values "
         "('1', 'b')",
         2627, "Cannot insert duplicate key in object 'dbo.pos_sys_operator'."},
        {"insert into pos_sys_operator (vch_operator) values ('a')", 515,
         "Cannot insert the value NULL into column 'vch_operid', table "},
        {"update pos_sys_operator set vch_operid = null", 515, "UPDATE fails."},
        {"exec sp_no_such_proc 1", 2812, "Could not find stored procedure 'sp_no_such_proc'."},
        {"SET NO_SUCH_OPTION ON", 195, "'NO_SUCH_OPTION' is not a recognized SET option."},
        {"select @P7", 137, "Must declare the scalar variable \"@P7\"."},
        {"DECLARE @x int", 50000, "sqlserver-sim cannot execute"},
        {"select top 1 * from (select top 2 * from pos_sys_operator) t", 50000,
         "sqlserver-sim cannot execute"},
        {"create table pos_sys_operator (a int)", 2714,
         "There is already an object named 'pos_sys_operator' in the database."},
        {"IF 1 = 1", 102, "Incorrect syntax near"},
        {"BEGIN select 1", 102, "Incorrect syntax near"},
    };
    for (const Case& c : cases) {
        const ServerError e = error(*s, c.sql);
        EXPECT_EQ(e.number, c.number) << c.sql << " -> " << e.message;
        EXPECT_NE(e.message.find(c.message), std::string::npos) << c.sql << " -> " << e.message;
    }
    // The statements after an error do not run.
    const auto out = s->execute("select * from no_such_table; delete from pos_sys_operator", {});
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "1");
}

TEST_F(TsqlSession, BatchesSplitAsTsqlDoes) {
    auto s = open();
    struct Case {
        const char* sql;
        std::vector<std::string> firstValues;  // of each result, in order
    };
    // Statements split without separators. IF/ELSE yields only the branch taken. BEGIN...END
    // groups two statements. The END that closes CASE must not end a block. An INSERT...SELECT
    // must not swallow the SELECT after it.
    const Case cases[] = {
        {"select 1 select 2; select 3", {"1", "2", "3"}},
        {"IF @@TRANCOUNT = 0 select 'none' ELSE select 'some'", {"none"}},
        {"IF NOT EXISTS (select * from pos_sys_operator) BEGIN select 'a' select 'b' END "
         "select 'c'",
         {"a", "b", "c"}},
        {"if exists (select * from dbo.sysobjects where id = object_id(N'[pos_bt_dish]')) "
         "select case when 1 = 1 then 'x' end else select 'y'",
         {"x"}},
        {"insert into pos_sys_operator (vch_operid, vch_operator) select '1', N'甲' "
         "select vch_operator from pos_sys_operator",
         {"甲"}},
        {"select top 1 vch_operid from pos_sys_operator order by vch_operid desc", {"1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> values;
        for (const Outcome& o : ok(*s, c.sql))
            if (o.rows && !o.rows->rows.empty())
                values.push_back(show(o.rows->rows[0][0]));
        EXPECT_EQ(values, c.firstValues) << c.sql;
    }
}

TEST_F(TsqlSession, ResultColumnsAreTypedFromTheirDeclarations) {
    // Each schema batch runs in its own new session. The tables must persist in the file, not in
    // one connection.
    for (const std::string& sql : sqlServerSchema()) {
        auto s = open();
        ok(*s, sql);
    }
    fileExec(
        "insert into Pos_u_PrintDish (PrintId, PrintTime, AllMoney, IsPrint, dTime) values "
        "('P1', '2026-01-02 03:04:05', 12.5, 'N', '2026-01-05');"
        "insert into pos_bt_dish (ch_dishno, num_price) values ('D1', 8.25);");
    auto s = open();
    struct Expect {
        const char* sql;
        const char* name;
        Type type;
        const char* value;
    };
    // Types follow the declarations. Money prints four decimals, 12.5 as "12.5000". Decimal keeps
    // "8.25". A date-only value reads back with 00:00:00. max() keeps its argument's DateTime
    // type. count(*) and a bare string literal have empty names. A NULL literal is typed Int.
    // 5000000000 exceeds the 32-bit range, so it is BigInt.
    const Expect cases[] = {
        {"select OrderId from Pos_u_PrintDish", "OrderId", Type::Int, "1"},
        {"select PrintId from Pos_u_PrintDish", "PrintId", Type::VarChar, "P1"},
        {"select AllMoney from Pos_u_PrintDish", "AllMoney", Type::Money, "12.5000"},
        {"select PrintTime from Pos_u_PrintDish", "PrintTime", Type::DateTime,
         "2026-01-02 03:04:05"},
        {"select dTime from Pos_u_PrintDish", "dTime", Type::DateTime, "2026-01-05 00:00:00"},
        {"select max(PrintTime) as last from Pos_u_PrintDish", "last", Type::DateTime,
         "2026-01-02 03:04:05"},
        {"select num_price from pos_bt_dish", "num_price", Type::Decimal, "8.25"},
        {"select count(*) from Pos_u_PrintDish", "", Type::Int, "1"},
        {"select 1.5 as f", "f", Type::Float, "1.5"},
        {"select 'test'", "", Type::NVarChar, "test"},
        {"select null as n", "n", Type::Int, "<null>"},
        {"select 5000000000 as big", "big", Type::BigInt, "5000000000"},
    };
    for (const Expect& c : cases) {
        const auto out = ok(*s, c.sql);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_TRUE(out[0].rows) << c.sql;
        const ResultSet& r = *out[0].rows;
        ASSERT_EQ(r.columns.size(), 1u);
        EXPECT_EQ(r.columns[0].name, c.name) << c.sql;
        EXPECT_EQ(r.columns[0].type, c.type) << c.sql;
        // scalar runs the statement again to read its value as text.
        EXPECT_EQ(scalar(*s, c.sql), c.value) << c.sql;
    }
    const auto out = ok(*s, "select PrintId, AllMoney from Pos_u_PrintDish");
    // PrintId is declared with 50 bytes and NOT NULL, while AllMoney accepts NULL.
    EXPECT_EQ(out[0].rows->columns[0].maxBytes, 50);
    EXPECT_FALSE(out[0].rows->columns[0].nullable);
    EXPECT_TRUE(out[0].rows->columns[1].nullable);
}

TEST_F(TsqlSession, WritesWaitForAnotherWriterInsteadOfFailing) {
    auto s = open();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes SQLite's write lock on the other connection and holds it until the
    // thread commits.
    ASSERT_EQ(sqlite3_exec(other,
                           "BEGIN IMMEDIATE; insert into pos_sys_operator values ('w', "
                           "'other')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The thread commits after 300 ms. The session's write has to wait that long rather than fail.
    // join() runs before sqlite3_close, so the thread never uses a closed handle.
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    ok(*s, "BEGIN TRAN insert into pos_sys_operator values ('s', 'session') COMMIT");
    release.join();
    sqlite3_close(other);
    // Both the other connection's row and the session's row end up committed.
    EXPECT_EQ(fileScalar("select count(*) from pos_sys_operator"), "2");
}

TEST_F(TsqlSession, LockWaitThatTimesOutIs1222) {
    auto s = open();
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
    // The other connection holds the write lock with no pending row, so readers still see 0 rows.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ok(*s, "SET LOCK_TIMEOUT 200");
    EXPECT_EQ(scalar(*s, "select @@LOCK_TIMEOUT"), "200");
    // With the 200 ms timeout, the write gives up with 1222 and SQL Server's exact message.
    const ServerError e = error(*s, "insert into pos_sys_operator values ('1', 'x')");
    EXPECT_EQ(e.number, 1222);
    EXPECT_EQ(e.message, "Lock request time out period exceeded.");
    // A transaction waits for the lock with its first write, and keeps going after it.
    ok(*s, "BEGIN TRAN select * from pos_sys_operator");
    EXPECT_EQ(error(*s, "delete from pos_sys_operator").number, 1222);
    EXPECT_EQ(s->transactionCount(), 1);
    ok(*s, "ROLLBACK");
    // Reading goes on beside the writer.
    EXPECT_EQ(scalar(*s, "select count(*) from pos_sys_operator"), "0");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // Once the other connection rolls back and releases its lock, the same INSERT succeeds.
    ok(*s, "insert into pos_sys_operator values ('1', 'x')");
}

TEST_F(TsqlSession, DriverTypeQueryAnswersWithoutExec) {
    // FreeTDS's SQLGetTypeInfo: the batch is the procedure's name and its arguments.
    auto s = open();
    // The batch is the procedure name and its arguments with no EXEC. It must still return one row
    // set with COLUMN_SIZE as the third column.
    const auto out = ok(*s, "sp_datatype_info_100 93,3");
    ASSERT_EQ(out.size(), 1u);
    ASSERT_TRUE(out[0].rows);
    ASSERT_GE(out[0].rows->columns.size(), 3u);
    EXPECT_EQ(out[0].rows->columns[2].name, "COLUMN_SIZE");
    ASSERT_FALSE(out[0].rows->rows.empty());
    EXPECT_EQ(out[0].rows->rows[0][0].text, "datetime");
    EXPECT_EQ(out[0].rows->rows[0][2].integer, 23);
    // An unknown procedure named with database and schema parts is reported by its last part only.
    EXPECT_EQ(error(*s, "sp_who").number, 2812);
    EXPECT_EQ(error(*s, "exec master.dbo.sp_who2").message,
              "Could not find stored procedure 'sp_who2'.");
}

TEST_F(TsqlSession, ProductStatementsRun) {
    auto s = open();
    for (const std::string& sql : sqlServerSchema()) ok(*s, sql);
    // Seeds one dish, its unit, its print flag, a print station and one order row, so the
    // product's join has one row to return.
    fileExec(
        "insert into pos_bt_dish (ch_dishno, vch_dishname, ch_dish_unitno) values ('D1', "
        "'鱼', 'U');"
        "insert into pos_bt_dish_unit values ('U', '份');"
        "insert into pos_cp_dish_print (ch_dishno, ch_printflag, int_print_id) values ('D1', "
        "'Y', 1);"
        "insert into pos_bt_dish_cookprint (int_id, vch_name) values (1, '热菜');"
        "insert into pos_u_orderdish (int_id, ch_billno, ch_tableno, ch_dishno, num_num, "
        "num_price, ch_printflag, dt_operdate) values (1, 'B1', 'T1', 'D1', 2, 8.5, 'N', "
        "'2026-01-02 11:00:00');");
    struct Case {
        std::string sql;
        std::vector<Parameter> params;
        std::string firstValue;  // of the last result, or its count
    };
    const Value station = Value::ofText("热菜");
    const Value since = Value::ofText("2026-01-02 00:00:00", Type::DateTime);
    // firstValue is read from the last outcome: its first value, or its count, or -1 when it has
    // neither. Two cases can only match with particular inputs. The UPDATE with a leading-space
    // date literal matches nothing, giving 0. The bump INSERT adds its row only because P1 exists
    // with a later PrintTime and has no bump yet, giving 1.
    const Case cases[] = {
        {"insert into pos_sys_parameter(vch_value,vch_parameter,vch_explain) "
         "Values('1.0.1.21','PrintVer','打印版本')",
         {},
         "1"},
        {"select * from  pos_sys_parameter   where vch_parameter ='PrintVer'", {}, "PrintVer"},
        {"select   a.int_flowid, isnull(f.vch_operator,'系统操作员') as vch_operator, "
         "c.vch_dishname , g.vch_dish_unitname, isnull(b.main_dish,'N') "
         "from pos_u_orderdish a  left join pos_bt_dish_suit b on "
         "a.ch_suitdishno=b.ch_dishno and a.ch_dishno=b.ch_dishno_detail  left join "
         "pos_bt_dish c  on  a.ch_dishno=c.ch_dishno left join pos_sys_operator f on "
         "a.vch_operid=f.vch_operid    left join pos_bt_dish_unit g on "
         "g.ch_dish_unitno=c.ch_dish_unitno    left join pos_cp_dish_print i on a.ch_dishno = "
         "i.ch_dishno where i.ch_printflag='Y' and  a.ch_printflag<>'K' and "
         "a.ch_printflag<>'Y'  and a.ch_dishno in   (select ch_dishno from pos_cp_dish_print "
         "where int_print_id=1 ) and a.dt_operdate>'2026-01-02 10:00:00' order by "
         "a.int_flowid",
         {},
         "1"},
        {"insert into Pos_u_PrintDish (PrintId, vch_Name, PrintTime, IsPrint, Title, dTime) "
         "values (@P1, @P2, @P3, 'N', N'转台出品单', getdate())",
         {param("@P1", Value::ofText("P1")), param("@P2", station),
          param("@P3", Value::ofText("2026-01-02 11:00:00.250", Type::DateTime))},
         "1"},
        {" update Pos_u_PrintDish set IsPrint = 'N',dTimeOut = getdate() where PrintId = 'P1'",
         {},
         "1"},
        {" update Pos_u_PrintDish set IsPrint = 'Y'  where IsPrint = 'S' and PrintName = 'p'  "
         "  and PrintTime > ' 2026-01-02 10:00:00'",
         {},
         "0"},
        {"select count(*) from (select * from Pos_u_PrintDish where IsPrint <>'Y' and  "
         "(dTime>= '2000-01-01 00:00:00' and dTime<='2999-12-31 23:59:59' )) counted",
         {},
         "1"},
        {"insert into Pos_u_PrintDishBump (PrintId, BumpNo, Station, BumpTime) select @P1, "
         "(select coalesce(max(BumpNo), 0) + 1 from Pos_u_PrintDishBump where Station = @P2), "
         "@P3, @P4 where exists (select 1 from Pos_u_PrintDish where PrintId = @P5 and "
         "vch_Name = @P6 and PrintTime > @P7 and IsPrint is not null) and not exists (select 1 "
         "from Pos_u_PrintDishBump where PrintId = @P8)",
         {param("@P1", Value::ofText("P1")), param("@P2", station), param("@P3", station),
          param("@P4", since), param("@P5", Value::ofText("P1")), param("@P6", station),
          param("@P7", since), param("@P8", Value::ofText("P1"))},
         "1"},
        {text(cookhub::SqlDialect::sqlServer().firstRows(
             QStringLiteral("select a.PrintId, (select count(*) from Pos_u_PrintDishChild c "
                            "where c.ParentId = a.PrintId) as Nums from Pos_u_PrintDish a "
                            "where a.OrderId < @P1 order by a.OrderId desc"),
             200)),
         {param("@P1", Value::ofInt(100))},
         "P1"},
        {"select distinct(PrintName) as PrintName  from  Pos_u_PrintDish", {}, "<null>"},
        {"delete from Pos_u_PrintDish where BillNo ='' and Title = '转台出品单' and TableNo = "
         "''",
         {},
         "0"},
    };
    for (const Case& c : cases) {
        const auto out = ok(*s, c.sql, c.params);
        ASSERT_FALSE(out.empty()) << c.sql;
        const Outcome& last = out.back();
        // A statement that returns no rows and no count shows as "-1", so a missing count is never
        // mistaken for 0.
        const std::string got =
            last.rows ? (last.rows->rows.empty() ? "<no row>" : show(last.rows->rows[0][0]))
                      : std::to_string(last.count.value_or(-1));
        EXPECT_EQ(got, c.firstValue) << c.sql;
    }
    EXPECT_EQ(fileScalar("select vch_explain from pos_sys_parameter"), "打印版本");
    // The bound .250 fraction is not kept in PrintTime. dTimeOut, set by getdate(), is stored in
    // the 19-character date-time text form.
    EXPECT_EQ(fileScalar("select PrintTime || '|' || length(dTimeOut) from Pos_u_PrintDish"),
              "2026-01-02 11:00:00|19");
}

}  // namespace
}  // namespace sqlserver_sim
