// The real print worker as Start makes it, and as exit leaves it when it is stuck in
// the database; the messages of its printing pass; the whole service run by a program
// without windows.
#include "service/service_workers.h"
#include "engine/queue_schema.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"
#include "service/cookhub_service.h"
#include "service/utility.h"
#include "test_support/pos_database.h"
#include "test_support/thread_guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>
#include <utility>

using namespace Qt::StringLiterals;
using namespace cookhub;
using cookhub::test::ScopeExit;
using cookhub::test::waitUntil;

namespace {

// Runs `work` on a thread of its own while this thread's event loop serves the
// hand-overs it makes, as the main thread serves a worker's.
void fromAnotherThread(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::thread other([&] {
        work();
        done = true;
    });
    test_support::waitFor([&] { return done.load(); }, std::chrono::seconds(3),
                          test_support::deliverEvents);
    other.join();
}

// Runs `first` on the main thread just before it serves the first hand-over a thread
// made to `context`: what a Start pressed at that moment does.
class BeforeHandOver final : public QObject {
  public:
    BeforeHandOver(QObject& context, std::function<void()> first)
        : context_(context), first_(std::move(first)) {
        context_.installEventFilter(this);
    }
    ~BeforeHandOver() override { context_.removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall && first_) {
            std::exchange(first_, nullptr)();
            seen = true;
        }
        return false;
    }
    bool seen = false;

  private:
    QObject& context_;
    std::function<void()> first_;
};

// A replaced worker's paper: its run is checked where Start begins runs, so a print
// handed over by a worker whose run has ended meanwhile never leaves.
TEST(MainThreadOutput, APrintHandedOverAfterItsRunEndedIsNotPrinted) {
    QTemporaryDir printers;
    qputenv("COOKHUB_PRINTER_DIR", QFile::encodeName(printers.path()));
    const ScopeExit unset([] { qunsetenv("COOKHUB_PRINTER_DIR"); });
    ServiceState state;
    QObject mainContext;
    MainThreadOutput output(&mainContext, std::make_shared<std::atomic<bool>>(false));
    PrintRequest request;
    request.title = u"点菜单"_s;
    request.ticket.lines << report::PreparedLine{u"A01 宫保鸡丁 x1"_s};
    request.printers << u"hot"_s;
    request.run = state.beginRun();
    const auto papers = [&] {
        return QDir(printers.path() + u"/hot"_s).entryList({u"*.txt"_s}).size();
    };

    PrintOutcome outcome;
    {
        BeforeHandOver start(mainContext, [&] { state.beginRun(); });
        fromAnotherThread([&] { outcome = output.printCopies(request); });
        ASSERT_TRUE(start.seen);
    }
    EXPECT_FALSE(outcome.firstAccepted);
    EXPECT_EQ(papers(), 0);

    request.run = state.currentToken();
    fromAnotherThread([&] { outcome = output.printCopies(request); });
    EXPECT_TRUE(outcome.firstAccepted);
    EXPECT_EQ(papers(), 1);
}

TEST(MainThreadOutput, MessagesGoToTheProgramsShowerOnTheMainThreadElseToStandardError) {
    QObject mainContext;
    MainThreadOutput output(&mainContext, std::make_shared<std::atomic<bool>>(false));
    const QString text = u"打印机 hot-kitchen 无法打印"_s;

    ::testing::internal::CaptureStderr();
    fromAnotherThread([&] { output.showMessage(text); });
    EXPECT_EQ(QString::fromStdString(::testing::internal::GetCapturedStderr()),
              u"message: 提示: "_s + text + u'\n');

    QStringList shown;
    QThread* shownOn = nullptr;
    output.setMessageShower([&](const QString& caption, const QString& message) {
        shown << caption + u": "_s + message;
        shownOn = QThread::currentThread();
    });
    fromAnotherThread([&] { output.showMessage(text); });
    EXPECT_EQ(shown, QStringList{u"提示: "_s + text});
    EXPECT_EQ(shownOn, mainContext.thread());
}

// What a kitchen display server or a headless run does: the service core and its
// threads on a Qt event loop, no widget anywhere in this binary.
TEST(HeadlessService, StartPrintsTheWaitingDishesAndMonitorsThePrinters) {
    test::PosHome home;
    const QString from = QStringLiteral(COOKHUB_REPORTS_SOURCE_DIR) + u"/80格式"_s;
    const QString to = home.appDir() + u"Reports/80格式"_s;
    ASSERT_TRUE(QDir().mkpath(to));
    for (const QString& name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + u'/' + name, to + u'/' + name);
    QTemporaryDir printers;
    qputenv("COOKHUB_PRINTER_DIR", QFile::encodeName(printers.path()));
    const ScopeExit unset([] { qunsetenv("COOKHUB_PRINTER_DIR"); });

    auto state = std::make_shared<ServiceState>();
    state->appDir = home.appDir();
    state->connectionIni = chooseConnectionIni(state->appDir);
    // The seed's orders are minutes old; the waits pass at once.
    auto clock = std::make_shared<ManualClock>(QDateTime::currentDateTime());
    QObject mainContext;
    ServiceWorkers threads(state, clock, &mainContext);
    CookhubService service(*state, *clock, threads);
    ASSERT_TRUE(service.connect());
    service.updateSchema(false);  // the stations' format column
    ASSERT_TRUE(home.exec(u"update pos_bt_dish_cookprint set sPath = '[80格式]'"_s));
    ASSERT_EQ(service.start(), CookhubService::StartOutcome::Started);

    const auto printed = [&] {
        return !QDir(printers.path() + u"/hot-kitchen"_s).entryList({u"*.txt"_s}).isEmpty();
    };
    test_support::waitFor([&] { return printed() && !service.snapshot().printers.empty(); },
                          std::chrono::seconds(30), test_support::deliverEvents);
    EXPECT_TRUE(printed()) << "the worker's printing is handed to this thread";
    ASSERT_FALSE(service.snapshot().printers.empty()) << "the monitor's pass reaches the core";
    EXPECT_EQ(service.snapshot().printers.front().PrinterName, u"hot-kitchen"_s);

    service.exit();
    EXPECT_TRUE(threads.shutdown(15000));
}

// A worker's cycle fails; before the main thread serves its Stop, a Start (the
// watchdog, the tray's "启动") has begun a new run: that run goes on. The same failure
// within the current run stops the service.
TEST(ServiceWorkers, AFailedWorkersStopLeavesALaterRunRunning) {
    test::PosHome home(test::PosHome::Content::Schema);
    ASSERT_TRUE(openConnection(kMainConnection, home.connectionString(), home.appDir(), 10));
    const ScopeExit closeMain([] {
        closeConnection(kMainConnection);
        QSqlDatabase::removeDatabase(kMainConnection);
    });
    ASSERT_TRUE(home.exec(u"drop table pos_bt_dish_cookprint"_s));  // every cycle fails

    auto state = std::make_shared<ServiceState>();
    state->appDir = home.appDir();
    auto clock = std::make_shared<ManualClock>(QDateTime::currentDateTime());
    QObject mainContext;
    ServiceWorkers threads(state, clock, &mainContext);
    int stops = 0;
    threads.serve([&] { ++stops; }, {});
    const auto serveUntil = [&](const std::function<bool()>& done) {
        return test_support::waitFor(done, std::chrono::seconds(15), test_support::deliverEvents);
    };

    {
        BeforeHandOver start(mainContext, [&] { state->beginRun(); });
        threads.startWorker(state->beginRun());
        ASSERT_TRUE(serveUntil([&] { return start.seen; }));
    }
    EXPECT_EQ(stops, 0);
    EXPECT_TRUE(state->currentToken().running());

    threads.startWorker(state->currentToken());
    EXPECT_TRUE(serveUntil([&] { return stops == 1; }));
    EXPECT_TRUE(threads.shutdown(15000));
}

TEST(ServiceWorkers, AWorkerStuckInTheDatabaseAtExitStillFindsWhatItUses) {
    test::PosHome home(test::PosHome::Content::Schema);
    ASSERT_TRUE(
        home.exec(uR"(
        insert into pos_sys_parameter values ('print_mode', '3', '');
        insert into pos_bt_dish (ch_dishno, vch_dishname, ch_dish_typeno, ch_dish_seriesno, ch_dish_unitno)
            values ('D1', '宫保鸡丁', '01', '01', '01');
        insert into pos_bt_dish_cookprint (int_id, vch_name, cookprint_type, int_printer, vch_printer1)
            values (1, '热菜', 1, 1, 'hot');
        insert into pos_cp_dish_print (ch_dishno, ch_printflag, int_print_id) values ('D1', 'Y', 1);
        insert into pos_u_orderdish (ch_billno, ch_tableno, ch_dishno, num_num, num_price, dt_operdate,
            vch_operid, ch_printflag, ch_outflag1)
            values ('B1', 'T1', 'D1', 1, 10, datetime('now','localtime'), '1', 'N', 'N');
    )"_s));
    // Ten seconds of busy time-out: the worker waits that long for a held database.
    ASSERT_TRUE(openConnection(kMainConnection, home.connectionString(), home.appDir(), 10));
    const ScopeExit closeMain([] {
        closeConnection(kMainConnection);
        QSqlDatabase::removeDatabase(kMainConnection);
    });
    const QSqlDatabase db = QSqlDatabase::database(kMainConnection);
    QueueSchema(db, SqlDialect::forDatabase(db)).update(false, u"1.0.1.21"_s);

    // Another program holds the database for writing.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(home.databaseFile()).constData(), &holder), SQLITE_OK);
    bool held = sqlite3_exec(holder, "begin immediate", nullptr, nullptr, nullptr) == SQLITE_OK;
    const ScopeExit release([&] {
        if (held)
            sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
        sqlite3_close(holder);
    });
    ASSERT_TRUE(held);

    auto state = std::make_shared<ServiceState>();
    state->appDir = home.appDir();
    auto clock = std::make_shared<SystemClock>();
    const std::weak_ptr<ServiceState> stateAlive = state;
    const std::weak_ptr<Clock> clockAlive = clock;
    std::atomic<bool> writing{false};
    {
        QObject mainContext;
        ServiceWorkers threads(state, clock, &mainContext);
        // Nothing checks the run between this point and the ticket's first write.
        threads.workerMade = [&](TPrintThread& worker) {
            worker.beforeTicketWrites = [&](const TDishRecord&) { writing = true; };
        };
        threads.startWorker(state->beginRun());
        ASSERT_TRUE(waitUntil([&] { return writing.load(); }));
        EXPECT_FALSE(threads.shutdown(1500)) << "the worker waits for the database";
    }
    // Exit destroys the program's own references; the stuck worker keeps its shares.
    state.reset();
    clock.reset();
    EXPECT_FALSE(stateAlive.expired());

    // The database call returns: the worker finds its run over, ends, and lets go.
    sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
    held = false;
    EXPECT_TRUE(waitUntil([&] { return stateAlive.expired() && clockAlive.expired(); }));
    EXPECT_EQ(home.exec(u"select 1"_s), true);
}

}  // namespace
