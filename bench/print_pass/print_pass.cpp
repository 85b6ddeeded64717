// The printing pass's own time per ticket with file printers: N waiting tickets of
// six dishes each (N = 100 unless given) printed from a SQLite queue through the
// shipped 80 mm templates, each copy written as PDF and text.
//   QT_QPA_PLATFORM=offscreen build/bin/bench_print_pass [N]

#include "bench_support.h"
#include "engine/print_queue.h"
#include "engine/printer_output.h"
#include "engine/queue_schema.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"
#include "pos_schema_sql.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace cookhub;

// The ticket count comes from the first argument when one is given, otherwise 100.
int main(int argc, char** argv) {
    bench::offscreenUnlessSet();
    QGuiApplication app(argc, argv);
    const int tickets = argc > 1 ? std::atoi(argv[1]) : 100;

    QTemporaryDir dir;
    const QString home = dir.path() + u'/';
    // The templates go into the same temporary folder that becomes state.appDir below, which is
    // where the tickets' sPath '[80格式]' is looked up.
    bench::installTemplates(home);

    // The POS schema is created in pos.db before the connection is opened on that file.
    if (!runSqliteScript(home + u"pos.db"_s, QString::fromUtf8(kPosSchemaSql)))
        return 1;
    if (!openConnection(u"bench"_s, u"Provider=SQLite;Initial Catalog=pos.db"_s, home, 5))
        return 1;
    QSqlDatabase db = QSqlDatabase::database(u"bench"_s);
    // The queue schema update runs on the bench connection with the SQLite dialect before any
    // ticket rows exist.
    QueueSchema(db, SqlDialect::sqlite()).update(false, u"1.0.1.21"_s);

    // Every ticket and dish is stamped one minute before the ManualClock's current time below.
    const QString now = formatDateTime(QDateTime::currentDateTime().addSecs(-60));
    // All inserts go into one transaction; 100 tickets give 100 parent rows and 600 child rows.
    QString sql = u"begin;"_s;
    for (int t = 0; t < tickets; ++t) {
        sql +=
            u"insert into Pos_u_PrintDish (PrintId, PrintTime, PrintName, TableNo, Title, BillNo, sPath, dTime, AllMoney, InMoney, IsPrint, vch_operator, vch_Name) values ('{T%1}', '%2', 'hot', 'A%1|大厅%1号', '点菜单', 'B%1', '[80格式]', '%2', 188, 170, 'N', '小王', '热菜厨房');"_s
                .arg(t)
                .arg(now);
        // Odd-numbered dishes get the memo '少辣' and even ones an empty memo, so three of the six
        // on each ticket carry a remark.
        for (int d = 0; d < 6; ++d) {
            sql +=
                u"insert into Pos_u_PrintDishChild (ParentId, ch_dishno, DishName, DishUnit, Nums, num_price, vch_print_memo) values ('{T%1}', 'D%2', '宫保鸡丁%2', '份', 1, 38, '%3');"_s
                    .arg(t)
                    .arg(d)
                    .arg(d % 2 ? u"少辣"_s : QString());
        }
    }
    runSqliteScript(home + u"pos.db"_s, sql + u"commit;"_s);

    ServiceState state;
    state.appDir = home;
    const RunToken token = state.beginRun();
    RunParameters params;
    ManualClock clock(QDateTime::currentDateTime());
    PrinterOutput output;
    report::Report report;
    PrintPassContext context{db, params, clock, token, state, output, report, {}};

    // Only the PrintQueue call is timed; building the database, the templates and the context are
    // left out.
    QElapsedTimer timer;
    timer.start();
    PrintQueue(context);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;

    QSqlQuery q(db);
    // Success means every inserted ticket was flipped from 'N' to 'Y'; any shortfall fails the run
    // with exit code 1.
    q.exec(u"select count(*) from Pos_u_PrintDish where IsPrint = 'Y'"_s);
    const int printed = q.next() ? q.value(0).toInt() : 0;
    if (printed != tickets) {
        std::fprintf(stderr, "only %d of %d tickets printed\n", printed, tickets);
        return 1;
    }
    // For example, 100 tickets in 850.0 ms print as 8.50 ms per ticket.
    std::printf("%d tickets printed to file printers in %.1f ms: %.2f ms per ticket\n", tickets, ms,
                ms / tickets);
    return 0;
}
