// What the speed-of-service figures cost on a year of history: the bench restaurant's
// 700,000 tickets (at scale 1) over a year, 20 stations, every ticket bumped between
// 30 s and 25 min after it was queued, one in fifty recalled once. Prints the time of
// a month's figures (read, percentiles, JSON and CSV), and of a day's, of the longest
// range the page takes (92 days) and of a year's (which it refuses) for comparison, and the plan
// SQLite takes for a station's tickets. Touches nothing but its own temporary folder.
//   build-rel/bin/bench_display_stats [scale]

#include "bench_support.h"
#include "year_history/year_database.h"

#include "display/service_stats.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace cookhub;
using cookhub::bench::exec;

namespace {

struct Timing {
    double readMs = 0, jsonMs = 0, csvMs = 0;
    int tickets = 0;
    qsizetype jsonBytes = 0, csvBytes = 0;
};

// The median of `runs` runs, the first (cold caches) not counted.
Timing measure(const QSqlDatabase& db, const display::StatsRange& range, int runs) {
    std::vector<Timing> all;
    for (int run = -1; run < runs; ++run) {
        Timing t;
        QElapsedTimer timer;
        timer.start();
        const display::ServiceStats stats = display::readServiceStats(db, range, 8, 15);
        t.readMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        t.jsonBytes = display::statsJson(stats).size();
        t.jsonMs = timer.nsecsElapsed() / 1e6;
        timer.restart();
        t.csvBytes = display::statsCsv(stats).size();
        t.csvMs = timer.nsecsElapsed() / 1e6;
        for (const auto& station : stats.stations) t.tickets += station.total.tickets;
        if (run >= 0)
            all.push_back(t);
    }
    std::sort(all.begin(), all.end(), [](const Timing& a, const Timing& b) {
        return a.readMs + a.jsonMs < b.readMs + b.jsonMs;
    });
    return all[all.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::optional<double> scale = bench::scaleArgument(argc, argv, "bench_display_stats");
    if (!scale)
        return 2;
    QTemporaryDir dir;
    const QString home = dir.path() + u'/';
    const QDateTime now(QDate::currentDate(), QTime(12, 0));
    if (!bench::makeBenchDatabase(home, u"pos.db"_s, u"bench"_s, true, now, *scale))
        return 1;
    {
        QSqlDatabase db = QSqlDatabase::database(u"bench"_s);
        QElapsedTimer timer;
        timer.start();
        if (!exec(db, u"begin"_s) ||
            !exec(db,
                  u"insert into Pos_u_PrintDishBump (PrintId, BumpNo, Station, BumpTime) select "
                  "PrintId, OrderId, vch_Name, datetime(PrintTime, '+' || (30 + OrderId * 7919 "
                  "% 1470) || ' seconds') from Pos_u_PrintDish"_s) ||
            !exec(db,
                  u"insert into Pos_u_PrintDishRecall (PrintId, BumpNo, Station, BumpTime, "
                  "RecallTime) select PrintId, BumpNo, Station, BumpTime, datetime(BumpTime, "
                  "'+20 seconds') from Pos_u_PrintDishBump where BumpNo % 50 = 0"_s) ||
            !exec(db, u"commit"_s))
            return 1;
        std::printf("bumps and recalls added in %.1f s\n", timer.elapsed() / 1000.0);

        QSqlQuery plan(db);
        plan.exec(
            u"explain query plan select d.PrintTime, b.BumpTime from Pos_u_PrintDish d left "
            "join Pos_u_PrintDishBump b on b.PrintId = d.PrintId where d.vch_Name = '厨房1' and "
            "d.PrintTime >= '2026-01-01 00:00:00' and d.PrintTime < '2026-02-01 00:00:00' and "
            "+d.IsPrint is not null"_s);
        std::printf("plan of a station's tickets:\n");
        while (plan.next()) std::printf("  %s\n", qPrintable(plan.value(3).toString()));

        const QDate last = now.date().addDays(-1);  // the history ends last night
        struct Case {
            const char* label;
            QDate from;
            int runs;
        } cases[] = {{"a day", last, 9},
                     {"a month (30 days)", last.addDays(-29), 9},
                     {"a quarter (92 days)", last.addDays(-(display::kStatsMaxDays - 1)), 5},
                     {"a year (366 days)", last.addDays(-365), 3}};
        std::printf("\n%-20s %9s %10s %10s %10s %10s %11s\n", "range", "tickets", "read ms",
                    "JSON ms", "CSV ms", "JSON KiB", "CSV KiB");
        for (const Case& c : cases) {
            QString refused;
            std::optional<display::StatsRange> asked =
                display::parseStatsRange(c.from.toString(u"yyyy-MM-dd"_s),
                                         last.toString(u"yyyy-MM-dd"_s), now, {}, &refused);
            // The page refuses a year; its cost is still worth seeing beside the rest.
            if (!asked && c.from.daysTo(last) + 1 > display::kStatsMaxDays)
                asked = display::StatsRange{c.from, last, c.from.startOfDay(),
                                            last.addDays(1).startOfDay()};
            if (!asked) {
                std::fprintf(stderr, "bench_display_stats: %s refused: %s\n", c.label,
                             qPrintable(refused));
                return 1;
            }
            const display::StatsRange& range = *asked;
            const Timing t = measure(db, range, c.runs);
            std::printf("%-20s %9d %10.1f %10.1f %10.1f %10.1f %11.1f\n", c.label, t.tickets,
                        t.readMs, t.jsonMs, t.csvMs, t.jsonBytes / 1024.0, t.csvBytes / 1024.0);
        }
    }
    QSqlDatabase::removeDatabase(u"bench"_s);
    return 0;
}
