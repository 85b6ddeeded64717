// display-latency: how fast a queued ticket reaches the kitchen's screens, and what
// eight open station pages cost the program.
//   display-latency [TICKETS]   (default 100)
// The cookhub program runs on the demo's POS file with its display on; Chromium opens
// one page per station (eight). Order lines go into the POS tables a few at a time;
// a reader polling the queue every 2 ms notes when each ticket's commit becomes
// visible, the station's page notes (Date.now(), same clock) when its card is drawn,
// and bumps it shortly after so the board stays the size of a busy kitchen's.
// Memory is the program's resident set, CPU its user+system time per wall second.
#include "display_installation.h"
#include "headless_browser.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QThread>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

int fail(const QString& why) {
    std::fprintf(stderr, "display-latency: %s\n", qPrintable(why));
    return 1;
}

struct Usage {
    double cpuSeconds = 0;  // user + system
    long rssKb = 0;
};

Usage usageOf(qint64 pid) {
    Usage usage;
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Fields after the command's closing parenthesis: utime and stime are 12th and 13th.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 12)
            usage.cpuSeconds =
                (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                usage.rssKb = line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    return usage;
}

// Samples the program every 200 ms while `work` runs: CPU per wall second and the
// highest resident set.
template <typename Work>
std::pair<double, long> measure(qint64 pid, Work work) {
    QElapsedTimer wall;
    wall.start();
    const Usage before = usageOf(pid);
    long peak = before.rssKb;
    std::atomic<bool> running{true};
    std::thread sampler([&] {
        while (running) {
            peak = std::max(peak, usageOf(pid).rssKb);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    work();
    running = false;
    sampler.join();
    const Usage after = usageOf(pid);
    peak = std::max(peak, after.rssKb);
    return {100.0 * (after.cpuSeconds - before.cpuSeconds) / (wall.elapsed() / 1000.0), peak};
}

void spin(int ms) {
    const QDeadlineTimer until(ms);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int total = argc > 1 ? std::atoi(argv[1]) : 100;
    if (total <= 0)
        return std::fprintf(stderr, "usage: display-latency [TICKETS]\n"), 2;

    kitchen_display::Home home;
    if (const QString prepared = home.prepare(); !prepared.isEmpty())
        return fail(prepared);
    QString error;
    // An eighth station, so that each of the eight pages has a station of its own.
    if (!home.exec(u"insert into pos_bt_dish_cookprint (int_id, vch_name, cookprint_type, "
                   "int_printer, vch_printer1, vch_printer2, vch_printer3, bak_cookprint, "
                   "vch_PrinterIp, vch_printyc, vch_printerzt, vch_printms, sPath) values (8, "
                   "'烧腊档', 3, 1, 'roast', '', '', '', '', 0, '1', '0', '[80格式]')"_s,
                   &error) ||
        !home.setRunParameter(u"cd_stakeout_refresh"_s, u"1"_s))
        return fail(error);

    kitchen_display::Cookhub cookhub(home, u"bench-display-key-0001"_s);
    if (!cookhub.start())
        return fail(cookhub.error());
    const qint64 pid = cookhub.processId();
    spin(3000);  // its first cycle takes the demo's orders
    const Usage alone = usageOf(pid);

    browser::HeadlessBrowser chromium;
    if (!chromium.start())
        return fail(chromium.error());
    std::vector<QString> pages;
    for (int station = 1; station <= 8; ++station) {
        const QString page = chromium.openPage(cookhub.stationUrl(station), 1024, 768);
        if (page.isEmpty() ||
            !chromium.waitFor(page,
                              u"!document.body.classList.contains('is-offline') && "
                              "document.getElementById('station').textContent !== '厨房显示'"_s,
                              30000))
            return fail(u"station %1's page: "_s.arg(station) + chromium.error());
        pages.push_back(page);
    }
    const QString hot = pages[0];
    // Arrival of each card, and a bump shortly after it, as a cook would.
    chromium.evaluate(hot,
                      uR"(window.arrivals = {};
        new MutationObserver(function (records) {
          records.forEach(function (r) { r.addedNodes.forEach(function (n) {
            if (!n.dataset || !n.dataset.id || n.dataset.id in arrivals) return;
            arrivals[n.dataset.id] = Date.now();
            setTimeout(function () { n.click(); }, 300);
          }); });
        }).observe(document.getElementById('cards'), { childList: true });
        document.querySelectorAll('#cards .card').forEach(function (n) { n.click(); }); true)"_s);

    const auto [idleCpu, idleRss] = measure(pid, [] { spin(10000); });

    // The queue's reader: when each ticket of the hot kitchen became visible.
    std::map<std::string, qint64> committed;
    std::mutex committedLock;
    std::atomic<bool> reading{true};
    const QString startedAt =
        QDateTime::currentDateTime().addSecs(-1).toString(u"yyyy-MM-dd hh:mm:ss"_s);
    std::thread reader([&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(home.databaseFile().toUtf8().constData(), &db, SQLITE_OPEN_READONLY,
                        nullptr);
        sqlite3_busy_timeout(db, 1000);
        const std::string sql =
            "select PrintId from Pos_u_PrintDish where IsPrint is not null and vch_Name = "
            "'热菜厨房' and PrintTime >= '" +
            startedAt.toStdString() + "'";
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        while (reading) {
            while (statement && sqlite3_step(statement) == SQLITE_ROW) {
                const std::string id =
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
                std::lock_guard lock(committedLock);
                committed.try_emplace(id, QDateTime::currentMSecsSinceEpoch());
            }
            if (statement)
                sqlite3_reset(statement);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
    });

    // Four tickets a batch (four bills), a batch every 1.5 s.
    int ordered = 0;
    const auto [flowCpu, flowRss] = measure(pid, [&] {
        while (ordered < total) {
            for (int i = 0; i < 4 && ordered < total; ++i, ++ordered) {
                if (!home.exec(
                        kitchen_display::orderDishSql(u"L%1"_s.arg(ordered, 4, 10, QChar(u'0')),
                                                      u"A0%1"_s.arg(ordered % 6 + 1), u"1003"_s, 1,
                                                      u"bench %1"_s.arg(ordered)),
                        &error)) {
                    std::fprintf(stderr, "display-latency: %s\n", qPrintable(error));
                    return;
                }
            }
            spin(1500);
        }
        const QDeadlineTimer drained(120000);
        while (!drained.hasExpired()) {
            spin(500);
            std::lock_guard lock(committedLock);
            if (int(committed.size()) >= total &&
                chromium.evaluate(hot, u"Object.keys(arrivals).length"_s).toInt() >= total)
                break;
        }
    });
    reading = false;
    reader.join();

    const QJsonObject arrivals = chromium.evaluate(hot, u"arrivals"_s).toObject();
    std::vector<qint64> latencies;
    int missing = 0;
    for (const auto& [id, at] : committed) {
        const QJsonValue arrived = arrivals.value(QString::fromStdString(id));
        if (arrived.isDouble())
            latencies.push_back(static_cast<qint64>(arrived.toDouble()) - at);
        else
            ++missing;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "display-latency: %d tickets ordered, %zu committed, %zu cards seen, %d never shown\n",
        total, committed.size(), latencies.size(), missing);
    if (!latencies.empty()) {
        std::printf("commit to card: median %lld ms, 90%% %lld ms, worst %lld ms, best %lld ms\n",
                    static_cast<long long>(latencies[latencies.size() / 2]),
                    static_cast<long long>(latencies[latencies.size() * 9 / 10]),
                    static_cast<long long>(latencies.back()),
                    static_cast<long long>(latencies.front()));
    }
    std::printf("cookhub without pages: RSS %ld KiB\n", alone.rssKb);
    std::printf("8 station pages open, idle 10 s: CPU %.1f%%, RSS peak %ld KiB\n", idleCpu,
                idleRss);
    std::printf("8 station pages open, %d tickets flowing: CPU %.1f%%, RSS peak %ld KiB\n", total,
                flowCpu, flowRss);
    return missing == 0 && int(latencies.size()) == total ? 0 : 1;
}
