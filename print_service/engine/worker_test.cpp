#include "engine/sql_run.h"
#include "engine/ticket_writer.h"
#include "platform/app_paths.h"
#include "platform/gbk_text.h"
#include "platform/sql_dialect.h"
#include "test_support/engine_fixture.h"
#include "test_support/thread_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <numeric>
#include <thread>

using namespace Qt::StringLiterals;
using namespace cookhub;
using namespace cookhub::test;

namespace {

TEST(RunParameters, NumbersFallBackToTheirDefaults) {
    // WakeSettleMs, LateMinutes and FailoverSeconds: their ranges and fallbacks.
    const struct {
        int (*rule)(const QString&);
        const char16_t* text;
        int value;
    } bounded[] = {
        {settleFromSetting, u"", 300},        {settleFromSetting, u"0", 0},
        {settleFromSetting, u"5000", 5000},   {settleFromSetting, u"5001", 300},
        {settleFromSetting, u"abc", 300},     {lateFromSetting, u"0", 0},
        {lateFromSetting, u"1440", 1440},     {lateFromSetting, u"1441", 10},
        {lateFromSetting, u"-3", 10},         {failoverFromSetting, u"", 60},
        {failoverFromSetting, u"9", 60},      {failoverFromSetting, u"10", 10},
        {failoverFromSetting, u"3600", 3600}, {failoverFromSetting, u"1.5", 60},
    };
    for (const auto& b : bounded)
        EXPECT_EQ(b.rule(QString::fromUtf16(b.text)), b.value)
            << QString::fromUtf16(b.text).toStdString();
    const struct {
        const char16_t* text;
        int pause;
        int lookBack;
    } cases[] = {
        {u"", 3000, 120},      {u"abc", 3000, 120},
        {u"0", 3000, 120},     {u"-4", 3000, 120},
        {u"5", 5000, 120},     {u"60", 60000, 120},
        {u"120", 120000, 120}, {u"121", 121000, 121},
        {u"1.5", 3000, 120},   {u"99999999999999999999", 3000, 120},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(pauseFromSetting(text), c.pause) << text.toStdString();
        EXPECT_EQ(lookBackFromSetting(text), c.lookBack) << text.toStdString();
    }
}

class WorkerTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        dish(u"A1"_s, u"宫保鸡丁"_s);
        dish(u"A2"_s, u"鱼香肉丝"_s);
    }
};

TEST_F(WorkerTest, LoadParamsReadsTheSettingsAndTheBusinessDay) {
    writeSetting(u"cd_stakeout_refresh"_s, u"5"_s);
    writeSetting(u"em_notprint_time"_s, u"200"_s);
    writeSetting(u"ZqdPrint"_s, u"1"_s);
    writeSetting(u"JqcpdPrint"_s, u"1"_s);
    writeSetting(u"WriteLog"_s, u"yes"_s);
    sql(u"insert into pos_u_day_sumup (dt_begin, dt_end) values ('2026-12-09 09:00:00', '2026-12-09 23:00:00'), ('2026-12-10 09:00:00', '2026-12-10 23:45:10')"_s);
    auto w = makeWorker();
    EXPECT_EQ(w->params().pauseMilliseconds, 5000);
    EXPECT_EQ(w->params().lookBackMinutes, 200);
    EXPECT_TRUE(w->params().zqdPrint);
    EXPECT_TRUE(w->params().jqcpdPrint);
    EXPECT_FALSE(w->params().jqdPrint);
    EXPECT_FALSE(w->params().writeLog) << "only \"1\" switches a flag on";
    EXPECT_EQ(w->params().printMode, u"3"_s);
    EXPECT_EQ(state.businessDayStart(), u"2026-12-10 23:45:10"_s);

    sql(u"delete from pos_u_day_sumup"_s);
    EXPECT_EQ(makeWorker()->params().businessDayStart, u"1899-12-30 00:00:00"_s);

    sql(u"drop table pos_u_day_sumup"_s);
    EXPECT_THROW(makeWorker(), SqlFailure) << "no worker when a parameter query fails";
}

TEST_F(WorkerTest, HeaderTakesTheStationsPrintersFolderAndBackup) {
    station(1, u"凉菜"_s, 4, 2, u"cold"_s);
    station(2, u"面点"_s, 4, 3, u"pastry"_s);
    route(u"A1"_s, 1);
    route(u"A2"_s, 2);
    order({.dish = u"A1"_s});
    order({.dish = u"A2"_s});
    runPass(IntakePass::DC);
    const auto t = tickets();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].printName, u"cold"_s);
    EXPECT_EQ(t[0].printName2, u"cold-2"_s);
    EXPECT_TRUE(t[0].printName3Null);
    EXPECT_EQ(t[1].printName3, u"pastry-3"_s);
    for (const QueuedTicket& ticket : t) {
        EXPECT_EQ(ticket.isPrint, u"N"_s);
        EXPECT_EQ(ticket.sPath, u"[80格式]"_s);
        EXPECT_EQ(ticket.bakPrinter, u"spare"_s);
        EXPECT_EQ(ticket.tableNo, u"T1|一号桌"_s);
        EXPECT_EQ(ticket.op, u"小王"_s);
        EXPECT_TRUE(ticket.printId.startsWith(u'{') && ticket.printId.endsWith(u'}'));
        EXPECT_EQ(ticket.printId.size(), 38);
        EXPECT_EQ(ticket.printId, ticket.printId.toUpper());
    }
}

TEST_F(WorkerTest, OldTablesAreWrittenOnlyForTheTransferTitles) {
    station(1, u"出品"_s, 1);
    route(u"A1"_s, 0, 1);
    sql(u"insert into pos_u_table values ('T1', 'B1', 'T2', 4, '')"_s);
    order({.dish = u"A1"_s, .outFlag = u"S"_s, .oldTable = u"V1"_s});  // dish moved
    order({.dish = u"A1"_s, .outFlag = u"T"_s, .oldTable = u"V1"_s});  // table moved
    order({.dish = u"A1"_s, .oldTable = u"V1"_s});
    runPass(IntakePass::CP);
    const auto t = tickets();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].title, u"菜品转台出品单"_s);
    EXPECT_EQ(t[0].lines[0].oldTableNo, u"V1"_s);
    EXPECT_EQ(t[0].lines[0].oldTableName, u"包间"_s);
    EXPECT_TRUE(t[0].oldTableNoNull);
    EXPECT_EQ(t[1].title, u"转台出品单"_s);
    EXPECT_EQ(t[1].oldTableNo, u"T2|二号桌"_s);
    EXPECT_TRUE(t[1].lines[0].oldTableNo.isEmpty());
    EXPECT_EQ(t[2].title, u"出品单"_s);
    EXPECT_TRUE(t[2].oldTableNoNull);
    EXPECT_TRUE(t[2].lines[0].oldTableNo.isEmpty());
}

TEST_F(WorkerTest, SpecificationNamesAreLookedUpAndFittedToTheirColumn) {
    station(1, u"热菜"_s, 1);
    route(u"A1"_s, 1);
    const struct {
        const char16_t* barcode;
        const char16_t* spec;
    } cases[] = {
        {u"S1", u"大份"},         {u"S1 ", u"<null>"},  // trailing blank: no match
        {u"", u"<null>"},         {u"NONE", u"<null>"},
        {u"LONG", u"特别特别辣"},  // 10 GBK bytes of a longer name: the ticket still queues
    };
    for (const auto& c : cases) order({.dish = u"A1"_s, .barcode = QString::fromUtf16(c.barcode)});
    runPass(IntakePass::DC);
    const auto t = tickets();
    ASSERT_EQ(t.size(), std::size(cases));
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(t[i].lines[0].spec, QString::fromUtf16(cases[i].spec)) << i;
}

TEST_F(WorkerTest, TraceHasEachTicketsLinesBeforeItsHeader) {
    writeSetting(u"WriteLog"_s, u"1"_s);
    station(1, u"热菜"_s, 4);
    route(u"A1"_s, 1);
    route(u"A2"_s, 1);
    order({.dish = u"A1"_s, .num = 2, .price = 12.5, .memo = u"少辣"_s});
    order({.dish = u"A2"_s, .num = 1.5, .price = 20, .reason = u"快"_s});
    runPass(IntakePass::DC);
    const auto t = tickets();
    ASSERT_EQ(t.size(), 1u);
    const QString id = t[0].printId;
    const QStringList lines = traceLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"PrintDishChild | 点菜单 | 宫保鸡丁 | 份 | 2 | 12.5 | A1 | "_s + id +
                            u" | 少辣 |  | "_s);
    EXPECT_EQ(lines[1], u"PrintDishChild | 点菜单 | 鱼香肉丝 | 份 | 1.5 | 20 | A2 | "_s + id +
                            u" |  | 快 | "_s);
    EXPECT_TRUE(lines[2].startsWith(u"PrintDish | T1|一号桌 | 点菜单 | | | B1 | "_s))
        << lines[2].toStdString();
    EXPECT_TRUE(lines[2].endsWith(u" | 55 | 55 | 热菜 | "_s + id + u" | "_s))
        << lines[2].toStdString();
}

TEST_F(WorkerTest, AFailedTicketLeavesItsDishesWaitingAndNothingQueued) {
    station(1, u"热菜"_s, 1);
    route(u"A1"_s, 1);
    const int first = order({.dish = u"A1"_s});
    const int second = order({.dish = u"A1"_s});

    worker = makeWorker();
    TicketArrays arrays;
    {
        QSqlQuery stations(db), intake(db);
        runIntake(IntakePass::DC, stations, intake, 120, clock.now(), arrays);
    }
    ASSERT_EQ(arrays.ArrPerDish.size(), 2u);
    TicketWriter writer(db, clock, {});
    // The first ticket fails after its dishes were marked and its rows written, as a
    // lost connection or a full disk would make it.
    writer.beforeCommit = [&](const TDishRecord& r) {
        if (r.FlowIds.front() == QString::number(first))
            throw std::runtime_error("connection lost");
    };
    writer.CommitTickets(u"DC"_s, true, arrays);
    EXPECT_EQ(writer.committedTickets(), 1) << "fronts hear of the ticket that was kept only";

    EXPECT_EQ(flag(first), u"N"_s);
    EXPECT_EQ(flag(second), u"Y"_s);
    const auto t = tickets();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(childRows(), 1) << "no lines without a header";

    // The next cycle takes the waiting dish once.
    runPass(IntakePass::DC);
    runPass(IntakePass::DC);
    EXPECT_EQ(tickets().size(), 2u);
    EXPECT_EQ(flag(first), u"Y"_s);
}

TEST_F(WorkerTest, ADishTakenMeanwhileDropsItsWholeTicket) {
    station(1, u"热菜"_s, 4);
    route(u"A1"_s, 1);
    route(u"A2"_s, 1);
    const int first = order({.dish = u"A1"_s});
    const int second = order({.dish = u"A2"_s});
    order({.bill = u"B2"_s, .table = u"T2"_s, .dish = u"A1"_s});

    TicketArrays arrays;
    {
        QSqlQuery stations(db), intake(db);
        runIntake(IntakePass::DC, stations, intake, 120, clock.now(), arrays);
    }
    ASSERT_EQ(arrays.ArrPerTable.size(), 2u);
    // Another worker queued the first dish after this intake had read it.
    sql(u"update pos_u_orderdish set ch_printflag = 'Y' where int_flowid = %1"_s.arg(first));
    TicketWriter writer(db, clock, {});
    EXPECT_TRUE(writer.CommitTickets(u"DC"_s, true, arrays));
    const auto t = tickets();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].billNo, u"B2"_s);
    EXPECT_EQ(childRows(), 1);
    EXPECT_EQ(flag(second), u"N"_s) << "the ticket's other dish waits for the next cycle";

    // A run that ends inside the commit keeps nothing of the pass.
    sql(u"update pos_u_orderdish set ch_printflag = 'N'"_s);
    sql(u"delete from Pos_u_PrintDish"_s);
    sql(u"delete from Pos_u_PrintDishChild"_s);
    arrays.ClearTickets();
    {
        QSqlQuery stations(db), intake(db);
        runIntake(IntakePass::DC, stations, intake, 120, clock.now(), arrays);
    }
    const RunToken token = state.currentToken();
    writer.setRunToken(&token);
    writer.beforeCommit = [&](const TDishRecord&) { state.beginRun(); };  // a later Start
    EXPECT_FALSE(writer.CommitTickets(u"DC"_s, true, arrays));
    EXPECT_TRUE(tickets().empty());
    EXPECT_EQ(childRows(), 0);
    EXPECT_EQ(flag(first), u"N"_s);
}

// The POS writes a new letter on a dish after intake read it and before the commit:
// the ticket built from the old letter is dropped, and the next pass prints the new one.
TEST_F(WorkerTest, ALetterWrittenMeanwhileIsNotSwallowed) {
    station(1, u"热菜"_s, 4);
    route(u"A1"_s, 1);
    route(u"A2"_s, 1);
    const struct {
        const char16_t* letter;
        const char16_t* title;
    } cases[] = {{u"B", u"退菜单"}, {u"H", u"催菜单"}, {u"G", u"叫起单"}, {u"J", u"即起单"}};
    for (const auto& c : cases) {
        const QString letter = QString::fromUtf16(c.letter);
        SCOPED_TRACE(letter.toStdString());
        for (const char16_t* table :
             {u"pos_u_orderdish", u"Pos_u_PrintDish", u"Pos_u_PrintDishChild"})
            sql(u"delete from "_s + QString::fromUtf16(table));
        const int changed = order({.dish = u"A1"_s});
        const int other = order({.bill = u"B2"_s, .table = u"T2"_s, .dish = u"A2"_s});
        TicketArrays arrays;
        {
            QSqlQuery stations(db), intake(db);
            runIntake(IntakePass::DC, stations, intake, 120, clock.now(), arrays);
        }
        ASSERT_EQ(arrays.ArrPerTable.size(), 2u);
        sql(u"update pos_u_orderdish set ch_printflag = '%1' where int_flowid = %2"_s.arg(letter)
                .arg(changed));
        TicketWriter writer(db, clock, {});
        EXPECT_TRUE(writer.CommitTickets(u"DC"_s, true, arrays));
        EXPECT_TRUE(writer.failures().empty()) << "a change is no failure";
        EXPECT_EQ(flag(changed), letter) << "the new letter stays for the next cycle";
        EXPECT_EQ(flag(other), u"Y"_s);
        runPass(IntakePass::DC);
        QStringList titles;
        for (const QueuedTicket& t : tickets()) titles << t.title + u' ' + t.billNo;
        EXPECT_EQ(titles, (QStringList{u"点菜单 B2"_s, QString::fromUtf16(c.title) + u" B1"_s}));
        EXPECT_EQ(flag(changed), u"Y"_s);
    }
}

// An area ticket that fails leaves its dishes for the next cycle: the station pass of
// the same cycle must not print them at the dish's own station instead.
TEST_F(WorkerTest, AFailedAreaTicketIsNotPrintedAtTheStation) {
    station(1, u"热菜"_s, 4);
    station(2, u"传菜口"_s, 4);
    sql(u"insert into pos_cp_area_detail values (7, 2, '01')"_s);
    route(u"A1"_s, 1, 0, 7);
    route(u"A2"_s, 1);
    const int byArea = order({.dish = u"A1"_s});
    order({.dish = u"A2"_s});
    worker = makeWorker();
    bool failArea = true;
    worker->beforeTicketWrites = [&](const TDishRecord& r) {
        if (failArea && r.StationName == u"传菜口"_s)
            throw std::runtime_error("disk full");
    };
    ASSERT_TRUE(worker->runCycle(db));
    QStringList queued;
    for (const QueuedTicket& t : tickets()) queued << t.station + u' ' + t.dishNames().join(u',');
    EXPECT_EQ(queued, QStringList{u"热菜 鱼香肉丝"_s});
    EXPECT_EQ(flag(byArea), u"N"_s);
    EXPECT_EQ(state.failedTickets.load(), 1);

    failArea = false;
    ASSERT_TRUE(worker->runCycle(db));
    queued.clear();
    for (const QueuedTicket& t : tickets()) queued << t.station + u' ' + t.dishNames().join(u',');
    EXPECT_EQ(queued, (QStringList{u"热菜 鱼香肉丝"_s, u"传菜口 宫保鸡丁"_s}));
    EXPECT_EQ(state.failedTickets.load(), 0);
}

// A ticket that fails its commit says so in the trace and in the count the status text
// shows; a trace file that cannot be written keeps no ticket from the kitchen.
TEST_F(WorkerTest, FailuresAreTracedAndCountedAndTheTraceBlocksNothing) {
    writeSetting(u"WriteLog"_s, u"1"_s);
    station(1, u"热菜"_s, 1);
    route(u"A1"_s, 1);
    order({.bill = u"B7"_s, .dish = u"A1"_s});
    worker = makeWorker();
    worker->beforeTicketWrites = [](const TDishRecord&) { throw std::runtime_error("disk full"); };
    ASSERT_TRUE(worker->runCycle(db));
    EXPECT_TRUE(tickets().empty());
    EXPECT_EQ(state.failedTickets.load(), 1);
    EXPECT_TRUE(traceLines().contains(u"入队失败 | 点菜单 | 热菜 | B7 | disk full | "_s))
        << traceLines().join(u'\n').toStdString();

    worker->beforeTicketWrites = {};
    const QString traceFile = home.appDir() + u"CookhubTrace.txt"_s;
    QFile::remove(traceFile);
    ASSERT_TRUE(QDir().mkpath(traceFile)) << "a folder where the trace file should be";
    ASSERT_TRUE(worker->runCycle(db));
    EXPECT_EQ(tickets().size(), 1u);
    EXPECT_EQ(state.failedTickets.load(), 0);
    EXPECT_TRUE(state.traceUnwritable.load());
}

// Tickets become visible a few at a time: the marks of a long pass must not hold the
// POS's rows until its last ticket. Every 50 ms on both engines, and every 20 tickets
// where the engine locks rows rather than the whole database.
TEST_F(WorkerTest, ALongPassCommitsInSmallSteps) {
    station(1, u"热菜"_s, 1);
    route(u"A1"_s, 1);
    auto commitsOf = [&](int lines, int sleepMs) {
        sql(u"delete from pos_u_orderdish"_s);
        for (int i = 0; i < lines; ++i) order({.dish = u"A1"_s});
        TicketArrays arrays;
        {
            QSqlQuery stations(db), intake(db);
            runIntake(IntakePass::DC, stations, intake, 120, clock.now(), arrays);
        }
        TicketWriter writer(db, clock, {});
        std::vector<int> commits;
        writer.committed = [&](int n) { commits.push_back(n); };
        if (sleepMs > 0)
            writer.beforeWrites = [&](const TDishRecord&) { QThread::msleep(sleepMs); };
        EXPECT_TRUE(writer.CommitTickets(u"DC"_s, true, arrays));
        EXPECT_EQ(writer.committedTickets(), lines);
        EXPECT_EQ(std::accumulate(commits.begin(), commits.end(), 0), lines);
        return commits;
    };

    // 12 ms a ticket: the fifth ticket passes 50 ms at the latest.
    const std::vector<int> byTime = commitsOf(10, 12);
    EXPECT_GE(byTime.size(), 2u);
    for (int n : byTime) EXPECT_LE(n, 5);

    if (!SqlDialect::forDatabase(db).locksWholeDatabase()) {
        const std::vector<int> byCount = commitsOf(45, 0);
        EXPECT_GE(byCount.size(), 3u);
        for (int n : byCount) EXPECT_LE(n, 20);
    }
    EXPECT_EQ(tickets().size(), SqlDialect::forDatabase(db).locksWholeDatabase() ? 10u : 55u);
}

// A refresh time past the watchdog's two minutes: the worker beats while it pauses.
TEST_F(WorkerTest, ALongRefreshTimeStillShowsTheWorkerAlive) {
    writeSetting(u"cd_stakeout_refresh"_s, u"130"_s);
    worker = makeWorker();
    ASSERT_TRUE(worker->runCycle(db));
    EXPECT_EQ(clock.sleptMilliseconds(), 130000);
    EXPECT_EQ(state.heartbeat(), clock.now());

    // A Stop during the pause ends it at the next step.
    class StoppingClock final : public Clock {
      public:
        explicit StoppingClock(ServiceState& state) : state_(state) {}
        QDateTime now() const override { return QDateTime(QDate(2026, 12, 11), QTime(12, 0)); }
        void sleep(int ms) override {
            slept += ms;
            state_.stop();
        }
        int slept = 0;

      private:
        ServiceState& state_;
    } stopping(state);
    TPrintThread stopped(state, stopping, state.currentToken(), db, connection);
    EXPECT_FALSE(stopped.runCycle(db));
    EXPECT_EQ(stopping.slept, 1000);
}

// A clock whose sleeps pass at once and run what the POS does at its moments.
class ScriptedClock final : public Clock {
  public:
    explicit ScriptedClock(QDateTime start) : now_(std::move(start)) {}
    QDateTime now() const override { return now_; }
    void sleep(int ms) override {
        now_ = now_.addMSecs(ms);
        slept += ms;
        while (!script.empty() && script.front().first <= slept) {
            auto action = std::move(script.front().second);
            script.erase(script.begin());
            action();
        }
    }
    // At `ms` of slept time from the start: `action`.
    void at(qint64 ms, std::function<void()> action) { script.emplace_back(ms, std::move(action)); }
    qint64 slept = 0;

  private:
    QDateTime now_;
    std::vector<std::pair<qint64, std::function<void()>>> script;
};

// With WakeOnOrder the worker waits for the POS instead of the refresh time: a new
// order (written line by line) or a letter on a printed dish starts the next cycle
// once the POS has been quiet for the settle time, and the order's lines still make
// one ticket. Without news it waits the refresh time, as without the switch.
TEST_F(WorkerTest, WakeOnOrderStartsTheNextCycleWhenThePosHasSettled) {
    writeSetting(u"WakeOnOrder"_s, u"1"_s);
    writeSetting(u"WakeSettleMs"_s, u"300"_s);
    station(1, u"热菜"_s, 4);
    route(u"A1"_s, 1);
    route(u"A2"_s, 1);
    const int printedDish = order({.bill = u"B0"_s, .dish = u"A1"_s, .printFlag = u"Y"_s});
    const struct {
        const char* label;
        std::function<void()> pos;  // at 1000 ms into the wait
        qint64 lastWrite;           // when the POS last wrote, from the start of the wait
        QString title;
        int dishes;
    } cases[] = {
        {"an order of two lines, 120 ms apart",
         [&] { order({.bill = u"B1"_s, .dish = u"A1"_s, .minutesAgo = 0}); }, 1120, u"点菜单"_s, 2},
        {"a hurry on a printed dish",
         [&] {
             sql(u"update pos_u_orderdish set ch_printflag = 'H' where int_flowid = %1"_s.arg(
                 printedDish));
         },
         1000, u"催菜单"_s, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        sql(u"delete from Pos_u_PrintDish"_s);
        ScriptedClock scripted(clock.now());
        TPrintThread w(state, scripted, state.currentToken(), db, connection);
        ASSERT_TRUE(w.params().wakeOnOrder);
        ASSERT_TRUE(w.runCycle(db));
        EXPECT_EQ(scripted.slept, 3000) << "nothing new: the refresh time";
        EXPECT_TRUE(tickets().empty());

        const qint64 start = scripted.slept;
        scripted.at(start + 1000, c.pos);
        if (c.dishes == 2)
            scripted.at(start + 1120,
                        [&] { order({.bill = u"B1"_s, .dish = u"A2"_s, .minutesAgo = 0}); });
        ASSERT_TRUE(w.runCycle(db));
        const qint64 waited = scripted.slept - start;
        EXPECT_GE(waited, c.lastWrite + 300) << "not before the POS has settled";
        EXPECT_LE(waited, c.lastWrite + 300 + 250) << "and soon after";
        EXPECT_TRUE(tickets().empty()) << "queued by the next cycle";

        ASSERT_TRUE(w.runCycle(db));
        const auto t = tickets();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].title, c.title);
        EXPECT_EQ(t[0].lines.size(), size_t(c.dishes));
        EXPECT_EQ(state.heartbeat(), scripted.now()) << "beaten through the wait";
    }
}

// The real threads of two runs: worker A is held inside its first ticket's commit
// while a Start makes worker B, which takes the whole stream; released, A must not
// queue anything B has queued. With the workers cycling on their pause, and waking on
// new orders.
class TwoRealWorkers : public WorkerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TwoRealWorkers, OverlappingQueueEveryLineOnce) {
    if (GetParam())
        writeSetting(u"WakeOnOrder"_s, u"1"_s);
    // Real time with short pauses, so both threads cycle without spinning.
    class QuickClock final : public Clock {
      public:
        QDateTime now() const override { return QDateTime::currentDateTime(); }
        void sleep(int) override { QThread::msleep(20); }
    } quick;
    clock.set(quick.now());
    QTemporaryDir printers;
    qputenv("COOKHUB_PRINTER_DIR", QFile::encodeName(printers.path()));
    station(1, u"热菜"_s, 1);
    station(2, u"传菜"_s, 4);
    route(u"A1"_s, 1, 2);
    route(u"A2"_s, 1, 2);
    int lines = 0;
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i, ++lines)
            order({.bill = u"B%1"_s.arg(lines / 5),
                   .dish = lines % 2 ? u"A1"_s : u"A2"_s,
                   .memo = u"L%1"_s.arg(lines)});
    };
    auto waiting = [&] {
        QSqlQuery q(fileDb);
        q.exec(
            u"select count(*) from pos_u_orderdish where ch_printflag <> 'Y' or ch_outflag1 <> 'Y'"_s);
        return q.next() ? q.value(0).toInt() : -1;
    };
    feed(20);

    Gate held;
    std::atomic<int> heldTickets{0};
    std::unique_ptr<TPrintThread> a, b;
    const ScopeExit end([&] {
        held.open();
        state.stop();
        endThread(a);
        endThread(b);
        qunsetenv("COOKHUB_PRINTER_DIR");
    });
    a = std::make_unique<TPrintThread>(state, quick, state.currentToken(), db, connection);
    a->beforeTicketWrites = [&](const TDishRecord&) {
        if (heldTickets++ == 0)
            held.arriveAndWait();
    };
    a->start();
    ASSERT_TRUE(held.waitArrived());

    state.beginRun();  // Start while running: the tray menu, or the watchdog
    b = std::make_unique<TPrintThread>(state, quick, state.currentToken(), db, connection);
    b->start();
    feed(10);
    ASSERT_TRUE(waitUntil([&] { return waiting() == 0; })) << waiting() << " lines left";

    held.open();
    ASSERT_TRUE(a->wait(30000)) << "the replaced worker stops at its next check";
    EXPECT_EQ(heldTickets.load(), 1) << "and writes no further ticket";
    feed(10);
    ASSERT_TRUE(waitUntil([&] { return waiting() == 0; })) << waiting() << " lines left";
    state.stop();
    ASSERT_TRUE(b->wait(30000));

    // Every line once on an order ticket of station 1 and once on a table ticket of
    // station 2, nothing more.
    QSqlQuery q(fileDb);
    ASSERT_TRUE(q.exec(
        u"select c.vch_print_memo, h.vch_Name, count(*) from Pos_u_PrintDishChild c "
        "join Pos_u_PrintDish h on h.PrintId = c.ParentId group by c.vch_print_memo, h.vch_Name"_s));
    int pairs = 0;
    while (q.next()) {
        ++pairs;
        EXPECT_EQ(q.value(2).toInt(), 1)
            << q.value(0).toString().toStdString() << " at " << q.value(1).toString().toStdString();
    }
    EXPECT_EQ(pairs, 2 * lines);
}

INSTANTIATE_TEST_SUITE_P(CyclingOrWaking, TwoRealWorkers, ::testing::Bool(),
                         [](const auto& waking) {
                             return waking.param ? "WakingOnOrders" : "Cycling";
                         });

TEST_F(WorkerTest, CycleQueuesOnceAndAFailingQueryStopsTheService) {
    station(1, u"热菜"_s, 3);
    route(u"A1"_s, 1, 1);
    order({.dish = u"A1"_s});
    worker = makeWorker();
    // Fronts hear of each queued ticket and of the printing pass that handled them.
    int queued = 0, handled = 0;
    QObject::connect(&state.queueEvents, &QueueEvents::ticketsQueued, [&](int n) { queued += n; });
    QObject::connect(&state.queueEvents, &QueueEvents::ticketsHandled, [&] { ++handled; });
    ASSERT_TRUE(worker->runCycle(db));
    EXPECT_EQ(queued, 2);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(clock.sleptMilliseconds(), 3000);
    EXPECT_EQ(state.heartbeat(), clock.now()) << "beaten through the pause";
    ASSERT_TRUE(worker->runCycle(db));
    const auto t = tickets();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].title, u"点菜单"_s);
    EXPECT_EQ(t[1].title, u"出品单"_s);

    sql(u"drop table pos_bt_dish"_s);
    EXPECT_THROW(worker->runCycle(db), SqlFailure);

    // On its own thread the worker hands the failure to Stop and ends.
    std::atomic<int> stops{0};
    worker = makeWorker();
    worker->stopService = [&] {
        ++stops;
        state.stop();
    };
    worker->start();
    ASSERT_TRUE(worker->wait(20000));
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(state.runFlag(), u"N"_s);
}

TEST_F(WorkerTest, AStoppedOrSupersededWorkerDoesNoMoreWork) {
    station(1, u"热菜"_s, 1);
    route(u"A1"_s, 1);
    worker = makeWorker();
    state.beginRun();  // a later Start
    order({.dish = u"A1"_s});
    EXPECT_FALSE(worker->runCycle(db));
    EXPECT_TRUE(tickets().empty());

    auto current = makeWorker();
    state.stop();
    EXPECT_FALSE(current->runCycle(db));
    EXPECT_TRUE(tickets().empty());
}

}  // namespace
