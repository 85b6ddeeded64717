/*
 * Builds the benchmark's SQLite database: the POS schema and a restaurant from scripts, an open
 * connection with its queue schema updated, and on request a year of generated history. exec
 * prints a failed statement with its error and returns false, so each step is chained with && and
 * the build stops at the first failure.
 */
#include "year_database.h"

#include "bench_support.h"
#include "engine/queue_schema.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"
#include "pos_schema_sql.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace cookhub::bench {

// Only the first 120 characters of the statement are printed, since the history inserts are long.
bool exec(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(120)), qPrintable(q.lastError().text()));
    return false;
}

namespace {

// A year of printed tickets, their lines and the order lines behind them, all done,
// spread evenly up to two hours before last night's day close at 23:00.
bool addHistory(const QSqlDatabase& db, const QDateTime& now, double scale) {
    // Counts are truncated: scale 0.5 gives 350000 tickets and 1000000 order lines.
    const qint64 tickets = static_cast<qint64>(700000 * scale);
    const qint64 orders = static_cast<qint64>(2000000 * scale);
    const QDateTime close(now.date().addDays(-1), QTime(23, 0));
    // Epoch seconds of the wall-clock time, so that SQLite's datetime() writes it back.
    const qint64 end = QDateTime(close.date(), QTime(21, 0), Qt::UTC).toSecsSinceEpoch();
    const qint64 year = 365LL * 24 * 3600;
    // Yields rows i = 1 to n; the anchor row 1 is always produced, even for n below 1.
    auto series = [](qint64 n) {
        return u"with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "_s
            .arg(n);
    };
    // One row per day of the last 365: for i = 1 the end is end + 7200, yesterday 23:00, and the
    // begin 50400 s earlier, 09:00; each further i moves both back a day.
    QString days =
        u"insert into pos_u_day_sumup (dt_begin, dt_end) "_s + series(365) +
        u"select datetime(%1 - i * 86400 + 7200 - 50400, 'unixepoch'), datetime(%1 - i * 86400 + 7200, 'unixepoch') from n"_s
            .arg(end + 86400);
    // All inserts share one transaction and commit is reached only if every one succeeds. Ticket
    // lines follow the tickets because they are a four-row join over that table; i / 4 puts four
    // tickets on a bill, i / 8 eight order lines.
    return exec(db, u"begin"_s) &&
           exec(
               db,
               u"insert into Pos_u_PrintDish (PrintId, PrintTime, PrintName, TableNo, Title, BillNo, sPath, dTime, AllMoney, InMoney, IsPrint, vch_operator, vch_Name) "_s +
                   series(tickets) +
                   u"select '{H' || i || '}', datetime(%1 - (%2 - i) * %3 / %2, 'unixepoch'), 'p' || (i % 20 + 1), 'T' || (i % 40 + 1) || '|' || (i % 40 + 1) || '号桌', '点菜单', 'H' || (i / 4), '[80格式]', datetime(%1 - (%2 - i) * %3 / %2 - 60, 'unixepoch'), 88, 80, 'Y', '小王', '厨房' || (i % 20 + 1) from n"_s
                       .arg(end)
                       .arg(tickets)
                       .arg(year)) &&
           exec(db,
                u"insert into Pos_u_PrintDishChild (ParentId, ch_dishno, DishName, DishUnit, Nums, "
                u"num_price) "
                "select h.PrintId, 'D' || k, '菜品' || k, '份', 1, 22 from Pos_u_PrintDish h, "
                "(select 1 k union all select 2 union all select 3 union all select 4)"_s) &&
           exec(
               db,
               u"insert into pos_u_orderdish (ch_billno, ch_tableno, ch_dishno, num_num, num_price, dt_operdate, dt_dis_operdate, vch_operid, ch_printflag, ch_outflag1) "_s +
                   series(orders) +
                   u"select 'H' || (i / 8), 'T' || (i % 40 + 1), 'D' || (i % 60 + 1), 1, 22, datetime(%1 - (%2 - i) * %3 / %2, 'unixepoch'), datetime(%1 - (%2 - i) * %3 / %2, 'unixepoch'), '1', 'Y', 'Y' from n"_s
                       .arg(end)
                       .arg(orders)
                       .arg(year)) &&
           exec(db, days) && exec(db, u"commit"_s);
}

}  // namespace

bool makeBenchDatabase(const QString& home, const QString& file, const QString& connection,
                       bool history, const QDateTime& now, double scale) {
    QString error;
    if (!runSqliteScript(home + file, QString::fromUtf8(kPosSchemaSql), &error) ||
        !runSqliteScript(home + file, restaurantSql(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    if (!openConnection(connection, u"Provider=SQLite;Initial Catalog="_s + file, home, 5))
        return false;
    QSqlDatabase database = QSqlDatabase::database(connection);
    // Its result is not checked.
    QueueSchema(database, SqlDialect::sqlite()).update(false, u"1.0.1.21"_s);
    if (!history)
        return true;
    // Times only the history build; the printed line count is four per ticket, matching the join.
    QElapsedTimer timer;
    timer.start();
    if (!addHistory(database, now, scale))
        return false;
    // Never analysed: a restaurant's POS database has no statistics unless somebody ran
    // ANALYZE by hand, and the plans must hold without them.
    std::printf(
        "year of history at scale %g: %lld tickets, %lld ticket lines, %lld order lines (built in "
        "%.0f s)\n",
        scale, static_cast<long long>(700000 * scale),
        static_cast<long long>(4 * static_cast<qint64>(700000 * scale)),
        static_cast<long long>(2000000 * scale), timer.elapsed() / 1000.0);
    return true;
}

}  // namespace cookhub::bench
