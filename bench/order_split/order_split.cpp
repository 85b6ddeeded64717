// How a stream of orders lands on tickets: a POS front end saves the lines of each
// order one by one as the waiter enters them (30 to 150 ms apart, 3 to 6 lines, a new
// order every 0.5 to 2.5 s), while a real print worker runs on its own thread. The
// same stream runs twice, with the worker cycling on its pause (WakeOnOrder=0) and
// waking on new orders (WakeOnOrder=1), and prints for each the tickets per order at
// a station that prints one ticket per table, and how many orders were split.
//   build/bin/bench_order_split [ORDERS]

#include "engine/print_worker.h"
#include "engine/queue_schema.h"
#include "platform/database.h"
#include "platform/ini_file.h"
#include "platform/sql_dialect.h"
#include "pos_schema_sql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;
using namespace cookhub;

namespace {

// One station that prints one ticket per table and bill, and ten dishes routed to it.
QString restaurant() {
    QString sql =
        u"insert into pos_sys_parameter values ('print_mode','3','');"
        "insert into pos_bt_dish_unit values ('01','份');"
        "insert into pos_sys_operator values ('1','小王');"
        "insert into pos_bt_dish_cookprint (int_id, vch_name, cookprint_type, int_printer, vch_printer1) values (1, '热菜', 4, 1, 'hot');"_s;
    for (int t = 1; t <= 40; ++t)
        sql += u"insert into pos_bt_table values ('T%1', '%1号桌', '01', 4);"_s.arg(t);
    for (int d = 1; d <= 10; ++d) {
        sql +=
            u"insert into pos_bt_dish (ch_dishno, vch_dishname, ch_dish_typeno, ch_dish_seriesno, "
            u"ch_dish_unitno) values ('D%1', '菜品%1', '01', '01', '01');"
            "insert into pos_cp_dish_print (ch_dishno, ch_printflag, int_print_id) values ('D%1', 'Y', 1);"_s
                .arg(d);
    }
    return sql;
}

struct Order {
    int lines;
    std::vector<int> gapsMs;  // before each line; the first is the pause before the order
};

std::vector<Order> stream(int orders) {
    std::mt19937 random(20261213);
    std::uniform_int_distribution<int> lines(3, 6), lineGap(30, 150), orderGap(500, 2500);
    std::vector<Order> all;
    for (int i = 0; i < orders; ++i) {
        Order o{lines(random), {}};
        o.gapsMs.push_back(orderGap(random));
        for (int l = 1; l < o.lines; ++l) o.gapsMs.push_back(lineGap(random));
        all.push_back(o);
    }
    return all;
}

struct Result {
    double ticketsPerOrder = 0;
    int split = 0;
};

bool runStream(const std::vector<Order>& orders, bool wake, Result* result) {
    QTemporaryDir dir;
    const QString home = dir.path() + u'/';
    QDir().mkpath(home + u"Reports"_s);
    WriteIniString(home + u"Reports\\Print.ini"_s, u"PrintParam"_s, u"WakeOnOrder"_s,
                   wake ? u"1"_s : u"0"_s);
    qputenv("COOKHUB_PRINTER_DIR", QFile::encodeName(home + u"printers"_s));
    QString error;
    if (!runSqliteScript(home + u"pos.db"_s, QString::fromUtf8(kPosSchemaSql), &error) ||
        !runSqliteScript(home + u"pos.db"_s, restaurant(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    const QString worker = u"worker-%1"_s.arg(wake), front = u"front-%1"_s.arg(wake);
    const QString text = u"Provider=SQLite;Initial Catalog=pos.db"_s;
    if (!openConnection(worker, text, home, 5) || !openConnection(front, text, home, 30))
        return false;
    {
        QSqlDatabase db = QSqlDatabase::database(worker);
        QueueSchema(db, SqlDialect::sqlite()).update(false, u"1.0.1.21"_s);
        SystemClock clock;
        ServiceState state;
        state.appDir = home;
        state.beginRun();
        TPrintThread thread(state, clock, state.currentToken(), db, worker);
        if (thread.params().wakeOnOrder != wake)
            return false;
        thread.start();

        QSqlDatabase pos = QSqlDatabase::database(front);
        QSqlQuery insert(pos);
        insert.prepare(
            u"insert into pos_u_orderdish (ch_billno, ch_tableno, ch_dishno, num_num, num_price, dt_operdate, dt_dis_operdate, vch_operid, ch_printflag, ch_outflag1) values (?, ?, ?, 1, 10, ?, ?, '1', 'N', 'N')"_s);
        int n = 0;
        for (const Order& order : orders) {
            const QString bill = u"B%1"_s.arg(++n);
            for (int l = 0; l < order.lines; ++l) {
                QThread::msleep(static_cast<unsigned long>(order.gapsMs[static_cast<size_t>(l)]));
                const QString now = formatDateTime(clock.now());
                insert.addBindValue(bill);
                insert.addBindValue(u"T%1"_s.arg(n % 40 + 1));
                insert.addBindValue(u"D%1"_s.arg(l + 1));
                insert.addBindValue(now);
                insert.addBindValue(now);
                if (!insert.exec()) {
                    std::fprintf(stderr, "%s\n", qPrintable(insert.lastError().text()));
                    return false;
                }
            }
        }
        // Until every line is queued, at most 10 s.
        QSqlQuery waiting(pos);
        for (int i = 0; i < 100; ++i) {
            waiting.exec(u"select count(*) from pos_u_orderdish where ch_printflag <> 'Y'"_s);
            if (waiting.next() && waiting.value(0).toInt() == 0)
                break;
            QThread::msleep(100);
        }
        state.stop();
        thread.wait();
    }
    int orderCount = 0, ticketCount = 0;
    {
        QSqlQuery tickets(QSqlDatabase::database(front));
        tickets.exec(u"select BillNo, count(*) from Pos_u_PrintDish group by BillNo"_s);
        while (tickets.next()) {
            ++orderCount;
            const int count = tickets.value(1).toInt();
            ticketCount += count;
            if (count > 1)
                ++result->split;
        }
    }
    QSqlDatabase::removeDatabase(worker);
    QSqlDatabase::removeDatabase(front);
    if (orderCount != static_cast<int>(orders.size())) {
        std::fprintf(stderr, "%d of %zu orders were queued\n", orderCount, orders.size());
        return false;
    }
    result->ticketsPerOrder = static_cast<double>(ticketCount) / orderCount;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int orders = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::vector<Order> all = stream(orders);
    std::printf("%d orders of 3 to 6 lines, saved line by line\n", orders);
    std::printf("%-16s %18s %14s\n", "", "tickets per order", "orders split");
    for (bool wake : {false, true}) {
        Result result;
        if (!runStream(all, wake, &result))
            return 1;
        std::printf("WakeOnOrder=%d    %18.2f %14d\n", wake ? 1 : 0, result.ticketsPerOrder,
                    result.split);
    }
    return 0;
}
