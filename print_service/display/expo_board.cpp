/*
 * Builds the expeditor's view from the print queue and records serving in Pos_u_PrintDishServed.
 * groups reads the printed tickets of the look-back that have no unrecalled served row, merges
 * them by bill and table in queue order, and marks each station's part done only when all its
 * tickets are bumped. serve writes rows for a group's tickets. lastServed picks the highest
 * unrecalled serve number if it is recent enough and within the history, and both recall and
 * canRecall go through it. Every query runs through prepared(), which throws SqlFailure on a
 * database error.
 */
#include "expo_board.h"

#include "engine/sql_run.h"
#include "kitchen_board.h"
#include "platform/database.h"

#include <QSqlQuery>

#include <map>

using namespace Qt::StringLiterals;

namespace cookhub::display {

bool ExpoGroup::complete() const {
    for (const ExpoPart& part : parts)
        if (!part.done)
            return false;
    // A group with no parts is never complete, even though the loop above finds nothing open.
    return !parts.empty();
}

ExpoBoard::ExpoBoard(const QSqlDatabase& db, int lookBackMinutes)
    : db_(db), dialect_(SqlDialect::forDatabase(db)), lookBackMinutes_(lookBackMinutes) {}

std::vector<ExpoGroup> ExpoBoard::groups(const QDateTime& now) {
    // Served rows that carry a RecallTime do not hide a ticket, so a recalled group shows here
    // again; the last column is 1 when the ticket has a bump row.
    QSqlQuery tickets = prepared(
        db_,
        u"select d.BillNo, d.TableNo, d.vch_Name, d.PrintTime, case when exists (select 1 from "
        "Pos_u_PrintDishBump b where b.PrintId = d.PrintId) then 1 else 0 end from "
        "Pos_u_PrintDish d where d.PrintTime > ? and d.IsPrint is not null and not exists "
        "(select 1 from Pos_u_PrintDishServed s where s.PrintId = d.PrintId and s.RecallTime is "
        "null) order by d.OrderId"_s,
        {dialect_.dateTimeValue(lookBackStart(now))});
    std::vector<ExpoGroup> groups;
    std::map<std::pair<QString, QString>, size_t> byKey;
    while (tickets.next()) {
        const QString bill = tickets.value(0).toString();
        const QString table = tickets.value(1).toString();
        // The index is taken before push_back, so it names the group about to be added; a later
        // row with the same bill and table finds it and joins that group.
        const auto [at, added] = byKey.try_emplace({bill, table}, groups.size());
        if (added)
            groups.push_back({bill, table, dateTimeFromSql(tickets.value(3)), {}});
        ExpoGroup& group = groups[at->second];
        const QDateTime queued = dateTimeFromSql(tickets.value(3));
        // Rows come in OrderId order, which need not be PrintTime order, so the oldest valid queue
        // time is kept; an invalid time never replaces a valid one.
        if (queued.isValid() && (!group.queuedAt.isValid() || queued < group.queuedAt))
            group.queuedAt = queued;
        const QString station = tickets.value(2).toString();
        auto part = std::find_if(group.parts.begin(), group.parts.end(),
                                 [&](const ExpoPart& p) { return p.station == station; });
        if (part == group.parts.end()) {
            // A part starts done and is ANDed with each of its tickets' bump flags, so one
            // unbumped ticket keeps it open.
            group.parts.push_back({station, 0, true});
            part = group.parts.end() - 1;
        }
        ++part->tickets;
        part->done = part->done && tickets.value(4).toInt() == 1;
    }
    // Stable, so groups with equal queue times keep the OrderId order they were read in.
    std::stable_sort(groups.begin(), groups.end(), [](const ExpoGroup& a, const ExpoGroup& b) {
        return a.queuedAt < b.queuedAt;
    });
    return groups;
}

bool ExpoBoard::serve(const QString& bill, const QString& table, const QDateTime& now) {
    // Over-long keys return false without touching the database.
    if (bill.size() > 50 || table.size() > 50)
        return false;
    // One number a group, never given twice (recalled rows keep theirs): "the last 20
    // served" stays put however often recall is pressed.
    QSqlQuery insert = prepared(
        db_,
        u"insert into Pos_u_PrintDishServed (ServeNo, PrintId, ServeTime) select (select "
        "coalesce(max(ServeNo), 0) + 1 from Pos_u_PrintDishServed), d.PrintId, ? from "
        "Pos_u_PrintDish d where coalesce(d.BillNo, '') = ? and coalesce(d.TableNo, '') = ? and "
        "d.PrintTime > ? and d.IsPrint is not null and not exists (select 1 from "
        "Pos_u_PrintDishServed s where s.PrintId = d.PrintId and s.RecallTime is null)"_s,
        {dialect_.dateTimeValue(now), bill, table, dialect_.dateTimeValue(lookBackStart(now))});
    // The coalesce above lets the empty strings that groups() reads from null bill or table
    // columns match those rows. When no rows are inserted, as for a group already served, the
    // result is false.
    return insert.numRowsAffected() > 0;
}

int ExpoBoard::lastServed(const QDateTime& now) {
    QSqlQuery last = prepared(
        db_,
        u"select s.ServeNo, s.ServeTime, (select max(ServeNo) from Pos_u_PrintDishServed) from "
        "Pos_u_PrintDishServed s where s.ServeNo = (select max(ServeNo) from "
        "Pos_u_PrintDishServed where RecallTime is null)"_s,
        {});
    if (!last.next())
        return 0;
    const int number = last.value(0).toInt();
    const QDateTime served = dateTimeFromSql(last.value(1));
    // Example: with 45 the highest number ever given, 25 is refused and 26 allowed; recalled
    // numbers still count toward the highest, so repeated recalls walk back at most kRecallHistory
    // groups. A serve older than kRecallMinutes is refused too.
    if (!served.isValid() || served < now.addSecs(-60LL * kRecallMinutes) ||
        number <= last.value(2).toInt() - kRecallHistory)
        return 0;
    return number;
}

bool ExpoBoard::canRecall(const QDateTime& now) {
    return lastServed(now) > 0;
}

bool ExpoBoard::recall(const QDateTime& now) {
    const int number = lastServed(now);
    if (number == 0)
        return false;
    // Every row of that number still unrecalled is marked, so the whole group returns to groups()
    // at once.
    QSqlQuery back = prepared(db_,
                              u"update Pos_u_PrintDishServed set RecallTime = ? where ServeNo = ? "
                              "and RecallTime is null"_s,
                              {dialect_.dateTimeValue(now), number});
    return back.numRowsAffected() > 0;
}

}  // namespace cookhub::display
