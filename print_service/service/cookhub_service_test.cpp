#include "service/cookhub_service.h"

#include "net_printer_sim.h"
#include "platform/database.h"
#include "status/print_state_thread.h"
#include "test_support/pos_database.h"
#include "test_support/recording_threads.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

class ServiceCoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        threads.workerBeats = [this] { state.beat(clock.now()); };
    }

    // `serverAway`: on SQL Server the home's server is ended before the service connects,
    // the database that is not there as a missing file is on SQLite.
    void open(test::PosHome::Content content = test::PosHome::Content::SchemaAndSeed,
              bool serverAway = false) {
        home = std::make_unique<test::PosHome>(content);
        if (serverAway && home->server())
            home->server()->stop();
        state.appDir = home->appDir();
        state.connectionIni = chooseConnectionIni(state.appDir);
        service = std::make_unique<CookhubService>(state, clock, threads);
        QObject::connect(service.get(), &CookhubService::changed, [this] { ++changes; });
        connected = service->connect();
    }

    ServiceState state;
    ManualClock clock{QDateTime(QDate(2026, 12, 11), QTime(12, 0))};
    test::RecordingThreads threads;
    std::unique_ptr<test::PosHome> home;
    std::unique_ptr<CookhubService> service;
    bool connected = false;
    int changes = 0;
};

TEST_F(ServiceCoreTest, StartStopAndExitWithTheirWaits) {
    open();
    ASSERT_TRUE(connected);
    EXPECT_TRUE(service->isRunning()) << "a new service counts as running";
    EXPECT_EQ(clock.sleptMilliseconds(), 1000);

    EXPECT_EQ(service->start(), CookhubService::StartOutcome::Started);
    EXPECT_TRUE(service->snapshot().running);
    ASSERT_EQ(threads.workers.size(), 1u);
    ASSERT_EQ(threads.monitors.size(), 1u);
    EXPECT_EQ(threads.workers[0].run(), threads.monitors[0].run());
    EXPECT_EQ(state.reportsDir, home->appDir() + u"Reports"_s);
    EXPECT_EQ(clock.sleptMilliseconds(), 4000);
    EXPECT_GE(changes, 1);

    state.printList.setFault(u"hot-kitchen"_s, true);
    state.printList.setBackup(0, u"hot-kitchen"_s, u"spare"_s, 1);
    changes = 0;
    service->stop();
    EXPECT_FALSE(service->snapshot().running);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(state.runFlag(), u"N"_s);
    EXPECT_FALSE(threads.workers[0].running());
    EXPECT_TRUE(state.printList.snapshot()[0].BackupName.isEmpty());
    EXPECT_EQ(clock.sleptMilliseconds(), 7000);

    service->exit();  // stopped already: no second wait
    EXPECT_EQ(clock.sleptMilliseconds(), 7000);

    service->start();
    EXPECT_EQ(state.printList.size(), 0u) << "Start empties the printer list";
    service->exit();
    EXPECT_FALSE(service->isRunning());
    EXPECT_FALSE(threads.workers[1].running());
    EXPECT_EQ(clock.sleptMilliseconds(), 13000);
}

TEST_F(ServiceCoreTest, StartWithoutTheDatabaseChangesNothing) {
    open(test::PosHome::Content::Empty, true);
    EXPECT_FALSE(connected);
    service->stop();
    const qint64 slept = clock.sleptMilliseconds();
    state.printList.setFault(u"hot-kitchen"_s, false);

    EXPECT_EQ(service->start(), CookhubService::StartOutcome::NoConnection);
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(state.runFlag(), u"N"_s);
    EXPECT_TRUE(threads.workers.empty());
    EXPECT_EQ(state.printList.size(), 0u);
    EXPECT_EQ(clock.sleptMilliseconds(), slept);
    EXPECT_FALSE(service->watchdogTick()) << "a stopped service is left alone";
}

TEST_F(ServiceCoreTest, WatchdogRestartsAStalledWorkerOnlyWhileRunning) {
    open();
    EXPECT_TRUE(service->watchdogTick()) << "the first tick starts the new service's worker";
    ASSERT_EQ(threads.workers.size(), 1u);

    clock.advance(119 * 1000);
    EXPECT_FALSE(service->watchdogTick()) << "a heartbeat younger than two minutes";
    clock.advance(2 * 1000);
    EXPECT_TRUE(service->watchdogTick());
    ASSERT_EQ(threads.workers.size(), 2u);
    EXPECT_FALSE(threads.workers[0].running()) << "the stalled worker must not work on";
    EXPECT_TRUE(threads.workers[1].running());

    service->stop();
    clock.advance(10 * 60 * 1000);
    EXPECT_FALSE(service->watchdogTick());
    EXPECT_EQ(threads.workers.size(), 2u);
}

// A Start whose worker could not be made shows running, makes no monitor, and is
// retried soon, then less often while it keeps failing.
TEST_F(ServiceCoreTest, AFailedStartIsRetriedSoonThenLessOften) {
    open();
    threads.failWorker = true;
    EXPECT_EQ(service->start(), CookhubService::StartOutcome::WorkerFailed);
    EXPECT_TRUE(service->isRunning());
    EXPECT_TRUE(threads.monitors.empty());
    ASSERT_EQ(threads.attempts, 1);
    const struct {
        int seconds;  // clock advance before the tick
        int attempts;
    } ticks[] = {{3, 2}, {3, 2}, {3, 3}, {3, 3}, {6, 3}, {3, 4}, {21, 4}, {3, 5}};
    for (const auto& t : ticks) {
        clock.advance(t.seconds * 1000);
        service->watchdogTick();
        EXPECT_EQ(threads.attempts, t.attempts) << "after " << t.seconds << " s";
    }
    EXPECT_EQ(service->snapshot().failedStarts, 5);

    threads.failWorker = false;
    clock.advance(120 * 1000);
    EXPECT_TRUE(service->watchdogTick());
    EXPECT_EQ(threads.workers.size(), 1u);
    EXPECT_EQ(threads.monitors.size(), 1u);
    EXPECT_EQ(service->snapshot().failedStarts, 0);
    EXPECT_FALSE(service->watchdogTick()) << "the new worker beats";
}

TEST_F(ServiceCoreTest, AFailedWorkerCycleStopsTheServiceItServes) {
    open();
    service->start();
    ASSERT_TRUE(threads.stopService);
    threads.stopService();
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(state.runFlag(), u"N"_s);

    const auto stop = threads.stopService;
    service.reset();
    stop();  // a worker that fails after the service is gone finds nothing to stop
}

// A database error's Stop is not the operator's: the service connects again after
// 5 s, then twice as long after each failure up to a minute, and starts by itself as
// soon as the database answers. The operator's Stop ends the waiting.
TEST_F(ServiceCoreTest, ADatabaseErrorsStopIsRetriedUntilTheDatabaseAnswers) {
    open();
    ASSERT_TRUE(connected) << test::backendName();
    service->start();
    ASSERT_EQ(threads.workers.size(), 1u);

    // The database goes away and the worker's cycle fails.
    const QString away = home->databaseFile() + u".away"_s;
    auto takeAway = [&] {
        if (home->server())
            home->server()->stop();
        else
            ASSERT_TRUE(QFile::rename(home->databaseFile(), away));
    };
    auto bringBack = [&] {
        if (home->server())
            ASSERT_TRUE(home->server()->start());
        else
            ASSERT_TRUE(QFile::rename(away, home->databaseFile()));
    };
    takeAway();
    threads.stopService();
    EXPECT_FALSE(service->isRunning());
    EXPECT_TRUE(service->snapshot().recovering);
    EXPECT_EQ(state.runFlag(), u"N"_s);
    EXPECT_TRUE(service->snapshot().statusText.contains(u"数据库连接中断"_s));

    const struct {
        int seconds;  // clock advance before the tick
        bool tried;
    } ticks[] = {{4, false},  {1, true}, {9, false},  {1, true}, {20, true},
                 {39, false}, {1, true}, {59, false}, {1, true}, {60, true}};
    for (const auto& t : ticks) {
        clock.advance(t.seconds * 1000);
        EXPECT_EQ(service->watchdogTick(), t.tried) << "after " << t.seconds << " s";
        EXPECT_TRUE(service->isRecovering());
        EXPECT_FALSE(service->isRunning());
    }
    EXPECT_EQ(threads.workers.size(), 1u) << "no worker while the database is away";

    bringBack();
    clock.advance(60 * 1000);
    EXPECT_TRUE(service->watchdogTick());
    EXPECT_TRUE(service->isRunning());
    EXPECT_FALSE(service->isRecovering());
    ASSERT_EQ(threads.workers.size(), 2u);
    EXPECT_TRUE(threads.workers[1].running());

    // The operator's Stop while waiting stays a stop.
    threads.stopService();
    EXPECT_TRUE(service->isRecovering());
    service->stop();
    EXPECT_FALSE(service->isRecovering());
    clock.advance(10 * 60 * 1000);
    EXPECT_FALSE(service->watchdogTick());
    EXPECT_EQ(threads.workers.size(), 2u);
}

// A Start whose worker cannot read its settings (the main connection died with a
// server restart, which a Start does not open again) goes to the outage's recovery,
// not to the watchdog's retries of the same dead connection.
TEST_F(ServiceCoreTest, AStartThatFindsTheDatabaseGoneRecoversItsConnections) {
    open();
    ASSERT_TRUE(connected);
    threads.databaseGone = true;
    EXPECT_EQ(service->start(), CookhubService::StartOutcome::WorkerFailed);
    EXPECT_FALSE(service->isRunning());
    EXPECT_TRUE(service->isRecovering());
    EXPECT_EQ(service->snapshot().failedStarts, 0);

    threads.databaseGone = false;
    clock.advance(5 * 1000);
    EXPECT_TRUE(service->watchdogTick());
    EXPECT_TRUE(service->isRunning());
    EXPECT_FALSE(service->isRecovering());
    EXPECT_EQ(threads.workers.size(), 1u);
}

// The operator's backup lasts until the operator's Stop or Start: the watchdog's
// restart of a stalled worker and the restart after a database error keep it.
TEST_F(ServiceCoreTest, RestartsNobodyAskedForKeepTheOperatorsBackup) {
    open();
    ASSERT_TRUE(connected);
    service->start();
    state.printList.setFault(u"hot-kitchen"_s, true);
    ASSERT_TRUE(service->setBackup(0, u"hot-kitchen"_s, u"spare"_s, 2));
    auto backup = [&] {
        for (const TPrintList& entry : state.printList.snapshot())
            if (entry.PrinterName == u"hot-kitchen"_s)
                return entry.BackupName;
        return u"<no entry>"_s;
    };

    clock.advance(121 * 1000);
    ASSERT_TRUE(service->watchdogTick());
    ASSERT_EQ(threads.workers.size(), 2u);
    EXPECT_EQ(backup(), u"spare"_s) << "after the watchdog's restart";

    service->stopAfterFailure();  // a database error
    clock.advance(5 * 1000);
    ASSERT_TRUE(service->watchdogTick());
    ASSERT_TRUE(service->isRunning());
    EXPECT_EQ(backup(), u"spare"_s) << "after the outage's restart";
    ASSERT_FALSE(service->snapshot().printers.empty());
    EXPECT_EQ(service->snapshot().printers[0].BackupName, u"spare"_s) << "and the window sees it";

    service->stop();
    service->start();
    EXPECT_NE(backup(), u"spare"_s) << "the operator's Stop and Start begin afresh";
    state.printList.setFault(u"hot-kitchen"_s, true);  // the new run's monitor
    ASSERT_TRUE(service->setBackup(0, u"hot-kitchen"_s, u"spare"_s, 2));
    service->start();
    EXPECT_NE(backup(), u"spare"_s) << "so does a Start alone";
}

// Tickets the worker could not queue, and a trace it could not write, show in the
// status text at the next status pass, and leave it when they are over.
TEST_F(ServiceCoreTest, TheStatusTextSaysWhatTheWorkerCouldNotDo) {
    open();
    service->setStatusText(u" 已打印：3;未打印：1 "_s);
    state.failedTickets = 2;
    state.traceUnwritable = true;
    const int before = changes;
    service->printersChecked();
    EXPECT_EQ(changes, before + 1);
    EXPECT_EQ(service->snapshot().statusText,
              u" 已打印：3;未打印：1  2张单据无法写入打印队列  跟踪文件无法写入 "_s);
    state.failedTickets = 0;
    state.traceUnwritable = false;
    service->printersChecked();
    EXPECT_EQ(changes, before + 2);
    EXPECT_EQ(service->snapshot().statusText, u" 已打印：3;未打印：1 "_s);
}

// The snapshot's printers: what each monitor pass found, handed to the service's
// thread; then the operator's backup, Stop and Start.
TEST_F(ServiceCoreTest, SnapshotCarriesThePrintersOfEachPassAndOfBackupStopAndStart) {
    netprinter::NetPrinterSim printer;
    ASSERT_TRUE(printer.listening());
    printer.setPaper({false, false, true});
    open();
    const QString address = QString::fromStdString(printer.address());
    // hot-kitchen answers; no other station has an address.
    ASSERT_TRUE(home->exec(
        u"update pos_bt_dish_cookprint set vch_PrinterIp = case int_id when 1 then '%1' else '' end"_s
            .arg(address)));
    ASSERT_EQ(service->start(), CookhubService::StartOutcome::Started);
    ASSERT_TRUE(threads.statusPassEnded);

    // One status pass on a thread and a connection of its own, as a monitor runs it.
    const auto monitorPass = [&] {
        std::thread pass([&] {
            const QString name = u"test-monitor"_s;
            if (openCloneConnection(kMonitorConnection, name)) {
                StandardErrorBalloon balloon;
                TPrintStateThread monitor(state, clock, threads.monitors.back(), kMonitorConnection,
                                          {}, balloon);
                monitor.statusPassEnded = threads.statusPassEnded;
                try {
                    monitor.StatusPass(QSqlDatabase::database(name, false));
                } catch (const std::exception&) {
                    // the snapshot below tells
                }
            }
            closeConnection(name);
            QSqlDatabase::removeDatabase(name);
        });
        pass.join();
    };

    const int before = changes;
    monitorPass();
    EXPECT_EQ(changes, before) << "handed over, not called on the monitor's thread";
    EXPECT_TRUE(service->snapshot().printers.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, before + 1);
    std::vector<TPrintList> printers = service->snapshot().printers;
    ASSERT_EQ(printers.size(), 7u);
    EXPECT_EQ(printers[0].PrinterName, u"hot-kitchen"_s);
    EXPECT_EQ(printers[0].Address, address);
    EXPECT_EQ(printers[0].Fault, 0);
    EXPECT_EQ(printers[0].Condition, u"纸将尽"_s);
    EXPECT_EQ(printers[1].PrinterName, u"cold-kitchen"_s);
    EXPECT_EQ(printers[1].Fault, 1);

    monitorPass();  // the same answers: nothing to tell
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, before + 1);
    printer.setPaper({});  // paper put in
    monitorPass();
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, before + 2);
    EXPECT_TRUE(service->snapshot().printers[0].Condition.isEmpty());

    EXPECT_TRUE(service->setBackup(0, u"hot-kitchen"_s, u"spare"_s, 2));
    EXPECT_EQ(changes, before + 3);
    EXPECT_EQ(service->snapshot().printers[0].BackupName, u"spare"_s);
    EXPECT_FALSE(service->setBackup(7, u"nobody"_s, u"spare"_s, 2));
    EXPECT_EQ(changes, before + 3);

    service->stop();
    EXPECT_EQ(changes, before + 4);
    printers = service->snapshot().printers;
    ASSERT_EQ(printers.size(), 7u);
    for (const TPrintList& entry : printers)
        EXPECT_TRUE(entry.PrinterName.isEmpty() && entry.BackupName.isEmpty() &&
                    entry.Address.isEmpty());
    EXPECT_EQ(printers[1].Fault, 1) << "Stop keeps the flags";

    service->start();
    EXPECT_TRUE(service->snapshot().printers.empty());
    EXPECT_GE(changes, before + 5);

    // A pass that ends after the service is gone reaches nothing.
    const auto late = threads.statusPassEnded;
    service.reset();
    late();
    QCoreApplication::processEvents();
}

TEST_F(ServiceCoreTest, CountsTheBusinessDay) {
    open();
    service->updateSchema(false);
    // Seed: yesterday's day close, fourteen unprinted lines ordered minutes ago, no
    // tickets yet. The counts run to the real time.
    clock.set(QDateTime::currentDateTime());
    service->countDay();
    CookhubService::Snapshot now = service->snapshot();
    EXPECT_EQ(now.printed, 0);
    EXPECT_EQ(now.unprinted, 14);
    EXPECT_EQ(countsText(now.printed, now.unprinted), u" 已打印：0;未打印：14 "_s);
    EXPECT_TRUE(state.businessDayStart().endsWith(u" 23:30:00"_s));

    ASSERT_TRUE(home->exec(u"delete from pos_u_day_sumup"_s));
    service->countDay();
    EXPECT_EQ(state.businessDayStart(), u"1899-12-30 00:00:00"_s);

    service->setStatusText(u"monitor note"_s);
    EXPECT_EQ(service->snapshot().statusText, u"monitor note"_s);
}

}  // namespace
