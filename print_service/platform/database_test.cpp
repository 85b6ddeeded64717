/*
 * Tests the connection layer and the SQL rewriting on both engines. Parsing, formatting and ODBC
 * quoting are checked by round trips. SQLite tests build a POS home through test_support and open
 * real connections to its file, and one test logs in to a SQL Server backend. Each test opens its
 * connections under its own name.
 */
#include "platform/database.h"
#include "platform/sql_dialect.h"
#include "test_support/pos_database.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

TEST(ConnectionText, ParsesTheSettingsConnectionString) {
    const ConnectionText c = ConnectionText::parse(
        u"Provider=SQLOLEDB.1;Password=p;w;Persist Security Info=True;User ID=sa; Initial Catalog=pos;Data Source=10.0.0.5,1433"_s);
    EXPECT_EQ(c.provider, u"SQLOLEDB.1"_s);
    EXPECT_EQ(c.userId, u"sa"_s);
    EXPECT_EQ(c.initialCatalog, u"pos"_s);
    EXPECT_EQ(c.server(), u"10.0.0.5"_s);
    EXPECT_EQ(c.port(), u"1433"_s);
    EXPECT_FALSE(c.isSqlite());

    // A trailing comma gives an empty port, not a missing server.
    const ConnectionText noPort = ConnectionText::parse(u"Provider=SQLite;Data Source=host,"_s);
    EXPECT_TRUE(noPort.isSqlite());
    EXPECT_EQ(noPort.server(), u"host"_s);
    EXPECT_EQ(noPort.port(), QString());
}

// A password or user name may hold any character: each survives the settings'
// connection text and reaches the ODBC driver quoted as ODBC wants.
TEST(ConnectionText, ValuesWithSeparatorsSurviveBothForms) {
    // Each value is set as both password and user ID, written with format(), parsed back and then
    // turned into ODBC text. `odbc` is the form expected between UID= and PWD=.
    const struct {
        const char16_t* value;
        const char16_t* odbc;
    } cases[] = {
        {u"plain", u"plain"},         {u"pa;ss", u"{pa;ss}"},
        {u"pa}ss", u"{pa}}ss}"},      {u"{x}", u"{{x}}}"},
        {u"a=b", u"{a=b}"},           {u" blank ", u"{ blank }"},
        {u"q\"uote'd", u"q\"uote'd"}, {u"", u""},
    };
    for (const auto& c : cases) {
        const QString value = QString::fromUtf16(c.value);
        ConnectionText text;
        text.provider = u"SQLOLEDB.1"_s;
        text.password = value;
        text.userId = value;
        text.initialCatalog = u"pos"_s;
        text.dataSource = u"127.0.0.1,1433"_s;
        const ConnectionText back = ConnectionText::parse(text.format());
        EXPECT_EQ(back.password, value) << text.format().toStdString();
        EXPECT_EQ(back.userId, value);
        EXPECT_EQ(back.initialCatalog, u"pos"_s);
        EXPECT_EQ(back.port(), u"1433"_s);
        const QString odbc = odbcConnectionString(back);
        // UID and PWD sit next to each other in odbcConnectionString(), so one substring checks
        // both values and the ';' that ends them.
        EXPECT_TRUE(odbc.contains(u";UID="_s + QString::fromUtf16(c.odbc) + u";PWD="_s +
                                  QString::fromUtf16(c.odbc) + u';'))
            << odbc.toStdString();
    }
}

// A login whose name and password hold what ends or opens an ODBC value reaches the
// server as typed, and any other is refused. (A '}' is quoted as ODBC wants, "}}",
// which FreeTDS reads from 1.4 on; Debian 12's 1.3 takes it literally.)
TEST(SqlServerConnection, LoginsWithSeparatorsReachTheServerAsTyped) {
    // The home is set up with a login that the rest of the test expects to be user "ch;ef" with
    // password "pa;s={x".
    test::PosHome home(test::PosHome::Content::Schema, {u"--login"_s, u"ch;ef:pa;s={x"_s},
                       test::Backend::SqlServer);
    ConnectionText text = ConnectionText::parse(home.connectionString());
    text.userId = u"ch;ef"_s;
    text.password = u"pa;s={x"_s;
    QString error;
    EXPECT_TRUE(openConnection(u"t_login"_s, text.format(), home.appDir(), 5, &error))
        << error.toStdString();
    // A password cut at its '=' must be refused. If the quoting had let the value end early, the
    // first open could have logged in with the wrong password.
    text.password = u"pa;s="_s;
    // The same name is opened again: openConnection() closes it and sets it anew.
    EXPECT_FALSE(openConnection(u"t_login"_s, text.format(), home.appDir(), 5, &error));
    EXPECT_TRUE(error.contains(u"Login failed"_s)) << error.toStdString();
    closeConnection(u"t_login"_s);
    // A connection must be closed before removeDatabase(), or Qt would still be holding the name.
    QSqlDatabase::removeDatabase(u"t_login"_s);
}

TEST(SqliteConnection, MissingFileIsAFailedConnectionNotANewDatabase) {
    test::PosHome home(test::PosHome::Content::Empty);
    QString error;
    EXPECT_FALSE(openConnection(u"t_missing"_s, home.connectionString(), home.appDir(), 1, &error));
    EXPECT_FALSE(error.isEmpty());
    // The rw URI must leave no file behind after the failed open.
    EXPECT_FALSE(QFile::exists(home.databaseFile()));
    EXPECT_FALSE(isConnectionOpen(u"t_missing"_s));
}

TEST(SqliteConnection, SharedStatementsRunWithTheSqlServerHelpers) {
    test::PosHome home;
    ASSERT_TRUE(openConnection(u"t_helpers"_s, home.connectionString(), home.appDir(), 1));
    {
        QSqlQuery q(QSqlDatabase::database(u"t_helpers"_s));
        // isnull, which SQLite does not have, is turned into ifnull by the dialect. Row 1 has an
        // operator through the join, and row 13 falls back to the default text.
        ASSERT_TRUE(q.exec(SqlDialect::sqlite().adapt(
            u"select isnull(f.vch_operator,'系统操作员') as vch_operator, a.int_flowid from pos_u_orderdish a left join pos_sys_operator f on a.vch_operid=f.vch_operid where a.int_id in (1, 13) order by a.int_id"_s)))
            << q.lastError().text().toStdString();
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), u"服务员小王"_s);
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toString(), u"系统操作员"_s);

        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        ASSERT_TRUE(q.exec(u"select getdate()"_s));
        ASSERT_TRUE(q.next());
        const QDateTime now = dateTimeFromSql(q.value(0));
        EXPECT_TRUE(now.isValid());
        // getdate() text carries whole seconds, so the lower bound drops the milliseconds of
        // `before`: 10:00:00.700 becomes 10:00:00.000.
        EXPECT_GE(now, before.addMSecs(-before.time().msec()));
    }
    // Each thread's connection is a clone with the same helpers.
    ASSERT_TRUE(openCloneConnection(u"t_helpers"_s, u"t_helpers_clone"_s));
    QSqlQuery q(QSqlDatabase::database(u"t_helpers_clone"_s));
    ASSERT_TRUE(q.exec(u"select getdate()"_s));
    ASSERT_TRUE(q.next());
    EXPECT_TRUE(dateTimeFromSql(q.value(0)).isValid());
}

TEST(SqliteDialect, RewritesWhatSqliteReadsDifferently) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"select isnull(b.main_dish,'N')", u"select ifnull(b.main_dish,'N')"},
        {u"select ISNULL (a, b), x_isnull(c)", u"select ifnull (a, b), x_isnull(c)"},
        {u"where a = 'isnull(x)' and b isnull", u"where a = 'isnull(x)' and b isnull"},
        {u"where a = 'it''s isnull(' or isnull(c,1)=1",
         u"where a = 'it''s isnull(' or ifnull(c,1)=1"},
        {u" update Pos_u_PrintDish set TableNo=TableNo +'_2'  where PrintId ='{A}'",
         u" update Pos_u_PrintDish set TableNo=TableNo || '_2'  where PrintId ='{A}'"},
        {u"where PrintTime>' 2026-12-11 10:00:00' order by OrderId",
         u"where PrintTime>'2026-12-11 10:00:00' order by OrderId"},
        {u"where memo = ' 2026-12-11' and x = 'a+'", u"where memo = ' 2026-12-11' and x = 'a+'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqlDialect::sqlite().adapt(QString::fromUtf16(c.in)), QString::fromUtf16(c.out));
}

// SQL Server reads a plain literal in the database's default code page, whatever the
// column's: text outside ASCII goes as N'' so Chinese survives a Latin default.
TEST(SqlServerDialect, TextOutsideAsciiGoesAsUnicodeLiterals) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"select isnull(a,b)", u"select isnull(a,b)"},
        {u"update t set TableNo='A01|大厅_2' where PrintId ='{A}'",
         u"update t set TableNo=N'A01|大厅_2' where PrintId ='{A}'"},
        {u"where Title = '转台出品单' and x = 'it''s 好'",
         u"where Title = N'转台出品单' and x = N'it''s 好'"},
        {u"where a = N'已经' or b = n'是'", u"where a = N'已经' or b = n'是'"},
        {u"where x in('好','b')", u"where x in(N'好','b')"},
        {u"select vch_nameN + '菜'", u"select vch_nameN + N'菜'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SqlDialect::sqlServer().adapt(QString::fromUtf16(c.in)),
                  QString::fromUtf16(c.out));
}

TEST(SqlDateTimes, BothEnginesForms) {
    // The text form and a real date-time value read alike. A null value and free text both give a
    // null QDateTime.
    EXPECT_EQ(dateTimeFromSql(u"2026-12-10 23:30:00"_s),
              QDateTime(QDate(2026, 12, 10), QTime(23, 30)));
    EXPECT_EQ(dateTimeFromSql(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))),
              QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_FALSE(dateTimeFromSql(QVariant()).isValid());
    EXPECT_FALSE(dateTimeFromSql(u"yesterday"_s).isValid());
}

}  // namespace
