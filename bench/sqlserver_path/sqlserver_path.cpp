// The SQL Server path's cost per worker cycle: round trips to the server and time of
// an idle cycle (four intake passes and a printing pass with nothing to do) and of a
// cycle that queues and prints one ticket, through QODBC, unixODBC and FreeTDS against
// the SQL Server test server, with no added latency and with 1 ms per answer (a LAN).
// A round trip is one request the server answered: a batch, an RPC or a transaction
// request, as its log counts them.
//   build/bin/bench_sqlserver_path [CYCLES]

#include "bench_support.h"
#include "engine/print_worker.h"
#include "engine/queue_schema.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"
#include "pos_schema_sql.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

// Each request the server answers adds one line to its log, so the count before a cycle subtracted
// from the count after it gives that cycle's round trips. A log that cannot be opened, for example
// before its first line is written, counts as 0.
int lineCount(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return static_cast<int>(f.readAll().count('\n'));
}

// The median time and median round trips of one kind of cycle.
struct Figures {
    double ms = 0;
    int roundTrips = 0;
};

// The vector is taken by value, so sorting leaves the caller's copy alone. With an even count this
// takes the upper middle value: 20 cycles give index 10, the 11th smallest. An empty vector gives
// 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    bench::offscreenUnlessSet();
    QGuiApplication app(argc, argv);
    // atoi gives 0 for a non-number, which is raised to 1 cycle; with no argument there are 20.
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    std::printf("%10s %22s %22s %26s %26s\n", "latency", "idle cycle (ms)", "idle round trips",
                "one ticket cycle (ms)", "one ticket round trips");
    // Each latency gets its own folder, database file, server process and connection, so nothing
    // from the first round reaches the second.
    for (int latency : {0, 1}) {
        QTemporaryDir dir;
        // COOKHUB_BENCH_KEEP=1 keeps the folder, its statement log among them.
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("COOKHUB_BENCH_KEEP"));
        const QString home = dir.path() + u'/';
        const QString file = home + u"pos.db"_s;
        const QString log = home + u"sql.jsonl"_s;
        ManualClock clock(QDateTime::currentDateTime());
        const QString restaurant =
            u"insert into pos_sys_parameter values ('print_mode','3','');"
            "insert into pos_bt_dish_unit values ('01','份');"
            "insert into pos_sys_operator values ('1','小王');"
            "insert into pos_bt_table values ('T1', '一号桌', '01', 4);"
            "insert into pos_bt_dish_cookprint (int_id, vch_name, cookprint_type, int_printer, "
            "vch_printer1) values (1, '热菜', 1, 1, 'hot');"
            "insert into pos_bt_dish (ch_dishno, vch_dishname, ch_dish_typeno, ch_dish_seriesno, "
            "ch_dish_unitno) values ('D1', '宫保鸡丁', '01', '01', '01');"
            "insert into pos_cp_dish_print (ch_dishno, ch_printflag, int_print_id) values ('D1', "
            "'Y', 1);"_s;
        // The database is built straight in the file with SQLite, which the simulated server then
        // serves. A failure exits before any server is started.
        if (!runSqliteScript(file, QString::fromUtf8(kPosSchemaSql)) ||
            !runSqliteScript(file, restaurant))
            return 1;
        bench::installTemplates(home);

        QProcess server;
        // Port 0 lets the server pick a free port, which it reports on standard output.
        server.start(QStringLiteral(SQLSERVER_SIM_BINARY),
                     {u"--database"_s, file, u"--port"_s, u"0"_s, u"--log"_s, log,
                      u"--latency-ms"_s, QString::number(latency)});
        // Reads until a newline arrives or 10 s pass with no output. The port is the text after
        // the last ':', trimmed, so output ending in ":51234" gives "51234".
        QByteArray first;
        while (!first.contains('\n') && server.waitForReadyRead(10000))
            first += server.readAllStandardOutput();
        const QString port = QString::fromLatin1(first.mid(first.lastIndexOf(':') + 1).trimmed());
        // The connection name holds the latency, so the two rounds never share a connection name.
        const QString name = u"bench%1"_s.arg(latency);
        QString error;
        if (!openConnection(name,
                            u"Provider=SQLOLEDB.1;Password=sa;User ID=sa; Initial Catalog=pos;"
                            u"Data Source=127.0.0.1,"_s +
                                port,
                            home, 5, &error)) {
            std::fprintf(stderr, "cannot connect: %s\n", qPrintable(error));
            return 1;
        }
        {
            QSqlDatabase db = QSqlDatabase::database(name);
            QueueSchema(db, SqlDialect::forDatabase(db)).update(false, u"1.0.1.21"_s);
            // Written straight into the file rather than through the server. It sets every
            // station's sPath to the name of the template folder installTemplates copied.
            runSqliteScript(file, u"update pos_bt_dish_cookprint set sPath = '[80格式]'"_s);
            ServiceState state;
            state.appDir = home;
            state.beginRun();
            TPrintThread worker(state, clock, state.currentToken(), db, name);
            // One unmeasured cycle, so the one-off settings read and statement preparation are not
            // counted in the first measured cycle.
            worker.runCycle(db);  // the settings read and the statements prepared once

            // A ticket cycle first inserts one order line with its own bill number B<i>, dated 60
            // s before the clock. The insert goes straight into the file, so it adds nothing to
            // the server's log. Only runCycle is timed and only its log lines are counted.
            auto measure = [&](bool withTicket) {
                std::vector<double> times, trips;
                for (int i = 0; i < cycles; ++i) {
                    if (withTicket)
                        runSqliteScript(
                            file,
                            u"insert into pos_u_orderdish (ch_billno, ch_tableno, ch_dishno, "
                            u"num_num, num_price, dt_operdate, dt_dis_operdate, vch_operid, "
                            u"ch_printflag, ch_outflag1) values ('B%1', 'T1', 'D1', 1, 10, '%2', "
                            u"'%2', '1', 'N', 'N')"_s.arg(i)
                                .arg(formatDateTime(clock.now().addSecs(-60))));
                    const int before = lineCount(log);
                    QElapsedTimer timer;
                    timer.start();
                    worker.runCycle(db);
                    times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
                    trips.push_back(lineCount(log) - before);
                }
                return Figures{median(times), static_cast<int>(median(trips))};
            };
            // Idle cycles run first, while nothing is queued; each ticket cycle should then queue
            // and print exactly one ticket.
            const Figures idle = measure(false);
            const Figures ticket = measure(true);
            // The station's printer is 'hot', so every ticket printed in a ticket cycle should
            // leave one .txt file in printers/hot, making the count equal to cycles.
            const int printed =
                static_cast<int>(QDir(home + u"printers/hot"_s).entryList({u"*.txt"_s}).size());
            // On a mismatch the queue counts by IsPrint and the folder path go to standard error.
            // The folder outlives the run only when COOKHUB_BENCH_KEEP is set.
            if (printed != cycles) {
                QSqlQuery q(db);
                q.setForwardOnly(true);
                q.exec(u"select IsPrint, count(*) from Pos_u_PrintDish group by IsPrint"_s);
                while (q.next())
                    std::fprintf(stderr, "queue %s: %d\n", qPrintable(q.value(0).toString()),
                                 q.value(1).toInt());
                std::fprintf(stderr, "%d of %d tickets printed (%s)\n", printed, cycles,
                             qPrintable(home));
                return 1;
            }
            std::printf("%8d ms %22.1f %22d %26.1f %26d\n", latency, idle.ms, idle.roundTrips,
                        ticket.ms, ticket.roundTrips);
        }
        QSqlDatabase::removeDatabase(name);
        // Asks the server to end and waits up to 5 s for it before the next round.
        server.terminate();
        server.waitForFinished(5000);
    }
    return 0;
}
