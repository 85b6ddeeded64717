/*
 * Each engine test gets its own named connection to the home's database, the service connection
 * `db`, and a `fileDb` view of the same file. `fileDb` is a second SQLite connection when the
 * backend is SQL Server and the same connection otherwise. SetUp lays out the queue tables, seeds
 * a few base rows and starts a run on `state`. The helpers then write stations, dishes, routes and
 * order lines through `fileDb`, and read back tickets, child rows and trace lines the same way.
 * The worker is made on first use from `state`, `clock` and `db`, and is driven one intake pass at
 * a time.
 */
#include "engine_fixture.h"

#include "engine/queue_schema.h"
#include "platform/database.h"
#include "platform/gbk_text.h"
#include "platform/ini_file.h"
#include "platform/sql_dialect.h"
#include "test_support/thread_guard.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace cookhub::test {

// Only `*.txt` files are read, sorted by name. A file that fails to open still adds an entry, an
// empty one, because readAll on an unopened QFile returns nothing.
QStringList filePrinterTexts(const QString& folder) {
    QStringList texts;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({u"*.txt"_s}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::ReadOnly);
        texts << QString::fromUtf8(f.readAll());
    }
    return texts;
}

QStringList QueuedTicket::dishNames() const {
    QStringList names;
    for (const QueuedLine& line : lines) names << line.dishName;
    return names;
}

// The connection is named after the suite and the test, for example "Suite.Test", so each test has
// its own entry in Qt's connection registry; the file view uses the same name plus ".file".
void EngineTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    connection =
        QString::fromLatin1(info->test_suite_name()) + u'.' + QString::fromLatin1(info->name());
    QString error;
    ASSERT_TRUE(openConnection(connection, home.connectionString(), home.appDir(), 5, &error))
        << backendName() << ": " << error.toStdString();
    db = QSqlDatabase::database(connection);
    // On SQL Server the file view is a separate SQLite connection in the same app folder. On
    // SQLite it shares the service connection, so statements from both views run on one handle.
    if (testBackend() == Backend::SqlServer) {
        ASSERT_TRUE(
            openConnection(connection + u".file"_s, sqliteConnectionString(), home.appDir(), 5));
        fileDb = QSqlDatabase::database(connection + u".file"_s);
    } else {
        fileDb = db;
    }
    // The queue layout is applied through the service connection before any row is seeded or any
    // worker is made.
    QueueSchema(db, SqlDialect::forDatabase(db)).update(false, u"1.0.1.21"_s);
    state.appDir = home.appDir();
    // The Reports folder must exist before writeSetting writes Print.ini into it.
    QDir().mkpath(home.appDir() + u"Reports"_s);
    sql(u"insert into pos_sys_parameter values ('print_mode', '3', '')"_s);
    sql(u"insert into pos_sys_operator values ('1', '小王')"_s);
    sql(u"insert into pos_bt_dish_unit values ('01', '份')"_s);
    sql(u"insert into pos_bt_floor values ('01', '大厅')"_s);
    // Table V1 names area '02', which no floor row seeded here defines.
    sql(u"insert into pos_bt_table values ('T1', '一号桌', '01', 4), ('T2', '二号桌', '01', 4), ('V1', '包间', '02', 8)"_s);
    sql(u"insert into pos_bt_dish_spec values ('S1', '大份'), ('LONG', '特别特别辣的做法少油')"_s);
    // The run begins only after seeding; makeWorker later takes `state.currentToken()`, so every
    // worker made in this test carries this run's token.
    state.beginRun();
}

void EngineTest::TearDown() {
    // A test that failed with its worker still running: end the run, then wait.
    state.stop();
    endThread(worker);
    // Both handles are cleared before the connections are removed, because Qt's removeDatabase
    // expects no QSqlDatabase copies to remain. On SQLite no ".file" connection was opened, and
    // the same steps still run for that name.
    db = QSqlDatabase();
    fileDb = QSqlDatabase();
    closeConnection(connection);
    QSqlDatabase::removeDatabase(connection);
    closeConnection(connection + u".file"_s);
    QSqlDatabase::removeDatabase(connection + u".file"_s);
}

// Statements always run on the file view, so they are adapted with the SQLite dialect whatever the
// backend. A failure is recorded as a non-fatal expectation that includes the statement and its
// error, and is also returned to the caller.
bool EngineTest::sql(const QString& statement) {
    QSqlQuery q(fileDb);
    const bool ok = q.exec(SqlDialect::sqlite().adapt(statement));
    EXPECT_TRUE(ok) << statement.toStdString() << ": " << q.lastError().text().toStdString();
    return ok;
}

void EngineTest::station(int id, const QString& name, int type, int printers,
                         const QString& printer) {
    // An empty printer defaults to "printer-<id>". For id 3 that gives printers "printer-3",
    // "printer-3-2" and "printer-3-3", with the spare printer fixed to "spare".
    const QString p = printer.isEmpty() ? u"printer-%1"_s.arg(id) : printer;
    sql(u"insert into pos_bt_dish_cookprint (int_id, vch_name, cookprint_type, int_printer, vch_printer1, vch_printer2, vch_printer3, bak_cookprint, vch_PrinterIp, sPath) values (%1, '%2', %3, %4, '%5', '%5-2', '%5-3', 'spare', '', '[80格式]')"_s
            .arg(id)
            .arg(name)
            .arg(type)
            .arg(printers)
            .arg(p));
}

void EngineTest::dish(const QString& no, const QString& name, const QString& type,
                      const QString& series) {
    // Every dish gets unit '01', the one unit that SetUp seeds.
    sql(u"insert into pos_bt_dish (ch_dishno, vch_dishname, ch_dish_typeno, ch_dish_seriesno, ch_dish_unitno) values ('%1', '%2', '%3', '%4', '01')"_s
            .arg(no, name, type, series));
}

void EngineTest::route(const QString& dish, int orderStation, int outputStation, int orderArea,
                       int outputArea) {
    // The values are positional, so they must follow pos_cp_dish_print's column order. Each of the
    // four routes becomes a Y/N flag and then an id or NULL. route("D1", 2) gives 'D1', 'Y', 2,
    // 'N', NULL, 'N', NULL, 'N', NULL.
    auto id = [](int v) { return v ? QString::number(v) : u"NULL"_s; };
    auto yes = [](int v) { return v ? u"'Y'"_s : u"'N'"_s; };
    sql(u"insert into pos_cp_dish_print values ('%1', %2, %3, %4, %5, %6, %7, %8, %9)"_s.arg(
        dish, yes(orderStation), id(orderStation), yes(outputStation), id(outputStation),
        yes(orderArea), id(orderArea), yes(outputArea), id(outputArea)));
}

int EngineTest::order(const OrderLine& l) {
    // The order time is the fake clock's time minus minutesAgo minutes, so the default of 5 puts
    // the order five minutes before the clock. Both operdate columns get this same value.
    const QString when = formatDateTime(clock.now().addSecs(-60LL * l.minutesAgo));
    QSqlQuery q(fileDb);
    q.prepare(
        u"insert into pos_u_orderdish (ch_billno, ch_tableno, ch_oldtableno, ch_dishno, ch_dish_barcode, num_num, num_price, num_addprice, int_discount, int_discount2, ch_presentflag, ch_cancelflag, ch_togono, vch_print_memo, vch_reason, dt_operdate, dt_dis_operdate, vch_operid, ch_printflag, ch_outflag1, ch_outflag2) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N')"_s);
    // The 20 bound values follow the column list in order; ch_outflag2, the last column, is always
    // 'N'.
    for (const QVariant& v :
         {QVariant(l.bill),     QVariant(l.table),     QVariant(l.oldTable),  QVariant(l.dish),
          QVariant(l.barcode),  QVariant(l.num),       QVariant(l.price),     QVariant(l.addPrice),
          QVariant(l.discount), QVariant(l.discount2), QVariant(l.present),   QVariant(l.cancel),
          QVariant(l.togo),     QVariant(l.memo),      QVariant(l.reason),    QVariant(when),
          QVariant(when),       QVariant(l.operId),    QVariant(l.printFlag), QVariant(l.outFlag)})
        q.addBindValue(v);
    EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
    // The new row's int_flowid is read from lastInsertId; if none is reported, toInt gives 0.
    return q.lastInsertId().toInt();
}

QString EngineTest::flag(int flowId, const QString& column) {
    QSqlQuery q(fileDb);
    q.exec(u"select %1 from pos_u_orderdish where int_flowid = %2"_s.arg(column).arg(flowId));
    return q.next() ? q.value(0).toString() : u"<none>"_s;
}

std::vector<QueuedTicket> EngineTest::tickets() {
    std::vector<QueuedTicket> result;
    QSqlQuery h(fileDb);
    // Headers come in OrderId order, and each header's lines come in child PrintId order, so tests
    // can compare lists by position.
    EXPECT_TRUE(h.exec(u"select * from Pos_u_PrintDish order by OrderId"_s));
    while (h.next()) {
        QueuedTicket t;
        t.printId = h.value(u"PrintId"_s).toString();
        t.title = h.value(u"Title"_s).toString();
        t.tableNo = h.value(u"TableNo"_s).toString();
        t.oldTableNo = h.value(u"OldTableNo"_s).toString();
        // toString gives "" for both NULL and an empty string, so the separate null flags let a
        // test tell the two apart.
        t.oldTableNoNull = h.value(u"OldTableNo"_s).isNull();
        t.billNo = h.value(u"BillNo"_s).toString();
        t.station = h.value(u"vch_Name"_s).toString();
        t.printName = h.value(u"PrintName"_s).toString();
        t.printName2 = h.value(u"PrintName2"_s).toString();
        t.printName2Null = h.value(u"PrintName2"_s).isNull();
        t.printName3 = h.value(u"PrintName3"_s).toString();
        t.printName3Null = h.value(u"PrintName3"_s).isNull();
        t.isPrint = h.value(u"IsPrint"_s).toString();
        t.sPath = h.value(u"sPath"_s).toString();
        t.bakPrinter = h.value(u"BakPrinter"_s).toString();
        t.op = h.value(u"vch_operator"_s).toString();
        t.allMoney = h.value(u"AllMoney"_s).toDouble();
        t.inMoney = h.value(u"InMoney"_s).toDouble();
        QSqlQuery c(fileDb);
        c.exec(u"select * from Pos_u_PrintDishChild where ParentId = '%1' order by PrintId"_s.arg(
            t.printId));
        while (c.next()) {
            QueuedLine l;
            l.dishName = c.value(u"DishName"_s).toString();
            l.unit = c.value(u"DishUnit"_s).toString();
            l.memo = c.value(u"vch_print_memo"_s).toString();
            l.reason = c.value(u"vch_reason"_s).toString();
            // A NULL barcode reads as "<null>", keeping it distinct from an empty spec.
            l.spec = c.value(u"ch_dish_barcode"_s).isNull()
                         ? u"<null>"_s
                         : c.value(u"ch_dish_barcode"_s).toString();
            l.oldTableNo = c.value(u"ch_oldtableno"_s).toString();
            l.oldTableName = c.value(u"ch_oldtableName"_s).toString();
            l.dishNo = c.value(u"ch_dishno"_s).toString();
            l.nums = c.value(u"Nums"_s).toDouble();
            l.price = c.value(u"num_price"_s).toDouble();
            l.addPrice = c.value(u"num_AddPrice"_s).toDouble();
            t.lines.push_back(l);
        }
        result.push_back(std::move(t));
    }
    return result;
}

int EngineTest::childRows() {
    QSqlQuery q(fileDb);
    q.exec(u"select count(*) from Pos_u_PrintDishChild"_s);
    // Returns -1 if the count query yields no row, which is distinct from a count of 0.
    return q.next() ? q.value(0).toInt() : -1;
}

QStringList EngineTest::traceLines() const {
    QFile file(home.appDir() + u"CookhubTrace.txt"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The trace is read as GBK-encoded text, split on CRLF, with empty lines dropped. A missing
    // trace file gives an empty list.
    QStringList lines = decodeGbk(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    for (QString& line : lines) line = line.mid(19 + 6);  // date-time and six spaces
    return lines;
}

void EngineTest::writeSetting(const QString& key, const QString& value) {
    WriteIniString(home.appDir() + u"Reports\\Print.ini"_s, u"PrintParam"_s, key, value);
}

std::unique_ptr<TPrintThread> EngineTest::makeWorker() {
    // The worker is bound to `db` and to the connection name when it is made, which is why
    // restartServer drops it after reopening the connection.
    return std::make_unique<TPrintThread>(state, clock, state.currentToken(), db, connection);
}

void EngineTest::runPass(IntakePass pass) {
    // The worker is made lazily, so one worker serves every pass of a test until it is reset.
    if (!worker)
        worker = makeWorker();
    worker->runPass(db, pass);
}

void EngineTest::restartServer(const QStringList& options) {
    // This only applies to the SQL Server backend, since only then does the home have a server.
    ASSERT_TRUE(home.server());
    // The old worker is dropped before the restart; the next runPass makes a new one on the
    // reopened `db`.
    worker.reset();
    home.server()->setOptions(options);
    ASSERT_TRUE(home.server()->start());
    QString error;
    ASSERT_TRUE(openConnection(connection, home.connectionString(), home.appDir(), 5, &error))
        << error.toStdString();
    db = QSqlDatabase::database(connection);
}

void EngineTest::runAllPasses() {
    // The four passes always run in this order on the same worker: AreaDC, DC, AreaCP, then CP.
    for (IntakePass pass : {IntakePass::AreaDC, IntakePass::DC, IntakePass::AreaCP, IntakePass::CP})
        runPass(pass);
}

}  // namespace cookhub::test
