// The status monitor against a real POS file (directly, or through the SQL Server test
// server over it) and simulated network printers on 127.0.0.1: the station rows it
// writes, PrintList, the counts and the balloon, and the thread's life. The network
// limits are short so a silent printer costs little.
#include "status/print_state_thread.h"

#include "engine/queue_schema.h"
#include "net_printer_sim.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"
#include "test_support/pos_database.h"
#include "test_support/thread_guard.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QSqlQuery>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace cookhub {
namespace {

// Tests the monitor against a real POS file through a fixture whose station rows start with the
// sentinel values 7, 'x' and 'untouched', so any column StatusPass left alone still shows them.
// The fixture has three simulated printers: one answering, one that accepts connections but stays
// silent, and one that has gone away. Rows are read back through fileDb, and makeMonitor builds
// the thread with the short network limits. TearDown stops the run and waits for any monitor
// before it drops the two connections, so no pass is left using them.
constexpr printing::NetStatusLimits quick{std::chrono::milliseconds(300),
                                          std::chrono::milliseconds(60)};
// The exact message StatusPass writes into vch_printms when a printer does not answer.
const QString kNotDetected = u"未检测到打印机，请尽快检查！"_s;

// The monitor thread calls show while the test thread reads notes(), so the list is guarded by a
// mutex.
class RecordingBalloon final : public BalloonNotes {
  public:
    void show(const QString& text, int milliseconds) override {
        QMutexLocker lock(&mutex_);
        notes_ << text;
        lastDuration = milliseconds;
    }
    QStringList notes() const {
        QMutexLocker lock(&mutex_);
        return notes_;
    }
    int lastDuration = 0;

  private:
    mutable QMutex mutex_;
    QStringList notes_;
};

// The three columns StatusPass writes. The defaulted comparison lets EXPECT_EQ compare whole rows,
// and PrintTo lets gtest print them on failure.
struct Row {
    int printyc;
    QString printerzt;
    QString printms;
    bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.printyc << " / " << row.printerzt.toStdString() << " / "
         << row.printms.toStdString();
}

// kUntouched matches the sentinels that station inserts. kAnswers and kMissing match the two
// updates StatusPass runs for an answer and a fault.
const Row kUntouched{7, u"x"_s, u"untouched"_s};
const Row kAnswers{0, u"1"_s, u"0"_s};
const Row kMissing{16, u"0"_s, kNotDetected};

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(openConnection(connection, home.connectionString(), home.appDir(), 10));
        db = QSqlDatabase::database(connection);
        // On SQL Server the monitor's connection reaches the file through the test server, so a
        // second connection reads the file directly.
        if (test::testBackend() == test::Backend::SqlServer) {
            ASSERT_TRUE(
                openConnection(fileConnection, test::sqliteConnectionString(), home.appDir(), 10));
            fileDb = QSqlDatabase::database(fileConnection);
        } else {
            fileDb = db;
        }
        // The queue schema is brought up before any row is inserted.
        QueueSchema(db, SqlDialect::forDatabase(db)).update(false, u"1.0.1.21"_s);
        state.appDir = home.appDir();
        // The day starts at 23:30 on the 10th and the clock reads 12:00 on the 11th, so CountPass
        // counts between those two times.
        state.setBusinessDayStart(u"2026-12-10 23:30:00"_s);
        token = state.beginRun();
        ASSERT_TRUE(answering.listening());
        ASSERT_TRUE(silent.listening());
        ASSERT_TRUE(refusing.listening());
        // silent accepts and never replies; refusing is gone, so connecting to it fails.
        silent.setSilent(true);
        refusing.goAway();
    }
    void TearDown() override {
        // A test that failed half-way leaves its monitor running.
        state.stop();
        // The wait is bounded, so a monitor that ignores the stop cannot hang the suite.
        if (monitor)
            monitor->wait(5000);
        monitor.reset();
        db = QSqlDatabase();
        fileDb = QSqlDatabase();
        for (const QString& name : {connection, fileConnection}) {
            closeConnection(name);
            QSqlDatabase::removeDatabase(name);
        }
    }

    void station(int id, const QString& printer, const QString& address) {
        ASSERT_TRUE(home.exec(
            u"insert into pos_bt_dish_cookprint (int_id, vch_name, vch_printer1, vch_PrinterIp, vch_printyc, vch_printerzt, vch_printms) values (%1, 'station %1', '%2', '%3', 7, 'x', 'untouched')"_s
                .arg(id)
                .arg(printer, address)));
    }

    Row row(int id) const {
        QSqlQuery q(fileDb);
        q.exec(
            u"select vch_printyc, vch_printerzt, vch_printms from pos_bt_dish_cookprint where int_id = %1"_s
                .arg(id));
        // A missing row reads as {0, "", ""}, which equals none of the three constants.
        if (!q.next())
            return {};
        return {q.value(0).toInt(), q.value(1).toString(), q.value(2).toString()};
    }

    TPrintStateThread& makeMonitor(const QString& printMode = u"3"_s) {
        // Print mode, a refresh of 3000 ms, the quick limits, no failover pairs and 60 failover
        // seconds.
        monitor = std::make_unique<TPrintStateThread>(
            state, clock, token, connection, MonitorSettings{printMode, 3000, quick, {}, 60},
            balloon);
        return *monitor;
    }

    static QString addressOf(const netprinter::NetPrinterSim& printer) {
        return QString::fromStdString(printer.address());
    }

    test::PosHome home{test::PosHome::Content::Schema};
    QString connection = u"monitor-test"_s;
    QSqlDatabase db;  // the monitor's connection, on the backend under test
    // The test's own view of the database file, for what it sets up and reads back;
    // the same connection as `db` on SQLite.
    QString fileConnection = u"monitor-test.file"_s;
    QSqlDatabase fileDb;
    ManualClock clock{QDateTime(QDate(2026, 12, 11), QTime(12, 0))};
    ServiceState state;
    RunToken token;
    RecordingBalloon balloon;
    netprinter::NetPrinterSim answering, silent, refusing;
    std::unique_ptr<TPrintStateThread> monitor;
};

TEST_F(MonitorTest, StatusPassWritesEachStationByWhetherItsPrinterAnswers) {
    answering.setPaper({false, true, true});  // answers, but out of paper
    station(1, u"hot"_s, addressOf(answering));
    station(2, u"cold"_s, addressOf(refusing));
    station(3, u"bar"_s, addressOf(silent));  // accepts and never answers
    station(4, u"seafood"_s, QString());
    station(5, u"pass"_s, u"kitchen-printer"_s);  // a host name is not looked up
    station(6, u"shared"_s, addressOf(answering));
    station(7, u"shared"_s, addressOf(refusing));

    ASSERT_TRUE(makeMonitor().StatusPass(db));

    EXPECT_EQ(row(1), kAnswers);
    EXPECT_EQ(row(2), kMissing);
    // Accepting the connection without a reply is not a fault, so the row is written as answering
    // and only the condition stays empty.
    EXPECT_EQ(row(3), kAnswers);
    // The empty address faults in PrintList, but the continue skips the update.
    EXPECT_EQ(row(4), kUntouched) << "an empty address is asked but not written";
    // NetGetStatus fails on the unresolved name, so the station is written as missing.
    EXPECT_EQ(row(5), kMissing);
    EXPECT_EQ(row(6), kAnswers);
    EXPECT_EQ(row(7), kMissing);

    const std::vector<TPrintList> list = state.printList.snapshot();
    // Seven rows but six entries, because "shared" appears twice and setStatus keeps one entry per
    // name.
    ASSERT_EQ(list.size(), 6u) << "one entry per printer name, in row order";
    struct Expected {
        QString name;
        int fault;
        QString address;
        QString condition;
    };
    const Expected expected[] = {
        {u"hot"_s, 0, addressOf(answering), u"缺纸"_s},
        {u"cold"_s, 1, addressOf(refusing), {}},
        {u"bar"_s, 0, addressOf(silent), {}},
        {u"seafood"_s, 1, {}, {}},
        {u"pass"_s, 1, u"kitchen-printer"_s, {}},
        // The later row's result wins; the address is the first row's.
        {u"shared"_s, 1, addressOf(answering), {}},
    };
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].PrinterName, expected[i].name);
        EXPECT_EQ(list[i].Fault, expected[i].fault);
        EXPECT_EQ(list[i].Address, expected[i].address);
        EXPECT_EQ(list[i].Condition, expected[i].condition);
    }

    // The printer that was away comes back; the next pass writes it answering.
    ASSERT_TRUE(refusing.comeBack());
    answering.setPaper({});
    ASSERT_TRUE(monitor->StatusPass(db));
    EXPECT_EQ(row(2), kAnswers);
    EXPECT_EQ(row(7), kAnswers);
    // Index 1 is "cold", the refusing printer's first row.
    EXPECT_EQ(state.printList.snapshot()[1].Fault, 0);
    EXPECT_EQ(state.printList.snapshot()[0].Condition, QString());
    // A second pass updates the existing entries by name and adds none.
    EXPECT_EQ(state.printList.size(), 6u);
}

TEST_F(MonitorTest, NoPassOutsidePrintModesOneAndThreeAndNoneAfterTheRun) {
    station(1, u"hot"_s, addressOf(answering));
    // Mode "2" returns true at once, before any row is read or any entry is made.
    EXPECT_TRUE(makeMonitor(u"2"_s).StatusPass(db));
    EXPECT_EQ(row(1), kUntouched);
    EXPECT_EQ(state.printList.size(), 0u);

    state.beginRun();  // a later Start supersedes this monitor's run
    // The token taken in SetUp is no longer running, so the loop returns false before asking the
    // first printer.
    EXPECT_FALSE(makeMonitor(u"1"_s).StatusPass(db));
    EXPECT_EQ(row(1), kUntouched);
}

TEST_F(MonitorTest, CountsGoToStatusTextAndTheBalloonOnlyWhenWaitingRises) {
    int printId = 0;
    auto ticket = [&](const QString& isPrint, const QString& time) {
        ASSERT_TRUE(home.exec(
            u"insert into Pos_u_PrintDish (PrintId, IsPrint, dTime) values ('%1', '%2', '%3')"_s
                .arg(++printId)
                .arg(isPrint, time)));
    };
    ticket(u"Y"_s, u"2026-12-11 11:00:00"_s);
    ticket(u"Y"_s, u"2026-12-11 11:30:00"_s);
    ticket(u"N"_s, u"2026-12-11 11:40:00"_s);
    ticket(u"N"_s, u"2026-12-10 20:00:00"_s);  // before the business day
    ticket(u"N"_s, u"2026-12-11 12:30:00"_s);  // after now
    ASSERT_TRUE(home.exec(
        u"insert into pos_u_orderdish (ch_dishno, dt_dis_operdate, ch_printflag) values ('1', '2026-12-11 11:50:00', 'N'), ('2', '2026-12-11 11:50:00', 'Y')"_s));
    // This entry gives the first balloon its " hot：纸将尽" suffix.
    state.printList.setStatus(u"hot"_s, false, u"纸将尽"_s, u"127.0.0.1:9"_s);

    TPrintStateThread& m = makeMonitor();
    m.CountPass(db);
    // The waiting count is 2: the N ticket at 11:40 plus the N dish. The N tickets at 20:00 on the
    // 10th and at 12:30 fall outside the day.
    EXPECT_EQ(state.statusText(), u" 已打印：2;未打印：2 "_s);
    EXPECT_EQ(state.lastUnprintedCount.load(), 2);
    // The count rose from 0 to 2. The suffix follows text's trailing space, which gives the double
    // space.
    EXPECT_EQ(balloon.notes(), QStringList{u" 已打印：2;未打印：2  hot：纸将尽"_s});
    EXPECT_EQ(balloon.lastDuration, 3000);

    m.CountPass(db);  // equal: no note
    ASSERT_TRUE(home.exec(
        u"update Pos_u_PrintDish set IsPrint = 'Y' where dTime = '2026-12-11 11:40:00'"_s));
    // Marking the 11:40 ticket Y moves it to printed. Only the N dish stays waiting.
    m.CountPass(db);  // falling: no note
    EXPECT_EQ(state.statusText(), u" 已打印：3;未打印：1 "_s);
    EXPECT_EQ(balloon.notes().size(), 1);

    ticket(u"N"_s, u"2026-12-11 11:55:00"_s);
    // An "S" ticket counts as waiting, so the new N and S tickets plus the dish give 3.
    ticket(u"S"_s, u"2026-12-11 11:56:00"_s);
    // With the names cleared, no entry adds its condition to the note.
    state.printList.clearNames();
    m.CountPass(db);  // rising again
    EXPECT_EQ(balloon.notes().size(), 2);
    EXPECT_EQ(balloon.notes().last(), u" 已打印：3;未打印：3 "_s);
}

TEST_F(MonitorTest, ThreadWaitsThroughTheClockSurvivesErrorsAndStopsWithItsRun) {
    station(1, u"hot"_s, addressOf(answering));
    // Dropping the table makes CountPass throw on every pass; run catches it, so the next pass
    // reopens the connection.
    ASSERT_TRUE(home.exec(u"drop table Pos_u_PrintDish"_s));  // every count fails
    TPrintStateThread& m = makeMonitor();
    m.start();

    auto written = [&] { return row(1) == kAnswers; };
    ASSERT_TRUE(test_support::waitFor(written, 5s));
    // The first wait goes through ManualClock in 250 ms slices before any printer is asked.
    EXPECT_GE(clock.sleptMilliseconds(), 10000) << "the first pass comes after the 10 s wait";

    // The failed counts ended only their pass: the monitor goes on writing.
    ASSERT_TRUE(home.exec(u"update pos_bt_dish_cookprint set vch_printyc = 7"_s));
    EXPECT_TRUE(test_support::waitFor(written, 5s));
    // CountPass throws before setStatusText, so no pass ever fills the text.
    EXPECT_TRUE(state.statusText().isEmpty());

    state.stop();
    EXPECT_TRUE(m.wait(5000));
}

// The database was away when the run began (the file appears later, as a server comes
// back): the monitor tries again at each turn instead of ending for the run. On SQL
// Server the server itself is away and comes back on its port.
TEST_F(MonitorTest, ADatabaseAwayAtStartIsOpenedAtALaterPass) {
    station(1, u"hot"_s, addressOf(answering));
    const bool server = home.server() != nullptr;
    const QString later = home.appDir() + u"later.db"_s;
    // With the server down, its own connection cannot open. On SQLite a clone points at a file
    // that does not exist yet, and mode=rw keeps SQLite from creating it.
    const QString source = server ? connection : u"monitor-away"_s;
    if (server) {
        home.server()->stop();
    } else {
        QSqlDatabase away = QSqlDatabase::cloneDatabase(connection, source);
        away.setDatabaseName(u"file:"_s + QString::fromLatin1(QUrl::toPercentEncoding(later, "/")) +
                             u"?mode=rw"_s);
    }
    const test::ScopeExit remove([] { QSqlDatabase::removeDatabase(u"monitor-away"_s); });
    monitor = std::make_unique<TPrintStateThread>(
        state, clock, token, source, MonitorSettings{u"3"_s, 3000, quick, {}, 60}, balloon);
    monitor->start();
    // Each turn waits 10000 ms and then fails to open, so 30000 ms means at least three turns.
    test_support::waitFor([&] { return clock.sleptMilliseconds() >= 30000; }, 5s);
    ASSERT_GE(clock.sleptMilliseconds(), 30000) << "three turns without a database";

    std::function<bool()> written;
    if (server) {
        ASSERT_TRUE(home.server()->start());
        written = [&] { return row(1) == kAnswers; };
    } else {
        // The database comes back whole, under its name at once.
        QSqlQuery copy(db);
        // The copy is written under a .part name and then renamed, so the reopened path never
        // shows a half-written file.
        ASSERT_TRUE(copy.exec(u"vacuum into '%1'"_s.arg(later + u".part"_s)));
        ASSERT_TRUE(QFile::rename(later + u".part"_s, later));
        written = [] {
            // A fresh clone of the away connection reads the row from later.db, the file the
            // monitor reopened.
            QSqlDatabase check = QSqlDatabase::cloneDatabase(u"monitor-away"_s, u"monitor-check"_s);
            bool ok = false;
            if (check.open()) {
                QSqlQuery q(u"select vch_printyc from pos_bt_dish_cookprint where int_id = 1"_s,
                            check);
                ok = q.next() && q.value(0).toInt() == 0;
            }
            check = QSqlDatabase();
            QSqlDatabase::removeDatabase(u"monitor-check"_s);
            return ok;
        };
    }
    EXPECT_TRUE(test_support::waitFor(written, 5s));
    if (!server) {
        EXPECT_EQ(row(1), kUntouched) << "the home's own file is not the one reopened";
    }

    state.stop();
    EXPECT_TRUE(monitor->wait(5000));
}

}  // namespace
}  // namespace cookhub

int main(int argc, char** argv) {
    // Qt's SQL drivers are loaded as plugins and need an application object before any connection
    // opens.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
