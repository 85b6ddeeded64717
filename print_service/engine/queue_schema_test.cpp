#include "engine/queue_schema.h"
#include "engine/sql_run.h"
#include "platform/database.h"
#include "test_support/pos_database.h"

#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

// The program version every test writes. It sorts after every step version, so once stored it
// makes no step due.
const QString kVersion = u"1.0.1.21"_s;

// Connections are named after the running test and both are removed in TearDown, so no connection
// name carries over between tests.
class QueueSchemaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        name =
            QString::fromStdString(::testing::UnitTest::GetInstance()->current_test_info()->name());
        QString error;
        ASSERT_TRUE(openConnection(name, home.connectionString(), home.appDir(), 5, &error))
            << test::backendName() << ": " << error.toStdString();
        ASSERT_TRUE(
            openConnection(name + u".file"_s, test::sqliteConnectionString(), home.appDir(), 1));
    }
    void TearDown() override {
        for (const QString& connection : {name, name + u".file"_s}) {
            // database(connection, false) fetches the handle without opening it, and the
            // connection is closed before removeDatabase drops its name.
            QSqlDatabase::database(connection, false).close();
            QSqlDatabase::removeDatabase(connection);
        }
    }

    // The service's connection on the backend under test, and the file itself, where
    // the test reads what the schema steps made.
    QSqlDatabase db() const { return QSqlDatabase::database(name); }
    QSqlDatabase file() const { return QSqlDatabase::database(name + u".file"_s); }
    // A fresh QueueSchema per call, with the dialect picked for the connection under test, so each
    // update runs on a new query.
    QueueSchema schema() const { return QueueSchema(db(), SqlDialect::forDatabase(db())); }

    std::set<QString> columns(const QString& table) const {
        std::set<QString> result;
        QSqlQuery q(file());
        q.exec(u"select name from pragma_table_info('%1')"_s.arg(table));
        while (q.next()) result.insert(q.value(0).toString());
        return result;
    }

    // One entry per PrintVer row, value and explanation joined by '|', so both the text and the
    // row count can be checked.
    QStringList versionRows() const {
        QStringList rows;
        QSqlQuery q(file());
        q.exec(
            u"select vch_value, vch_explain from pos_sys_parameter where vch_parameter='PrintVer'"_s);
        while (q.next()) rows << q.value(0).toString() + u'|' + q.value(1).toString();
        return rows;
    }

    // Every schema object's SQL in name order, joined into one string; comparing two of these
    // shows whether an update changed any table or index.
    QString schemaText() const {
        QSqlQuery q(file());
        q.exec(
            u"select group_concat(sql, ';') from (select sql from sqlite_master order by name)"_s);
        return q.next() ? q.value(0).toString() : QString();
    }

    // Inserts by position, so the values follow the table's column order: parameter, value,
    // explanation.
    void setStoredVersion(const QString& version) const {
        ASSERT_TRUE(home.exec(
            u"insert into pos_sys_parameter values ('PrintVer', '%1', '后台厨打版本号')"_s.arg(
                version)));
    }

    // As the tests show, this content starts with no PrintVer row, no sPath on
    // pos_bt_dish_cookprint and no queue tables.
    test::PosHome home{test::PosHome::Content::Schema};
    QString name;
};

// The header table's layout once every step has run: 21 columns.
const std::set<QString> kHeaderColumns = {
    u"PrintId"_s,   u"OrderId"_s,    u"RmfType"_s,  u"PrintTime"_s,    u"PrintName"_s,
    u"TableNo"_s,   u"OldTableNo"_s, u"Title"_s,    u"BillNo"_s,       u"sPath"_s,
    u"dTime"_s,     u"AllMoney"_s,   u"InMoney"_s,  u"IsPrint"_s,      u"vch_operator"_s,
    u"vch_Name"_s,  u"BakPrinter"_s, u"dTimeOut"_s, u"TimeOutPrint"_s, u"PrintName2"_s,
    u"PrintName3"_s};
// The child table's full layout, 14 columns, five of which the steps add: ch_oldtableno,
// ch_oldtableName, BakPrinter, ch_dish_barcode and num_AddPrice.
const std::set<QString> kChildColumns = {
    u"PrintId"_s,         u"ParentId"_s,      u"ch_dishno"_s,       u"DishName"_s,
    u"DishUnit"_s,        u"Nums"_s,          u"num_price"_s,       u"vch_print_memo"_s,
    u"vch_reason"_s,      u"ch_oldtableno"_s, u"ch_oldtableName"_s, u"BakPrinter"_s,
    u"ch_dish_barcode"_s, u"num_AddPrice"_s};

TEST_F(QueueSchemaTest, NewDatabaseGetsBothTablesTheStationFolderAndTheVersion) {
    ASSERT_FALSE(columns(u"pos_bt_dish_cookprint"_s).count(u"sPath"_s));
    schema().update(false, kVersion);

    EXPECT_EQ(columns(u"Pos_u_PrintDish"_s), kHeaderColumns);
    EXPECT_EQ(columns(u"Pos_u_PrintDishChild"_s), kChildColumns);
    EXPECT_TRUE(columns(u"pos_bt_dish_cookprint"_s).count(u"sPath"_s));
    EXPECT_EQ(versionRows(), QStringList{u"1.0.1.21|后台厨打版本号"_s});

    // Queue order and line ids count up by themselves; a ticket key is unique.
    QSqlQuery q(db());
    q.setForwardOnly(true);
    ASSERT_TRUE(q.exec(u"insert into Pos_u_PrintDish (PrintId, IsPrint) values ('{A}', 'N')"_s));
    ASSERT_TRUE(q.exec(u"insert into Pos_u_PrintDish (PrintId, IsPrint) values ('{B}', 'N')"_s));
    // '{a}' differs from the stored '{A}' only in letter case, and this insert must be refused.
    EXPECT_FALSE(q.exec(u"insert into Pos_u_PrintDish (PrintId) values ('{a}')"_s));
    ASSERT_TRUE(
        q.exec(u"insert into Pos_u_PrintDishChild (ParentId, DishName) values ('{B}', 'x')"_s));
    // Neither insert named OrderId, yet the rows read back 1 and 2; the child's PrintId likewise
    // starts at 1 without being given.
    ASSERT_TRUE(q.exec(u"select OrderId from Pos_u_PrintDish order by OrderId"_s));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    ASSERT_TRUE(q.exec(u"select PrintId from Pos_u_PrintDishChild"_s));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST_F(QueueSchemaTest, StepsRunByOrdinalComparisonOfTheStoredVersion) {
    struct Case {
        const char16_t* stored;
        bool step07;  // ch_oldtableno
        bool step08;  // PrintName2
        bool step11;  // ch_dish_barcode
        bool step20;  // num_AddPrice
    };
    // Each case starts from queue tables in their created layout.
    const Case cases[] = {
        {u"1.0.1.02", true, true, true, true},    {u"1.0.1.07", false, true, true, true},
        {u"1.0.1.11", false, false, false, true}, {u"1.0.1.21", false, false, false, false},
        {u"1.0.1.9", false, false, false, false},  // "9" sorts after "2"
    };
    for (const Case& c : cases) {
        // A separate home per case, so columns added in one case cannot satisfy the next.
        test::PosHome caseHome(test::PosHome::Content::Schema);
        // Putting the stored version in the name keeps each case's connections apart from the
        // fixture's and from each other.
        const QString conn = name + QString::fromUtf16(c.stored);
        ASSERT_TRUE(openConnection(conn, caseHome.connectionString(), caseHome.appDir(), 5));
        ASSERT_TRUE(openConnection(conn + u".file"_s, test::sqliteConnectionString(),
                                   caseHome.appDir(), 1));
        QSqlDatabase caseDb = QSqlDatabase::database(conn);
        {
            QSqlQuery q(QSqlDatabase::database(conn + u".file"_s));
            ASSERT_TRUE(q.exec(SqlDialect::sqlite().createPrintDishTable()));
            ASSERT_TRUE(q.exec(SqlDialect::sqlite().createPrintDishChildTable()));
            ASSERT_TRUE(q.exec(
                u"insert into pos_sys_parameter values ('PrintVer', '%1', '后台厨打版本号')"_s.arg(
                    QString::fromUtf16(c.stored))));
            QueueSchema(caseDb, SqlDialect::forDatabase(caseDb)).update(false, kVersion);

            auto has = [&](const QString& table, const QString& column) {
                q.exec(
                    u"select 1 from pragma_table_info('%1') where name='%2'"_s.arg(table, column));
                return q.next();
            };
            const std::string label = QString::fromUtf16(c.stored).toStdString();
            EXPECT_EQ(has(u"Pos_u_PrintDishChild"_s, u"ch_oldtableno"_s), c.step07) << label;
            // sPath on the station table comes from the same step as ch_oldtableno, so both follow
            // step07.
            EXPECT_EQ(has(u"pos_bt_dish_cookprint"_s, u"sPath"_s), c.step07) << label;
            EXPECT_EQ(has(u"Pos_u_PrintDish"_s, u"PrintName2"_s), c.step08) << label;
            EXPECT_EQ(has(u"Pos_u_PrintDishChild"_s, u"ch_dish_barcode"_s), c.step11) << label;
            EXPECT_EQ(has(u"Pos_u_PrintDishChild"_s, u"num_AddPrice"_s), c.step20) << label;
            ASSERT_TRUE(q.exec(
                u"select vch_value from pos_sys_parameter where vch_parameter='PrintVer'"_s));
            ASSERT_TRUE(q.next());
            EXPECT_EQ(q.value(0).toString(), kVersion) << label;
            EXPECT_FALSE(q.next()) << label << ": the row is rewritten, not added";
        }
        // q's block has ended and the handle copy is dropped before removeDatabase, so no query or
        // copy still uses the connection being removed.
        caseDb.close();
        caseDb = QSqlDatabase();
        QSqlDatabase::removeDatabase(conn);
        QSqlDatabase::database(conn + u".file"_s, false).close();
        QSqlDatabase::removeDatabase(conn + u".file"_s);
    }
}

// No step runs, so the missing queue stays missing. The index and display statements that fail on
// the absent tables do not throw, and the version row is rewritten unchanged.
TEST_F(QueueSchemaTest, CurrentVersionRunsNoStepOnAMissingQueue) {
    setStoredVersion(kVersion);
    schema().update(false, kVersion);
    EXPECT_TRUE(columns(u"Pos_u_PrintDish"_s).empty());
    EXPECT_EQ(versionRows(), QStringList{u"1.0.1.21|后台厨打版本号"_s});
}

// The second forced run finds every column present and every table and index already made, so the
// schema text matches and the version row is updated rather than added.
TEST_F(QueueSchemaTest, ForcedTwiceChangesNothingTheSecondTime) {
    setStoredVersion(kVersion);
    schema().update(true, kVersion);
    EXPECT_EQ(columns(u"Pos_u_PrintDishChild"_s), kChildColumns);
    const QString first = schemaText();
    schema().update(true, kVersion);
    EXPECT_EQ(schemaText(), first);
    EXPECT_EQ(versionRows().size(), 1);
}

TEST_F(QueueSchemaTest, FailedVersionReadRunsNothingAndWritesNothing) {
    // Without pos_sys_parameter the version read fails, and update returns before any step or
    // write.
    ASSERT_TRUE(home.exec(u"drop table pos_sys_parameter"_s));
    const QString before = schemaText();
    schema().update(false, kVersion);
    EXPECT_EQ(schemaText(), before);
}

TEST_F(QueueSchemaTest, FailingStepStopsTheUpgradeBeforeTheVersionWrite) {
    ASSERT_TRUE(home.exec(u"drop table pos_bt_dish_cookprint"_s));
    EXPECT_THROW(schema().update(false, kVersion), SqlFailure);
    EXPECT_FALSE(columns(u"Pos_u_PrintDish"_s).empty());                 // step 1.0.1.02 ran
    EXPECT_FALSE(columns(u"Pos_u_PrintDish"_s).count(u"PrintName2"_s));  // 1.0.1.08 did not
    EXPECT_TRUE(versionRows().isEmpty());
}

// Every statement that runs per cycle, per printed ticket or per count finds its rows
// through an index, as written, so its cost does not grow with the history; also on
// an installation that was already at the current version before the indexes came.
TEST_F(QueueSchemaTest, QueueStatementsAreServedByIndexesMadeOnce) {
    if (test::testBackend() == test::Backend::SqlServer)
        GTEST_SKIP() << "the plans are SQLite's; SQL Server's indexes are the dialect's own";
    schema().update(false, kVersion);
    // Dropping two indexes recreates an installation that was already at the current version
    // before the indexes existed. The next update runs no step but still makes them, and a further
    // run changes nothing.
    ASSERT_TRUE(
        home.exec(u"drop index IX_Pos_u_PrintDish_Waiting; drop index IX_Pos_u_PrintDish_dTime"_s));
    schema().update(false, kVersion);  // the stored version is current now
    const QString once = schemaText();
    schema().update(false, kVersion);
    EXPECT_EQ(schemaText(), once);

    // adapt turns each statement into SQLite's form before its plan is asked for.
    const QString statements[] = {
        u" select  * from Pos_u_PrintDish where (IsPrint<>'Y' and IsPrint<>'S') "_s,
        u" select  * from Pos_u_PrintDish where (IsPrint<>'Y' and IsPrint<>'S') and PrintTime>' 2026-12-11 10:00:00' order by OrderId"_s,
        u" update Pos_u_PrintDish set IsPrint = 'Y'  where IsPrint = 'S' and PrintName = 'hot'   and PrintTime > '2026-12-06 12:00:00'"_s,
        u" select  *  from   Pos_u_PrintDishChild where ParentId ='{A}'"_s,
        u" update Pos_u_PrintDish set IsPrint='Y'  where PrintId ='{A}'"_s,
        u"delete from Pos_u_PrintDish where BillNo ='B1' and Title = '转台出品单' and TableNo = 'A01|x' and OrderID > 7"_s,
        u"select count(*) from (select * from Pos_u_PrintDish where IsPrint ='Y' and  (dTime>= '2026-12-10 23:00:00' and dTime<='2026-12-11 12:00:00' )) counted"_s,
        u"select count(*) from (select * from Pos_u_PrintDish where IsPrint <>'Y' and  (dTime>= '2026-12-10 23:00:00' and dTime<='2026-12-11 12:00:00' )) counted"_s,
    };
    for (const QString& statement : statements) {
        QSqlQuery plan(file());
        ASSERT_TRUE(plan.exec(u"explain query plan "_s + SqlDialect::sqlite().adapt(statement)))
            << statement.toStdString();
        QStringList steps;
        while (plan.next()) steps << plan.value(u"detail"_s).toString();
        // SQLite reports a full read of a table as exactly "SCAN <table>", while a step through an
        // index reads differently. So only full reads of the two queue tables fail the check.
        for (const QString& step : steps) {
            EXPECT_FALSE(step == u"SCAN Pos_u_PrintDish"_s ||
                         step == u"SCAN Pos_u_PrintDishChild"_s)
                << statement.toStdString() << ": " << steps.join(u"; "_s).toStdString();
        }
    }
}

// Compares the SQL Server dialect's text exactly; no database is opened.
TEST(SqlServerDialect, EmitsTheInstalledStatements) {
    const SqlDialect& d = SqlDialect::sqlServer();
    EXPECT_EQ(
        d.columnExistsQuery(u"Pos_u_PrintDish"_s, u"PrintName2"_s),
        u"select name from syscolumns where name = 'PrintName2' and object_name(id) = 'Pos_u_PrintDish'"_s);
    EXPECT_EQ(d.addColumnStatement(u"pos_bt_dish_cookprint"_s, u"sPath"_s, u"varchar(255)"_s),
              u"alter table pos_bt_dish_cookprint add sPath varchar(255) null"_s);
    EXPECT_EQ(
        d.queueIndexes().value(0),
        u"if not exists (select * from sysindexes where name = 'IX_Pos_u_PrintDishChild_ParentId' and id = object_id(N'[Pos_u_PrintDishChild]')) create index [IX_Pos_u_PrintDishChild_ParentId] on [Pos_u_PrintDishChild] ([ParentId])"_s);
    EXPECT_EQ(
        d.primaryKeyUpgrade(),
        u"if  not exists (select * from dbo.sysobjects where id = object_id(N'[PK_Pos_u_Print]')) alter table Pos_u_PrintDish add CONSTRAINT PK_Pos_u_Print PRIMARY KEY (OrderId)"_s);

    const QStringList header = d.createPrintDishTable().split(u'\n');
    // Two opening lines (the existence check and CREATE TABLE), 19 column lines, then five lines
    // of key and closing text.
    ASSERT_EQ(header.size(), 2 + 19 + 5);
    EXPECT_EQ(
        header[0],
        u" if not exists (select * from dbo.sysobjects where id = object_id(N'[Pos_u_PrintDish]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)"_s);
    EXPECT_EQ(header[1], u" CREATE TABLE [Pos_u_PrintDish] (  "_s);
    EXPECT_EQ(header[2], u" [PrintId] [varchar] (50) COLLATE Chinese_PRC_CI_AS NOT NULL ,"_s);
    EXPECT_EQ(header[3], u" [OrderId] [int] IDENTITY (1, 1) NOT NULL , "_s);
    EXPECT_EQ(header[5], u" [PrintTime] [datetime] NULL ,"_s);
    EXPECT_EQ(header[14], u" [InMoney] [money] NULL ,"_s);
    EXPECT_EQ(header[20], u" [TimeOutPrint] [varchar] (2) COLLATE Chinese_PRC_CI_AS NULL ,"_s);
    // The key is named PK_Pos_u_Print, the same name primaryKeyUpgrade checks for, so on a freshly
    // created table that upgrade adds nothing.
    EXPECT_EQ(header.mid(21),
              (QStringList{u" CONSTRAINT [PK_Pos_u_Print] PRIMARY KEY  CLUSTERED "_s, u" ( "_s,
                           u"   [PrintId] "_s, u" )  ON [PRIMARY]"_s, u" ) ON [PRIMARY] "_s}));

    const QStringList child = d.createPrintDishChildTable().split(u'\n');
    // Two opening lines, nine column lines and six closing lines. The nine created columns plus
    // the five the steps add make the 14 of kChildColumns.
    ASSERT_EQ(child.size(), 2 + 9 + 6);
    EXPECT_EQ(
        child[0],
        u" if not exists (select * from dbo.sysobjects where id = object_id(N'[Pos_u_PrintDishChild]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)"_s);
    EXPECT_EQ(child[1], u" CREATE TABLE [Pos_u_PrintDishChild] ( "_s);
    EXPECT_EQ(child[2], u" [PrintId] [int] IDENTITY (1, 1) NOT NULL , "_s);
    EXPECT_EQ(child[3], u" [ParentId] [varchar] (50) COLLATE Chinese_PRC_CI_AS NOT NULL ,"_s);
    EXPECT_EQ(child[7], u" [Nums] [float] NULL ,"_s);
    EXPECT_EQ(child.mid(11),
              (QStringList{u" CONSTRAINT [PK_Pos_U_PrintDishChild] PRIMARY KEY  CLUSTERED "_s,
                           u" ( "_s, u"   [PrintId], "_s, u"   [ParentId] "_s,
                           u" )  ON [PRIMARY] "_s, u" ) ON [PRIMARY] "_s}));
}

}  // namespace
