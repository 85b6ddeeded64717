// The working time of one print worker cycle without its pause, on a SQLite POS
// database with 20 stations and N waiting dish lines (N = 100, 1,000, 10,000 unless
// given as arguments). Prints the cycle time and the time per dish line taken, as
// wall-clock time and as the CPU time of the working thread (steadier on a busy
// machine; the gap between the two is mostly waiting for the disk). Each size runs
// twice: alone, for the times, then while a POS front end writes an order line every
// 2 ms on a connection of its own: the longest of its writes is how long the POS was
// held up by the cycle (its writes also slow the cycle, which reads their pages anew).
//   build/bin/bench_worker_cycle [N ...]

#include "bench_support.h"
#include "engine/print_worker.h"
#include "engine/queue_schema.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"
#include "pos_schema_sql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The bench restaurant, its lines in bills of eight at its 40 tables.
QString restaurant(int lines, const QDateTime& now) {
    QString sql = bench::restaurantSql();
    const QString when = formatDateTime(now.addSecs(-300));
    sql += u"begin;"_s;
    for (int i = 0; i < lines; ++i) {
        sql +=
            u"insert into pos_u_orderdish (ch_billno, ch_tableno, ch_dishno, num_num, num_price, dt_operdate, dt_dis_operdate, vch_operid, ch_printflag, ch_outflag1) values ('B%1', 'T%2', 'D%3', 1, 10, '%4', '%4', '1', 'N', 'N');"_s
                .arg(i / 8)
                .arg(i / 8 % 40 + 1)
                .arg(i * 7 % 60 + 1)
                .arg(when);
    }
    return sql + u"commit;"_s;
}

// The POS front end: order lines outside the look-back window, so the cycle leaves
// them alone, written until `stop`; returns the longest single write in ms.
double posWrites(const QString& home, const std::atomic<bool>& stop, int* writes) {
    double longest = 0;
    const QString name = u"pos-front"_s;
    {
        if (!openConnection(name, u"Provider=SQLite;Initial Catalog=pos.db"_s, home, 30))
            return -1;
        QSqlDatabase db = QSqlDatabase::database(name);
        QSqlQuery insert(db);
        insert.prepare(
            u"insert into pos_u_orderdish (ch_billno, ch_tableno, ch_dishno, num_num, num_price, dt_operdate, vch_operid, ch_printflag, ch_outflag1) values ('OLD', 'T1', 'D1', 1, 10, '2000-01-01 00:00:00', '1', 'N', 'N')"_s);
        while (!stop.load()) {
            QElapsedTimer timer;
            timer.start();
            if (!insert.exec())
                return -1;
            longest = std::max(longest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
            ++*writes;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return longest;
}

std::vector<std::pair<int, bool>> runs(const std::vector<int>& sizes) {
    std::vector<std::pair<int, bool>> all;
    for (int lines : sizes) {
        all.emplace_back(lines, false);
        all.emplace_back(lines, true);
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {100, 1000, 10000};

    std::printf("%8s %10s %12s %15s %10s %15s %16s\n", "lines", "tickets", "cycle (ms)",
                "per line (ms)", "CPU (ms)", "CPU/line (ms)", "POS wait (ms)");
    for (const auto& [lines, withFront] : runs(sizes)) {
        QTemporaryDir dir;
        const QString home = dir.path() + u'/';
        const QString file = home + u"pos.db"_s;
        ManualClock clock(QDateTime::currentDateTime());
        if (!runSqliteScript(file, QString::fromUtf8(kPosSchemaSql)) ||
            !runSqliteScript(file, restaurant(lines, clock.now())))
            return 1;
        const QString name = u"bench%1-%2"_s.arg(lines).arg(withFront);
        if (!openConnection(name, u"Provider=SQLite;Initial Catalog=pos.db"_s, home, 5))
            return 1;
        {
            QSqlDatabase db = QSqlDatabase::database(name);
            QueueSchema(db, SqlDialect::sqlite()).update(false, u"1.0.1.21"_s);
            ServiceState state;
            state.appDir = home;
            state.beginRun();
            TPrintThread worker(state, clock, state.currentToken(), db, name);

            std::atomic<bool> stop{false};
            int writes = 0;
            double posWait = 0;
            std::thread front;
            if (withFront) {
                front = std::thread([&] { posWait = posWrites(home, stop, &writes); });
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            QElapsedTimer timer;
            const double cpuStart = threadCpuMs();
            timer.start();
            for (IntakePass pass :
                 {IntakePass::AreaDC, IntakePass::DC, IntakePass::AreaCP, IntakePass::CP})
                worker.runPass(db, pass);
            const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
            const double cpu = threadCpuMs() - cpuStart;
            stop = true;
            if (front.joinable())
                front.join();
            if (withFront && (posWait < 0 || writes == 0)) {
                std::fprintf(stderr, "the POS front end could not write\n");
                return 1;
            }

            QSqlQuery q(db);
            q.exec(u"select count(*) from Pos_u_PrintDish"_s);
            const int tickets = q.next() ? q.value(0).toInt() : 0;
            q.exec(
                u"select count(*) from pos_u_orderdish where ch_printflag = 'Y' and ch_outflag1 = 'Y'"_s);
            const int taken = q.next() ? q.value(0).toInt() : 0;
            if (taken != lines) {
                std::fprintf(stderr, "only %d of %d lines were taken\n", taken, lines);
                return 1;
            }
            // Each line is taken twice: once for its order ticket, once for its output ticket.
            std::printf("%8d %10d %12.1f %15.4f %10.1f %15.4f %16s\n", lines, tickets, ms,
                        ms / (2.0 * lines), cpu, cpu / (2.0 * lines),
                        withFront ? qPrintable(QString::number(posWait, 'f', 1)) : "-");
        }
        QSqlDatabase::removeDatabase(name);
    }
    return 0;
}
