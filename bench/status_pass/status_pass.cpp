// The status monitor's pass with the real network limits: N stations (10 unless given)
// whose printers all answer, all answer with their paper nearly out, all accept and
// never answer, or all refuse, on simulated printers on 127.0.0.1. Prints the time of
// one pass and per station for each kind.
//   build/bin/bench_status_pass [N]

#include "platform/database.h"
#include "pos_schema_sql.h"
#include "status/print_state_thread.h"

#include "net_printer_sim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

// Drops every notice the monitor raises, so the pass runs without showing anything.
class QuietBalloon final : public BalloonNotes {
  public:
    void show(const QString&, int) override {}
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int stations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    QTemporaryDir dir;
    const QString file = dir.path() + u"/pos.db"_s;
    if (!runSqliteScript(file, QString::fromUtf8(kPosSchemaSql))) {
        std::fprintf(stderr, "cannot make the database\n");
        return 1;
    }
    const QString text = u"Provider=SQLite;Initial Catalog="_s + file;
    if (!openConnection(u"bench"_s, text, dir.path() + u'/', 10)) {
        std::fprintf(stderr, "cannot open the database\n");
        return 1;
    }
    const QSqlDatabase db = QSqlDatabase::database(u"bench"_s);

    // silent makes a printer accept connections and never answer, away makes it refuse them, and
    // paper is the state it reports.
    struct Kind {
        const char* name;
        bool silent;
        bool away;
        netprinter::PaperState paper;
    };
    // Only the second kind sets a paper flag, the third one, which its name calls paper near end.
    const Kind kinds[] = {{"answer", false, false, {}},
                          {"answer, paper near end", false, false, {false, false, true}},
                          {"accept, never answer", true, false, {}},
                          {"refuse", false, true, {}}};
    std::printf("status pass over %d stations, limits 1000 ms connect, 500 ms answer\n", stations);
    for (const Kind& kind : kinds) {
        // The printers live in this vector through the pass and are destroyed when the loop moves
        // to the next kind.
        std::vector<std::unique_ptr<netprinter::NetPrinterSim>> printers;
        QSqlQuery q(db);
        // Clears the stations left by the previous kind, so each pass sees only its own N rows.
        q.exec(u"delete from pos_bt_dish_cookprint"_s);
        for (int i = 0; i < stations; ++i) {
            auto printer = std::make_unique<netprinter::NetPrinterSim>();
            printer->setSilent(kind.silent);
            printer->setPaper(kind.paper);
            if (kind.away)
                printer->goAway();
            // Stations get int_id 1 to N and printer names p1 to pN; the IP column holds the
            // address of that station's simulated printer.
            q.exec(
                u"insert into pos_bt_dish_cookprint (int_id, vch_printer1, vch_PrinterIp) values (%1, 'p%1', '%2')"_s
                    .arg(i + 1)
                    .arg(QString::fromStdString(printer->address())));
            printers.push_back(std::move(printer));
        }
        // A fresh state, clock and monitor for each kind, so nothing from one pass carries into
        // the next.
        ServiceState state;
        ManualClock clock;
        QuietBalloon balloon;
        TPrintStateThread monitor(state, clock, state.beginRun(), u"bench"_s, {}, balloon);
        QElapsedTimer timer;
        timer.start();
        // Exactly one pass is timed; the per-station figure divides it by N, so 5000 ms over 10
        // stations gives 500.0 ms.
        monitor.StatusPass(db);
        const qint64 ms = timer.elapsed();
        std::printf("  %-24s %6lld ms per pass, %7.1f ms per station\n", kind.name,
                    static_cast<long long>(ms), double(ms) / stations);
    }
    return 0;
}
