/*
 * Tests the printing pass against a database fixture. Each test inserts waiting tickets into
 * Pos_u_PrintDish and their dish lines into Pos_u_PrintDishChild, runs one or more passes, and
 * then checks the IsPrint column and what each file printer received. SetUp points the file
 * printers at a temporary folder, copies the shipped templates beside the executable and turns
 * WriteLog on, so paper, marks and trace lines can all be read back. pass() builds a
 * PrintPassContext from fixture members, so faults, backups, busy printers and a stop set on the
 * fixture reach the pass. The last test calls ticketVariables and expressionText directly, without
 * a database.
 */
#include "engine/print_queue.h"
#include "engine/sql_run.h"
#include "engine/trace.h"
#include "platform/gbk_text.h"
#include "test_support/engine_fixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;
using namespace cookhub;
using namespace cookhub::test;

namespace {

// One waiting ticket's columns, with defaults that make a ready order ticket for printer hot
// queued 5 minutes ago; each test sets only the fields it varies. An empty printName2, printName3,
// oldTableNo or sPath is inserted as NULL.
struct QueueRow {
    QString title = u"点菜单"_s;
    QString tableNo = u"A01|大厅1号"_s;
    QString oldTableNo;
    QString billNo = u"B1"_s;
    QString printName = u"hot"_s;
    QString printName2;
    QString printName3;
    QString sPath = u"[80格式]"_s;
    QString isPrint = u"N"_s;
    // Sets PrintTime and dTime from the fixture clock; 121 puts a ticket outside the look-back
    // window.
    int minutesAgo = 5;    // PrintTime and dTime
    // Moves only dTime back by whole days, so with 2 the ticket stays in the window while its
    // order time is too old to print.
    int dTimeDaysAgo = 0;  // dTime further back
    double allMoney = 58, inMoney = 40;
    QStringList dishes = {u"宫保鸡丁"_s};
    // Stored in vch_Name; two transfer tickets that differ only by station and printer are not
    // repeats of each other.
    QString station = u"热菜"_s;
};

// The file printers record what the pass printed; a printer can be made busy, and a
// file printer whose name cannot be a folder refuses its jobs.
class RecordingOutput final : public PrinterOutput {
  public:
    // A printer named in busy reports 2 jobs waiting, which the pass reads as a printer not ready
    // and traces "打印机状态异常!". Any other printer answers as a real file printer.
    int jobCount(const QString& printer) override {
        return busy.contains(printer) ? 2 : PrinterOutput::jobCount(printer);
    }
    // Collects what the pass would show the user, such as the message about a transfer ticket
    // without a usable template.
    void showMessage(const QString& text) override { messages << text; }
    QStringList busy;
    QStringList messages;
};

class PrintQueueTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Each printer name becomes a subfolder of this temporary folder, holding the jobs it
        // received; TearDown unsets it.
        qputenv("COOKHUB_PRINTER_DIR", QFile::encodeName(printers.path()));
        // The shipped templates, as the build puts them beside the executable.
        for (const char16_t* folder : {u"80格式", u"58格式"}) {
            const QString from =
                QStringLiteral(COOKHUB_REPORTS_SOURCE_DIR) + u'/' + QString::fromUtf16(folder);
            const QString to = home.appDir() + u"Reports/"_s + QString::fromUtf16(folder);
            QDir().mkpath(to);
            for (const QString& name : QDir(from).entryList(QDir::Files))
                QFile::copy(from + u'/' + name, to + u'/' + name);
        }
        // With WriteLog on the pass writes trace lines, which traceLines() reads back.
        writeSetting(u"WriteLog"_s, u"1"_s);
        // Taken after EngineTest::SetUp, so a later state.stop() ends this token's run.
        token = state_.currentToken();
    }
    void TearDown() override {
        qunsetenv("COOKHUB_PRINTER_DIR");
        EngineTest::TearDown();
    }

    QString queue(const QueueRow& r) {
        // Static across tests, so a ticket id is never reused within one test process; the number
        // is zero-padded to four digits.
        static int serial = 0;
        const QString id = u"{TICKET-%1}"_s.arg(++serial, 4, 10, QLatin1Char('0'));
        // Both times come from the fixture clock: minutesAgo 5 gives a PrintTime 300 seconds
        // before clock.now().
        const QString printTime = formatDateTime(clock.now().addSecs(-60LL * r.minutesAgo));
        const QString dTime =
            formatDateTime(clock.now().addSecs(-60LL * r.minutesAgo).addDays(-r.dTimeDaysAgo));
        auto text = [](const QString& v) { return v.isEmpty() ? u"NULL"_s : u"'"_s + v + u"'"_s; };
        // vch_operator is always 小王. The arg calls are split because the amounts are numbers and
        // the remaining markers must be filled in order.
        sql(u"insert into Pos_u_PrintDish (PrintId, PrintTime, PrintName, PrintName2, PrintName3, TableNo, OldTableNo, Title, BillNo, sPath, dTime, AllMoney, InMoney, IsPrint, vch_operator, vch_Name) values ('%1', '%2', %3, %4, %5, '%6', %7, '%8', '%9', %10, '%11', %12, %13, '%14', '小王', '%15')"_s
                .arg(id, printTime, text(r.printName), text(r.printName2), text(r.printName3),
                     r.tableNo, text(r.oldTableNo), r.title, r.billNo)
                .arg(text(r.sPath), dTime)
                .arg(r.allMoney)
                .arg(r.inMoney)
                .arg(r.isPrint, r.station));
        // Every line gets code D, quantity 1 and price 10. An empty list leaves a ticket without
        // lines, which the pass leaves waiting.
        for (const QString& dish : r.dishes) {
            sql(u"insert into Pos_u_PrintDishChild (ParentId, ch_dishno, DishName, DishUnit, Nums, num_price) values ('%1', 'D', '%2', '份', 1, 10)"_s
                    .arg(id, dish));
        }
        return id;
    }

    // Reads one column of a ticket: "<null>" for NULL, and "<gone>" when the pass deleted the row,
    // as it does with a repeated transfer.
    QString state(const QString& id, const QString& column = u"IsPrint"_s) {
        QSqlQuery q(fileDb);
        q.exec(u"select %1 from Pos_u_PrintDish where PrintId = '%2'"_s.arg(column, id));
        return q.next() ? (q.value(0).isNull() ? u"<null>"_s : q.value(0).toString()) : u"<gone>"_s;
    }

    // The text renderings a file printer received, in print order.
    QStringList printed(const QString& printer) {
        return filePrinterTexts(printers.path() + u'/' + printer);
    }

    bool pass() {
        // The worker is made once per test, at its first pass, so settings written before that
        // pass (ZqdPrint, ZqcpdPrint) are the ones it loads.
        if (!worker)
            worker = makeWorker();
        // Writes the trace directly, without the worker's catch, so a trace that cannot be written
        // fails the test.
        const std::function<void(const QString&)> trace = [this](const QString& text) {
            WriteTrace(home.appDir(), clock, text);
        };
        // The context holds references to fixture members, so whatever output.busy and state_ hold
        // at the call is what the pass sees.
        PrintPassContext context{db, worker->params(), clock, token, state_, output, report, trace};
        return PrintQueue(context);
    }

    QTemporaryDir printers;
    RecordingOutput output;
    report::Report report;
    RunToken token;
    // The same object as EngineTest::state; printList faults and stop() set through either name
    // reach the pass.
    ServiceState& state_ = EngineTest::state;
};

TEST_F(PrintQueueTest, PrintsWaitingTicketsInQueueOrderAndMarksThemDone) {
    const QString first = queue({.dishes = {u"宫保鸡丁"_s, u"鱼香肉丝"_s}});
    const QString second =
        queue({.title = u"退菜单"_s, .tableNo = u"A02|大厅2号"_s, .dishes = {u"(退)水煮鱼"_s}});
    // No dish lines, so this ticket must stay N and print nothing.
    const QString noLines = queue({.dishes = {}});
    const QString old = queue({.minutesAgo = 121});
    ASSERT_TRUE(pass());

    const QStringList papers = printed(u"hot"_s);
    ASSERT_EQ(papers.size(), 2);
    EXPECT_TRUE(papers[0].contains(u"点菜单"_s) && papers[0].contains(u"A01"_s) &&
                papers[0].contains(u"大厅1号"_s) && papers[0].contains(u"鱼香肉丝"_s))
        << papers[0].toStdString();
    EXPECT_TRUE(papers[1].contains(u"退菜单"_s) && papers[1].contains(u"(退)水煮鱼"_s))
        << papers[1].toStdString();
    EXPECT_EQ(state(first), u"Y"_s);
    EXPECT_EQ(state(second), u"Y"_s);
    EXPECT_EQ(state(noLines), u"N"_s) << "a ticket without lines waits";
    EXPECT_EQ(state(old), u"N"_s) << "outside the look-back window";
    // The two skipped tickets left no job file either.
    EXPECT_FALSE(QDir(printers.path() + u"/hot"_s).exists(u"0003.txt"_s));
}

TEST_F(PrintQueueTest, BackupPrinterTakesTheTicketAndItsConfirmations) {
    // hot is faulted and spare is its backup, so a ticket for hot prints on spare.
    state_.printList.setFault(u"hot"_s, true);
    state_.printList.setBackup(0, u"hot"_s, u"spare"_s, 1);
    const QString ticket = queue({});
    // Both have IsPrint S. The mark to Y goes only to the one on spare, the printer that actually
    // printed; the one on hot keeps S.
    const QString sentToSpare = queue({.printName = u"spare"_s, .isPrint = u"S"_s});
    const QString sentToHot = queue({.isPrint = u"S"_s});
    ASSERT_TRUE(pass());
    EXPECT_EQ(printed(u"spare"_s).size(), 1);
    EXPECT_TRUE(printed(u"hot"_s).isEmpty());
    EXPECT_EQ(state(ticket), u"Y"_s);
    EXPECT_EQ(state(sentToSpare), u"Y"_s) << "confirmed on the printer actually used";
    EXPECT_EQ(state(sentToHot), u"S"_s);
}

// A ticket says on its paper when it prints on a backup (the printer it was meant for)
// and when it prints more than LateMinutes (10) after it was queued; otherwise neither.
TEST_F(PrintQueueTest, BannersTellABackupsAndALateTicket) {
    state_.printList.setFault(u"hot"_s, true);
    state_.printList.setBackup(0, u"hot"_s, u"spare"_s, 1);
    // 10 minutes is not late and 11 is, so a ticket is late only when it is more than LateMinutes
    // old. A hot ticket moved to spare says "转自 hot" whether it is late or not.
    const struct {
        QString printName;
        int minutesAgo;
        QString paperOn;
        bool moved;
        QString late;  // the line's text, empty when none
    } cases[] = {
        {u"hot"_s, 5, u"spare"_s, true, {}},
        {u"hot"_s, 23, u"spare"_s, true, u"延迟 23 分钟"_s},
        {u"cold"_s, 10, u"cold"_s, false, {}},
        {u"cold"_s, 11, u"cold"_s, false, u"延迟 11 分钟"_s},
    };
    // The bill number carries the minutes, so each paper can be found by L5, L23, L10 or L11.
    for (const auto& c : cases)
        queue({.billNo = u"L%1"_s.arg(c.minutesAgo),
               .printName = c.printName,
               .minutesAgo = c.minutesAgo});
    ASSERT_TRUE(pass());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.minutesAgo);
        QString paper;
        for (const QString& text : printed(c.paperOn))
            if (text.contains(u"L%1"_s.arg(c.minutesAgo)))
                paper = text;
        ASSERT_FALSE(paper.isEmpty());
        EXPECT_EQ(paper.contains(u"转自 hot"_s), c.moved) << paper.toStdString();
        EXPECT_EQ(paper.contains(u"延迟"_s), !c.late.isEmpty()) << paper.toStdString();
        if (!c.late.isEmpty()) {
            EXPECT_TRUE(paper.contains(c.late)) << paper.toStdString();
        }
    }
}

TEST_F(PrintQueueTest, WaitingReasonsLeaveTheTicketWaitingWithTheirTrace) {
    output.busy << u"busy"_s;
    const QString busy = queue({.printName = u"busy"_s});
    // Reasons to wait, in order: a busy printer, no template folder, an unknown folder, a transfer
    // ticket with an unknown folder, and an order time 2 days back.
    const QString noFolder = queue({.sPath = QString()});
    const QString noTemplate = queue({.sPath = u"[99格式]"_s});
    const QString transfer =
        queue({.title = u"转台出品单"_s, .tableNo = u"A03|x"_s, .sPath = u"[99格式]"_s});
    const QString timedOut = queue({.dTimeDaysAgo = 2});
    ASSERT_TRUE(pass());

    for (const QString& id : {busy, noFolder, noTemplate, transfer, timedOut})
        EXPECT_EQ(state(id), u"N"_s) << id.toStdString();
    // 19 characters is the length of a yyyy-MM-dd hh:mm:ss text, such as 2026-12-11 09:05:00.
    EXPECT_EQ(state(timedOut, u"dTimeOut"_s).size(), 19) << "stamped with the server time";
    EXPECT_EQ(state(busy, u"dTimeOut"_s), u"<null>"_s);
    // Four trace lines for five tickets: the timed-out ticket gets a dTimeOut stamp instead. The
    // transfer ticket traces the same line as the unknown folder and also shows the message.
    EXPECT_EQ(traceLines(), (QStringList{u"打印机状态异常!"_s, u"格式未选择!"_s, u"格式未知错误!"_s,
                                         u"格式未知错误!"_s}));
    EXPECT_EQ(output.messages,
              QStringList{u"转台出品单打印格式不能为空,或设置有误，请设置好打印格式！"_s});
    EXPECT_TRUE(printed(u"hot"_s).isEmpty());
}

TEST_F(PrintQueueTest, SwitchedOffKindsAreDroppedAndTheOthersPrint) {
    // ZqdPrint 0 drops 叫起单 tickets and ZqcpdPrint 1 prints 叫起出品单; both end Y, but only one reaches
    // paper.
    writeSetting(u"ZqdPrint"_s, u"0"_s);
    writeSetting(u"ZqcpdPrint"_s, u"1"_s);
    const QString callUp = queue({.title = u"叫起单"_s});
    const QString callUpOutput = queue({.title = u"叫起出品单"_s});
    ASSERT_TRUE(pass());
    EXPECT_EQ(state(callUp), u"Y"_s);
    EXPECT_EQ(state(callUpOutput), u"Y"_s);
    const QStringList papers = printed(u"hot"_s);
    ASSERT_EQ(papers.size(), 1);
    EXPECT_TRUE(papers[0].contains(u"叫起出品单"_s));
}

TEST_F(PrintQueueTest, SubTableSuffixThreePrintersAndRepeatedTransfers) {
    // Bill B7 sits at sub-table 2 of table A01; the queued bill "B7 " still finds this row despite
    // its trailing space.
    sql(u"insert into pos_u_table_temp values ('B7', 'A01', '2')"_s);
    const QString sub = queue({.tableNo = u"A01|大厅1号"_s,
                               .billNo = u"B7 "_s,
                               .printName2 = u"hot2"_s,
                               .printName3 = u"hot3"_s});
    const QString firstMove =
        queue({.title = u"转台出品单"_s, .tableNo = u"A05|五号"_s, .billNo = u"B9"_s});
    const QString secondMove =
        queue({.title = u"转台出品单"_s, .tableNo = u"A05|五号"_s, .billNo = u"B9"_s});
    // The same move told to another kitchen, and a later one already on paper: both
    // are not repeats of the first.
    const QString otherKitchen = queue({.title = u"转台出品单"_s,
                                        .tableNo = u"A05|五号"_s,
                                        .billNo = u"B9"_s,
                                        .printName = u"cold"_s,
                                        .station = u"凉菜"_s});
    const QString printedMove = queue(
        {.title = u"转台出品单"_s, .tableNo = u"A05|五号"_s, .billNo = u"B9"_s, .isPrint = u"Y"_s});
    ASSERT_TRUE(pass());
    EXPECT_EQ(state(otherKitchen), u"Y"_s);
    EXPECT_EQ(printed(u"cold"_s).size(), 1);
    EXPECT_EQ(state(printedMove), u"Y"_s) << "history stays";

    // The suffix _2 is written back into TableNo and printed on each of the three printers.
    EXPECT_EQ(state(sub, u"TableNo"_s), u"A01|大厅1号_2"_s);
    for (const QString& printer : {u"hot"_s, u"hot2"_s, u"hot3"_s}) {
        ASSERT_FALSE(printed(printer).isEmpty()) << printer.toStdString();
        EXPECT_TRUE(printed(printer)[0].contains(u"大厅1号_2"_s)) << printer.toStdString();
    }
    EXPECT_EQ(printed(u"hot2"_s).size(), 1);
    EXPECT_EQ(state(firstMove), u"Y"_s);
    EXPECT_EQ(state(secondMove), u"<gone>"_s);
    // 2 papers: the sub-table ticket and the first transfer. The identical second transfer was
    // deleted without printing.
    EXPECT_EQ(printed(u"hot"_s).size(), 2);
}

// SQL Server refuses a text longer than its column; the trigger does the same here.
TEST_F(PrintQueueTest, APrintedTicketEndsDoneWhenItsSuffixDoesNotFit) {
    // The trigger refuses a TableNo longer than 50 characters.
    sql(u"create trigger refuse_long_table before update of TableNo on Pos_u_PrintDish "
        "when length(new.TableNo) > 50 begin select raise(abort, 'truncated'); end"_s);
    // The pass limits TableNo by bytes, counting each Chinese character as two, as GBK does. 4+46
    // is already 50, so _12 is left off. 4+22×2+2 is 50, so _3 fits. 5+22×2 is 49, so only the
    // underscore of _甲 fits.
    const struct {
        QString tableNo, tempId, stored;
    } cases[] = {
        {u"A01|"_s + QString(46, u'x'), u"12"_s, u"A01|"_s + QString(46, u'x')},  // 50 bytes
        {u"A02|"_s + QString(22, u'厅'), u"3"_s, u"A02|"_s + QString(22, u'厅') + u"_3"_s},
        {u"A03|x"_s + QString(22, u'厅'), u"甲"_s, u"A03|x"_s + QString(22, u'厅') + u'_'},
    };
    std::vector<QString> ids;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const QString bill = u"B%1"_s.arg(i);
        // The table code is the first three characters of TableNo, such as A01.
        sql(u"insert into pos_u_table_temp values ('%1', '%2', '%3')"_s.arg(
            bill, cases[i].tableNo.left(3), cases[i].tempId));
        ids.push_back(queue({.tableNo = cases[i].tableNo, .billNo = bill}));
    }
    ASSERT_TRUE(pass());
    // A second pass shows that a ticket whose suffix did not fit is not printed again.
    ASSERT_TRUE(pass());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(state(ids[i]), u"Y"_s);
        EXPECT_EQ(state(ids[i], u"TableNo"_s), cases[i].stored);
    }
    EXPECT_EQ(printed(u"hot"_s).size(), 3) << "each printed once";
}

// What real SQL Server installations do, each switched on in the test server: a
// driver that keeps transactions by IMPLICIT_TRANSACTIONS, NOCOUNT on, a day-first
// login (the 14th, read day first, is no date at all) and a database whose default
// collation is not Chinese. With each, an order is queued once, its dish marked, the
// ticket printed with its Chinese sub-table suffix and marked printed.
TEST_F(PrintQueueTest, TheBehavioursOfRealServersPrintEveryOrderOnce) {
    if (testBackend() != Backend::SqlServer)
        GTEST_SKIP() << "the behaviours are a SQL Server's";
    station(1, u"热菜"_s, 1, 1, u"hot"_s);
    route(u"A1"_s, 1);
    const QDateTime start = clock.now();
    const struct {
        QStringList options;
        int daysLater;
    } cases[] = {
        {{u"--implicit-transactions"_s}, 0},
        {{u"--nocount"_s}, 0},
        {{u"--dateformat"_s, u"dmy"_s}, 3},
        {{u"--collation"_s, u"latin1"_s}, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        restartServer(c.options);
        // With dmy the clock is moved 3 days on, to a day that read day-first is no date.
        clock.set(start.addDays(c.daysLater));
        const QString bill = u"B%1"_s.arg(++n);
        sql(u"insert into pos_u_table_temp values ('%1', 'T1', '甲')"_s.arg(bill));
        const int flow = order({.bill = bill, .dish = u"A1"_s, .memo = u"少辣"_s});
        runAllPasses();
        EXPECT_EQ(flag(flow), u"Y"_s) << "taken once";
        ASSERT_TRUE(pass());
        std::vector<QueuedTicket> mine;
        for (const QueuedTicket& t : tickets())
            if (t.billNo == bill)
                mine.push_back(t);
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].isPrint, u"Y"_s);
        EXPECT_EQ(mine[0].tableNo, u"T1|一号桌_甲"_s);
        // The printer folder lasts across restarts, so after case n it holds n papers.
        EXPECT_EQ(printed(u"hot"_s).size(), static_cast<qsizetype>(n));
    }
}

// The database goes away between the paper and the mark (the trigger refuses the
// mark as a lost connection would): the ticket is not printed again, it is marked
// first when the database answers.
TEST_F(PrintQueueTest, ATicketOnPaperWhoseMarkWasLostIsMarkedNotPrintedAgain) {
    const QString id = queue({});
    // From now on, marking a ticket Y aborts after the ticket has printed.
    sql(u"create trigger lose_mark before update of IsPrint on Pos_u_PrintDish "
        "when new.IsPrint = 'Y' begin select raise(abort, 'connection lost'); end"_s);
    // The result is ignored: this pass prints, then loses its mark.
    pass();
    EXPECT_EQ(printed(u"hot"_s).size(), 1);
    EXPECT_EQ(state(id), u"N"_s);

    // Still away: the pass stops at the kept mark and prints nothing.
    EXPECT_THROW(pass(), SqlFailure);
    EXPECT_EQ(printed(u"hot"_s).size(), 1);

    sql(u"drop trigger lose_mark"_s);
    ASSERT_TRUE(pass());
    EXPECT_EQ(state(id), u"Y"_s);
    EXPECT_EQ(printed(u"hot"_s).size(), 1) << "on paper once";
}

TEST_F(PrintQueueTest, ARefusedJobIsNotMarkedPrintedAndIsTriedAgain) {
    // A printer name with slashes cannot be a folder, so the first printer refuses the job. hot2
    // then gets nothing either, and the ticket stays N.
    const QString refused = queue({.printName = u"no/such/printer"_s, .printName2 = u"hot2"_s});
    ASSERT_TRUE(pass());
    EXPECT_EQ(state(refused), u"N"_s);
    EXPECT_TRUE(printed(u"hot2"_s).isEmpty())
        << "nothing printed anywhere until the first printer takes it";
    EXPECT_EQ(traceLines(), QStringList{u"打印机状态异常!"_s});

    // Once the first printer is hot, both papers go out and the ticket is marked.
    sql(u"update Pos_u_PrintDish set PrintName = 'hot' where PrintId = '"_s + refused + u"'"_s);
    ASSERT_TRUE(pass());
    EXPECT_EQ(state(refused), u"Y"_s);
    EXPECT_EQ(printed(u"hot"_s).size(), 1);
    EXPECT_EQ(printed(u"hot2"_s).size(), 1);
}

TEST_F(PrintQueueTest, AStopDuringThePassEndsItAtTheNextCheck) {
    const QString ticket = queue({});
    // The stop comes before the pass, so PrintQueue returns false at its first check, leaving the
    // ticket N and unprinted.
    EngineTest::state.stop();
    EXPECT_FALSE(pass());
    EXPECT_EQ(state(ticket), u"N"_s);
    EXPECT_TRUE(printed(u"hot"_s).isEmpty());
}

TEST(TicketVariables, SplitTheTablesAndFormatTheAmounts) {
    const QString longName(60, u'桌');
    // The table text is split at the bar. The name is cut to 50 characters before the _2 suffix,
    // while 赠送金额 is 58.5 − 40.25 = 18.25.
    const TicketVariables v = ticketVariables(
        u"A01|"_s + longName, u"V2|芙蓉厅"_s, u"点菜单"_s, u"热菜"_s, u"B1"_s,
        QDateTime(QDate(2026, 12, 11), QTime(9, 5)), 58.5, 40.25, u"小王"_s, u"2"_s);
    const QList<std::pair<QString, QString>> expected = {
        {u"桌号"_s, u"A01"_s},       {u"桌名"_s, QString(50, u'桌') + u"_2"_s},
        {u"旧桌号"_s, u"V2"_s},      {u"旧桌名"_s, u"芙蓉厅"_s},
        {u"标题"_s, u"点菜单"_s},    {u"厨打名称"_s, u"热菜"_s},
        {u"单号"_s, u"B1"_s},        {u"开单时间"_s, u"2026-12-11 09:05:00"_s},
        {u"合计金额"_s, u"58.5"_s},  {u"实收金额"_s, u"40.25"_s},
        {u"赠送金额"_s, u"18.25"_s}, {u"操作员"_s, u"小王"_s},
    };
    EXPECT_EQ(v.values, expected);

    // With no bar the number is empty and the whole text is the name. With no order time, 开单时间 is
    // left out, so index 7 holds another variable.
    const TicketVariables noBar =
        ticketVariables(u"外卖"_s, QString(), u"点菜单"_s, {}, {}, {}, 0, 0, {}, {});
    EXPECT_EQ(noBar.values[0].second, QString());
    EXPECT_EQ(noBar.values[1].second, u"外卖"_s);
    EXPECT_NE(noBar.values[7].first, u"开单时间"_s) << "not set without an order time";
    EXPECT_EQ(expressionText(u"it's"_s), u"'it''s'"_s);
}

}  // namespace
