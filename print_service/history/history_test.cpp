#include "history/history_strip.h"
#include "history/tfpreview.h"
#include "history/tfquery.h"
#include "platform/clock.h"
#include "platform/main_thread_call.h"
#include "platform/message_box.h"
#include "platform/sql_dialect.h"
#include "test_support/engine_fixture.h"
#include "test_support/recording_threads.h"

#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>

using namespace Qt::StringLiterals;
using namespace cookhub;
using namespace cookhub::test;

namespace {

// The statements of an SQLite connection stepped into their result and neither read
// to its end nor finished: on SQL Server through FreeTDS, a result left pending like
// this makes the next statement on the connection fail. -1 where it cannot be told.
int pendingResults(const QSqlDatabase& connection) {
    const QVariant handle = connection.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return -1;
    sqlite3* const db = *static_cast<sqlite3* const*>(handle.constData());
    int pending = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
        pending += sqlite3_stmt_busy(s) != 0;
    return pending;
}

struct Row {
    QString bill;
    QString title = u"点菜单"_s;
    QString tableNo = u"A01|大厅1号"_s;
    QString printName = u"hot"_s;
    QString isPrint = u"Y"_s;
    QString sPath = u"[80格式]"_s;
    QString dTime = u"2026-12-11 11:00:00"_s;
    QStringList dishes = {u"宫保鸡丁"_s};
};

class HistoryTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        MessageBox::setHandler([this](const MessageRequest& request) {
            boxes << request;
            return answer;
        });
        qputenv("COOKHUB_PRINTER_DIR", QFile::encodeName(printers.path()));
        const QString from = QStringLiteral(COOKHUB_REPORTS_SOURCE_DIR) + u"/80格式"_s;
        const QString to = home.appDir() + u"Reports/80格式"_s;
        QDir().mkpath(to);
        for (const QString& name : QDir(from).entryList(QDir::Files))
            QFile::copy(from + u'/' + name, to + u'/' + name);
    }
    void TearDown() override {
        window.reset();
        service.reset();
        MessageBox::setHandler({});
        qunsetenv("COOKHUB_PRINTER_DIR");
        EngineTest::TearDown();
    }

    QString queue(const Row& r) {
        const QString id = u"{H-%1}"_s.arg(++serial_, 4, 10, QLatin1Char('0'));
        auto text = [](const QString& v) { return v.isEmpty() ? u"NULL"_s : u"'"_s + v + u"'"_s; };
        EXPECT_TRUE(sql(
            u"insert into Pos_u_PrintDish (PrintId, OrderId, PrintTime, PrintName, TableNo, Title, BillNo, sPath, dTime, AllMoney, InMoney, IsPrint, vch_operator, vch_Name) values ('%1', %2, '%3', '%4', '%5', '%6', '%7', %8, '%3', 58, 40, '%9', '小王', '热菜')"_s
                .arg(id)
                .arg(serial_)
                .arg(r.dTime, r.printName, r.tableNo, r.title,
                     QString(r.bill).replace(u"'"_s, u"''"_s), text(r.sPath), r.isPrint)));
        for (const QString& dish : r.dishes)
            EXPECT_TRUE(sql(
                u"insert into Pos_u_PrintDishChild (ParentId, ch_dishno, DishName, DishUnit, Nums, num_price) values ('%1', 'D', '%2', '份', 1, 10)"_s
                    .arg(id, dish)));
        return id;
    }

    // The window as the main window opens it: on the service's window connection.
    void open() {
        if (!service) {
            service = std::make_unique<CookhubService>(state, clock, threads);
            ASSERT_TRUE(service->connect(home.connectionString()));
        }
        window = std::make_unique<TFQuery>(*service);
        window->setPrintDialog([this](QWidget*, const QString& preset) -> std::optional<QString> {
            offered << preset;
            return preset.isEmpty() ? u"picked"_s : preset;
        });
    }

    // The bill numbers of the list, every row read.
    QStringList listed() {
        TicketListModel& m = window->history().tickets();
        while (m.canFetchMore()) m.fetchMore();
        QStringList bills;
        for (int r = 0; r < m.rowCount(); ++r)
            bills << m.data(m.index(r, TicketListModel::BillNo)).toString();
        return bills;
    }

    // What a file printer received, in print order.
    QStringList printed(const QString& printer) {
        return filePrinterTexts(printers.path() + u'/' + printer);
    }

    // The bill numbers on each paper a file printer received, in print order.
    QStringList printedBills(const QString& printer) {
        static const QRegularExpression bill(u"BILL\\d+"_s);
        QStringList bills;
        for (const QString& paper : printed(printer)) bills << bill.match(paper).captured();
        return bills;
    }

    // The boxes of one kind shown so far, their texts.
    QStringList shown(MessageRequest::Kind kind) const {
        QStringList texts;
        for (const MessageRequest& box : boxes) {
            if (box.kind == kind)
                texts << box.text;
        }
        return texts;
    }

    // Every column of both queue tables, to show that a reprint changes none.
    QStringList queueContents() {
        QStringList rows;
        for (const QString& table : {u"Pos_u_PrintDish"_s, u"Pos_u_PrintDishChild"_s}) {
            QSqlQuery q(fileDb);
            EXPECT_TRUE(q.exec(u"select * from "_s + table + u" order by PrintId"_s));
            while (q.next()) {
                QStringList values;
                for (int c = 0; c < q.record().count(); ++c) values << q.value(c).toString();
                rows << values.join(u'|');
            }
        }
        return rows;
    }

    QTemporaryDir printers;
    test::RecordingThreads threads;
    std::unique_ptr<CookhubService> service;
    std::unique_ptr<TFQuery> window;
    QStringList offered;
    QList<MessageRequest> boxes;
    bool answer = true;  // to every question
    int serial_ = 0;
};

// The file printers, with a hook on the thread each ticket is printed from.
class WatchedOutput : public PrinterOutput {
  public:
    PrintOutcome printCopies(const PrintRequest& request) override {
        if (beforeEach)
            beforeEach(++count);
        return PrinterOutput::printCopies(request);
    }
    std::function<void(int n)> beforeEach;
    std::atomic<int> count = 0;
};

TEST_F(HistoryTest, OpensNewestFirstWithTheFirstTicketsDishes) {
    queue({.bill = u"B1"_s, .isPrint = u"N"_s, .dishes = {u"鱼香肉丝"_s}});
    queue({.bill = u"B2"_s, .isPrint = u"S"_s});
    queue({.bill = u"B3"_s, .printName = u"cold"_s, .dishes = {u"凉拌黄瓜"_s, u"拍黄瓜"_s}});
    open();
    EXPECT_EQ(listed(), (QStringList{u"B3"_s, u"B2"_s, u"B1"_s}));
    TicketListModel& m = window->history().tickets();
    EXPECT_EQ(m.headerData(TicketListModel::IsPrint, Qt::Horizontal).toString(), u"状态"_s);
    QStringList states;
    for (int r = 0; r < 3; ++r) states << m.data(m.index(r, TicketListModel::IsPrint)).toString();
    EXPECT_EQ(states, (QStringList{u"已打印"_s, u"已发送"_s, u"未打印"_s}));
    EXPECT_EQ(m.data(m.index(0, TicketListModel::Nums)).toInt(), 2);

    DishTableModel& dishes = window->history().dishes();
    ASSERT_EQ(dishes.rowCount(), 2);
    EXPECT_EQ(dishes.headerData(1, Qt::Horizontal).toString(), u"菜品名称"_s);
    EXPECT_EQ(dishes.data(dishes.index(0, 1)).toString(), u"凉拌黄瓜"_s);
    window->selectTicket(2);
    ASSERT_EQ(dishes.rowCount(), 1);
    EXPECT_EQ(dishes.data(dishes.index(0, 1)).toString(), u"鱼香肉丝"_s);
    EXPECT_TRUE(window->history().printers().contains(u"cold"_s));
}

// Each filter gives the rows, in the order, of the condition written into the
// statement as typed; a quote in a filter finds what it says.
TEST_F(HistoryTest, FiltersMatchTheConditionAndTakeQuotesLiterally) {
    queue({.bill = u"B1"_s, .title = u"出品单"_s, .dTime = u"2026-12-10 10:00:00"_s});
    queue({.bill = u"B2"_s,
           .title = u"叫起出品单"_s,
           .tableNo = u"A02|大厅2号"_s,
           .isPrint = u"N"_s});
    queue({.bill = u"B3"_s, .title = u"即起出品单"_s, .printName = u"cold"_s});
    queue({.bill = u"B3"_s, .title = u"点菜单"_s, .tableNo = u"A02|大厅2号"_s, .isPrint = u"S"_s});
    queue({.bill = u"O'B4"_s, .title = u"退菜单"_s});
    open();

    struct Case {
        const char* name;
        HistoryFilters filters;
        QString condition;  // as typed into the statement; empty when it cannot be
        QStringList expected;
    };
    HistoryFilters base = HistoryFilters::starting(QDate(2026, 12, 11));
    auto with = [&](auto change) {
        HistoryFilters f = base;
        change(f);
        return f;
    };
    const QList<Case> cases = {
        {"type contains",
         with([](auto& f) { f.type = u"出品单"_s; }),
         u" and  Title like '%出品单%'"_s,
         {u"B3"_s, u"B2"_s, u"B1"_s}},
        {"all types", base, QString(), {u"O'B4"_s, u"B3"_s, u"B3"_s, u"B2"_s, u"B1"_s}},
        {"bill and state",
         with([](auto& f) {
             f.billOn = true;
             f.bill = u" B3 "_s.trimmed();
             f.stateOn = true;
             f.state = u"未打印"_s;
         }),
         u" and  BillNo Like '%B3%' and  IsPrint<>'Y'"_s,
         {u"B3"_s}},
        {"table, printer",
         with([](auto& f) {
             f.tableOn = true;
             f.table = u"大厅2"_s;
             f.printerOn = true;
             f.printer = u"ho"_s;
         }),
         u" and  TableNo Like '%大厅2%' and  PrintName Like '%ho%'"_s,
         {u"B3"_s, u"B2"_s}},
        {"time",
         with([](auto& f) { f.timeOn = true; }),
         u" and  (dTime>= '2026-12-11 01:01:01' and dTime<='2026-12-11 23:59:59' )"_s,
         {u"O'B4"_s, u"B3"_s, u"B3"_s, u"B2"_s}},
        {"blank bill text is no filter",
         with([](auto& f) {
             f.billOn = true;
             f.bill = u"  "_s;
         }),
         QString(),
         {u"O'B4"_s, u"B3"_s, u"B3"_s, u"B2"_s, u"B1"_s}},
        {"a quote",
         with([](auto& f) {
             f.billOn = true;
             f.bill = u"O'B"_s;
         }),
         QString(),
         {u"O'B4"_s}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(window->history().query(c.filters))
            << c.name << window->history().lastError().toStdString();
        EXPECT_EQ(listed(), c.expected) << c.name;
        if (c.condition.isEmpty())
            continue;
        // The designed statement on the backend under test, read to its end.
        QSqlQuery design(db);
        design.setForwardOnly(true);
        ASSERT_TRUE(design.exec(
            u" select a.*,b.Nums from  Pos_u_PrintDish a  left join (select Count(*) as Nums,ParentId from Pos_u_PrintDishChild  group by ParentId) b on a.PrintId=b.ParentId where BillNo<>'' "_s +
            c.condition + u"order by OrderId desc "_s))
            << c.name;
        QStringList rows;
        while (design.next()) rows << design.value(u"BillNo"_s).toString();
        EXPECT_EQ(rows, c.expected) << c.name;
    }

    // Through the window: the bar's values reach the query.
    window->setFilters(with([](auto& f) {
        f.billOn = true;
        f.bill = u"'"_s;
    }));
    window->btnQueryClick();
    EXPECT_EQ(listed(), QStringList{u"O'B4"_s});
    EXPECT_EQ(window->history().dishes().rowCount(), 1);
}

// What the grid showed, once each in its order, after a question that says how many;
// a ticket queued since the list was read is not printed, and the report names the
// tickets that could not be printed.
TEST_F(HistoryTest, PrintAllPrintsTheListedTicketsOnceInListOrderAndReports) {
    for (int i = 1; i <= 10; ++i) {
        Row r{.bill = u"BILL%1"_s.arg(i, 2, 10, QLatin1Char('0'))};
        if (i == 3)
            r.dishes.clear();
        if (i == 6)
            r.sPath.clear();
        if (i == 8) {
            r.title = u"转台出品单"_s;  // its missing template is told, from the window thread
            r.sPath = u"[99格式]"_s;
        }
        queue(r);
    }
    open();
    window->selectTicket(4);
    queue({.bill = u"BILL11"_s});  // after the list was read
    const QStringList before = queueContents();

    answer = false;
    window->btnPrintAllClick();
    ASSERT_EQ(shown(MessageRequest::Kind::Question).size(), 1);
    const QString question = shown(MessageRequest::Kind::Question)[0];
    EXPECT_TRUE(question.contains(u"10 张"_s) && question.contains(u"picked"_s))
        << question.toStdString();
    EXPECT_TRUE(printed(u"picked"_s).isEmpty()) << "the operator said no";

    answer = true;
    boxes.clear();
    window->btnPrintAllClick();
    EXPECT_EQ(printedBills(u"picked"_s),
              (QStringList{u"BILL10"_s, u"BILL09"_s, u"BILL07"_s, u"BILL05"_s, u"BILL04"_s,
                           u"BILL02"_s, u"BILL01"_s}))
        << "without lines (3), template folder (6) or template (8) skipped";
    EXPECT_TRUE(printed(u"hot"_s).isEmpty());
    EXPECT_EQ(offered, (QStringList{QString(), QString()}));
    const QStringList reports = shown(MessageRequest::Kind::Information);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_TRUE(reports[0].startsWith(u"转台出品单打印格式不能为空"_s)) << reports[0].toStdString();
    for (const QString& part :
         {u"已打印 7 张，共 10 张"_s, u"单号 BILL03  点菜单（没有菜品）"_s,
          u"单号 BILL06  点菜单（没有模板目录）"_s, u"单号 BILL08  转台出品单（找不到模板）"_s})
        EXPECT_TRUE(reports[1].contains(part)) << reports[1].toStdString();
    EXPECT_EQ(queueContents(), before);
}

// The printing runs on a thread of its own: the window thread keeps serving its events
// (the worker's own printing is handed to it) while a ticket prints, and the progress
// box's stop button ends the run after the ticket being printed.
TEST_F(HistoryTest, PrintAllLeavesTheWindowThreadFreeAndStopsWhenAsked) {
    for (int i = 1; i <= 6; ++i) queue({.bill = u"BILL%1"_s.arg(i, 2, 10, QLatin1Char('0'))});
    open();
    WatchedOutput output;
    window->setOutput(&output);
    QThread* const windowThread = QThread::currentThread();
    QSemaphore windowTurn;
    QTimer windowEvents;
    QObject::connect(&windowEvents, &QTimer::timeout, [&] { windowTurn.release(); });
    windowEvents.start(10);
    std::atomic<bool> offThread = true, windowServed = false, shownWhileStopping = false;
    output.beforeEach = [&](int n) {
        offThread = offThread && QThread::currentThread() != windowThread;
        if (n == 1)
            windowServed = windowTurn.tryAcquire(1, 5000);
        if (n == 2) {
            callOnThreadOf(window.get(), [&] {
                auto* progress = window->findChild<QProgressDialog*>(u"printAllProgress"_s);
                auto* stop = progress ? progress->findChild<QPushButton*>() : nullptr;
                if (stop && progress->isVisible()) {
                    stop->click();
                    shownWhileStopping = progress->isVisible();
                }
            });
        }
    };
    window->btnPrintAllClick();
    window->setOutput(nullptr);

    EXPECT_TRUE(offThread);
    EXPECT_TRUE(windowServed) << "the window thread was held while a ticket printed";
    EXPECT_TRUE(shownWhileStopping)
        << "the window was let go before the ticket being printed was done";
    EXPECT_EQ(printedBills(u"picked"_s), (QStringList{u"BILL06"_s, u"BILL05"_s}));
    const QStringList reports = shown(MessageRequest::Kind::Information);
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].contains(u"已打印 2 张，共 6 张"_s) &&
                reports[0].contains(u"已停止：还有 4 张没有打印"_s))
        << reports[0].toStdString();
}

// A printer that refuses a reprint is named in a box: the preview's "打印", and each
// ticket of "全部打印" by bill number and title.
TEST_F(HistoryTest, ARefusedReprintIsToldNamingThePrinter) {
    const QString refusing = u"no/such/printer"_s;  // a file printer cannot be made of it
    queue({.bill = u"BILL01"_s, .title = u"出品单"_s});
    queue({.bill = u"BILL02"_s});
    open();
    window->setPrintDialog([&](QWidget*, const QString&) { return std::optional(refusing); });

    struct Case {
        const char* name;
        std::function<void()> press;
        QStringList named;
    };
    const QList<Case> cases = {
        {"preview",
         [&] {
             window->setPreviewShower([](TFPreView& preview) {
                 preview.btnPrintClick();
                 EXPECT_TRUE(preview.printedOn().isEmpty());
             });
             window->btnPrintOneClick();
         },
         {}},
        {"print all",
         [&] { window->btnPrintAllClick(); },
         {u"打印失败 2 张"_s, u"单号 BILL02  点菜单"_s, u"单号 BILL01  出品单"_s,
          u"已打印 0 张，共 2 张"_s}},
    };
    for (const Case& c : cases) {
        boxes.clear();
        c.press();
        const QStringList warnings = shown(MessageRequest::Kind::Warning);
        ASSERT_EQ(warnings.size(), 1) << c.name;
        EXPECT_TRUE(warnings[0].contains(refusing)) << c.name << warnings[0].toStdString();
        for (const QString& part : c.named)
            EXPECT_TRUE(warnings[0].contains(part)) << c.name << warnings[0].toStdString();
    }
    EXPECT_FALSE(QDir(printers.path() + u"/no"_s).exists());
}

// A reprint goes to the ticket's own printer even with a backup chosen for its
// station, shows the table name without the sub-table suffix, and changes nothing.
TEST_F(HistoryTest, PrintOneGoesThroughThePreviewToPrintNameAndChangesNothing) {
    state.printList.setFault(u"hot"_s, true);
    state.printList.setBackup(0, u"hot"_s, u"spare"_s, 1);
    ASSERT_TRUE(sql(
        u"insert into pos_u_table_temp (ch_billno, ch_tableno, ch_tempID) values ('B7', 'A01', '2')"_s));
    queue({.bill = u"B7"_s, .isPrint = u"N"_s, .dishes = {u"水煮鱼"_s, u"米饭"_s}});
    queue({.bill = u"B8"_s});
    open();
    window->selectTicket(1);
    const QStringList before = queueContents();
    QString shown;
    window->setPreviewShower([&](TFPreView& preview) {
        shown = preview.shownText();
        preview.btnPrintClick();
    });
    window->btnPrintOneClick();

    EXPECT_TRUE(shown.contains(u"水煮鱼"_s) && shown.contains(u"B7"_s)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"大厅1号_2"_s));
    EXPECT_EQ(offered, QStringList{u"hot"_s});
    const QStringList papers = printed(u"hot"_s);
    ASSERT_EQ(papers.size(), 1);
    EXPECT_TRUE(papers[0].contains(u"米饭"_s));
    EXPECT_FALSE(QDir(printers.path() + u"/spare"_s).exists());
    EXPECT_EQ(queueContents(), before);
}

// A list longer than a page: each page is read whole and finished, the view gets
// every ticket once, newest first, as it asks for more, and a filter pages the same.
TEST_F(HistoryTest, ListsMorePagesThanOneWithNoResultLeftPending) {
    const int count = 2 * TicketListModel::kPageRows + 88;
    QStringList all, printedOnly;
    for (int i = 1; i <= count; ++i) {
        const QString bill = u"P%1"_s.arg(i, 4, 10, QLatin1Char('0'));
        const bool done = i % 3 != 0;
        queue({.bill = bill,
               .isPrint = done ? u"Y"_s : u"N"_s,
               .dishes = i == 1 ? QStringList{u"第一道"_s} : QStringList{}});
        all.prepend(bill);
        if (done)
            printedOnly.prepend(bill);
    }
    open();
    const QSqlDatabase windowDb = service->windowConnection();
    TicketListModel& m = window->history().tickets();

    auto readAll = [&] {
        QStringList bills;
        int row = 0;
        for (;;) {
            EXPECT_LE(pendingResults(windowDb), 0) << "after row " << row;
            for (; row < m.rowCount(); ++row)
                bills << m.data(m.index(row, TicketListModel::BillNo)).toString();
            if (!m.canFetchMore())
                return bills;
            m.fetchMore();
        }
    };
    EXPECT_EQ(m.rowCount(), TicketListModel::kPageRows);
    EXPECT_EQ(readAll(), all);
    window->selectTicket(count - 1);
    EXPECT_EQ(window->history().dishes().data(window->history().dishes().index(0, 1)), u"第一道"_s);
    EXPECT_LE(pendingResults(windowDb), 0);

    HistoryFilters printedState = HistoryFilters::starting(QDate(2026, 12, 11));
    printedState.stateOn = true;
    printedState.state = u"已打印"_s;
    ASSERT_TRUE(window->history().query(printedState))
        << window->history().lastError().toStdString();
    ASSERT_GT(printedOnly.size(), TicketListModel::kPageRows);
    EXPECT_EQ(readAll(), printedOnly);
}

// With more than a page read, the window holds nothing open on its connection: a ticket
// queued meanwhile shows on the next "查询" and in the dish grid, the SQLite log can be
// checkpointed whole, and "全部打印" says it prints the rows read, not the whole list.
TEST_F(HistoryTest, TicketsQueuedWhileTheListIsOpenShowOnTheNextQuery) {
    const int count = 2 * TicketListModel::kPageRows + 10;
    for (int i = 1; i <= count; ++i)
        queue({.bill = u"P%1"_s.arg(i, 4, 10, QLatin1Char('0')), .dishes = {}});
    open();
    TicketListModel& m = window->history().tickets();
    m.fetchMore();
    ASSERT_EQ(m.rowCount(), 2 * TicketListModel::kPageRows);

    answer = false;
    window->btnPrintAllClick();
    ASSERT_EQ(shown(MessageRequest::Kind::Question).size(), 1);
    const QString question = shown(MessageRequest::Kind::Question)[0];
    EXPECT_TRUE(question.contains(u"%1 张"_s.arg(2 * TicketListModel::kPageRows)) &&
                question.contains(u"还有更多"_s))
        << question.toStdString();

    const QString added = queue({.bill = u"NEW"_s, .dishes = {u"后来的菜"_s}});
    if (service->windowConnection().driverName() == u"QSQLITE"_s) {
        QSqlQuery checkpoint(fileDb);
        ASSERT_TRUE(checkpoint.exec(u"PRAGMA wal_checkpoint(TRUNCATE)"_s) && checkpoint.next());
        EXPECT_EQ(checkpoint.value(0).toInt(), 0) << "a reader holds the log";
    }
    window->btnQueryClick();
    ASSERT_GT(m.rowCount(), 0);
    EXPECT_EQ(m.printId(0), added);
    DishTableModel& dishes = window->history().dishes();
    ASSERT_EQ(dishes.rowCount(), 1);
    EXPECT_EQ(dishes.data(dishes.index(0, 1)).toString(), u"后来的菜"_s);
}

// A page's row limit in each engine's terms.
TEST(HistoryPageTest, FirstRowsLimitsTheStatementInEachEnginesTerms) {
    struct Case {
        const SqlDialect& dialect;
        QString select, expected;
    };
    const QList<Case> cases = {
        {SqlDialect::sqlServer(), u"select a.x from t a order by a.y desc"_s,
         u"select top 256 a.x from t a order by a.y desc"_s},
        {SqlDialect::sqlServer(), u" SELECT\n distinct x from t"_s,
         u" SELECT\n distinct top 256 x from t"_s},
        {SqlDialect::sqlite(), u"select a.x from t a order by a.y desc "_s,
         u"select a.x from t a order by a.y desc limit 256"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.dialect.firstRows(c.select, 256), c.expected) << c.select.toStdString();
}

TEST_F(HistoryTest, DoubleClickOnTheTitleStripTogglesMaximised) {
    open();
    window->show();
    QWidget* strip = window->findChild<HistoryStrip*>();
    ASSERT_NE(strip, nullptr);
    QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_TRUE(window->isMaximized());
    QTest::mouseDClick(strip, Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_FALSE(window->isMaximized());
}

}  // namespace
