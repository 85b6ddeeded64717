/*
 * Reads and changes a station screen's state in the POS print queue. prepared() adapts each
 * statement to the connection's dialect, binds its values and throws SqlFailure on failure.
 * cards() reads the open tickets of a station (headers, then their lines, then the other stations
 * of the same bills through readOthers). cross() toggles a line's crossing and bumps the whole
 * ticket once every line is crossed. bump, lastBump and recall keep numbered bumps with a recall
 * log. allDayCounts totals the open quantities of a card list, and printerState picks one
 * printer's entry.
 */
#include "kitchen_board.h"

#include "engine/run_parameters.h"
#include "engine/sql_run.h"
#include "engine/templates.h"
#include "platform/database.h"
#include "platform/ini_file.h"

#include <QSqlError>
#include <QSqlQuery>

#include <map>
#include <tuple>
#include <unordered_map>

using namespace Qt::StringLiterals;

namespace cookhub::display {

namespace {

// The open tickets of a station: the same condition for the headers and their lines.
constexpr auto kOpenTickets =
    u"d.vch_Name = ? and d.PrintTime > ? and d.IsPrint is not null "
    "and not exists (select 1 from Pos_u_PrintDishBump b where b.PrintId = d.PrintId)";

QString text(const QSqlQuery& query, int column) {
    return query.value(column).toString();
}

// A refund line is a dish name with this prefix, or any line of a card whose kind is one of these
// two codes.
bool refundLine(const Card& card, const CardDish& dish) {
    return dish.name.startsWith(u"(退)"_s) || card.kind == u"tcd"_s || card.kind == u"tccpd"_s;
}

bool countedKind(const QString& kind) {
    // Cards of these five kinds add nothing to allDayCounts.
    return kind != u"ccd"_s && kind != u"zqd"_s && kind != u"zqcpd"_s && kind != u"ztcpd"_s &&
           kind != u"cpztcpd"_s;
}

}  // namespace

QSqlQuery prepared(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    // Forward-only, so the results can be read once, in order.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString adapted = SqlDialect::forDatabase(db).adapt(sql);
    // The thrown SqlFailure carries the SQL as the caller wrote it, before adaptation, with the
    // driver's message.
    if (!query.prepare(adapted))
        throw SqlFailure(sql, query.lastError().text());
    // Values bind in list order to the ? placeholders, so each caller's list follows its SQL text
    // from left to right.
    for (const QVariant& value : values) query.addBindValue(value);
    if (!query.exec())
        throw SqlFailure(sql, query.lastError().text());
    return query;
}

KitchenBoard::KitchenBoard(const QSqlDatabase& db, int lookBackMinutes)
    : db_(db), dialect_(SqlDialect::forDatabase(db)), lookBackMinutes_(lookBackMinutes) {}

// Ordered by int_id, so screens and stats list stations in id order.
std::vector<Station> KitchenBoard::stations() {
    QSqlQuery query = prepared(
        db_, u"select int_id, vch_name, vch_printer1 from pos_bt_dish_cookprint order by int_id"_s,
        {});
    std::vector<Station> result;
    while (query.next()) result.push_back({query.value(0).toInt(), text(query, 1), text(query, 2)});
    return result;
}

std::optional<Station> KitchenBoard::station(int id) {
    QSqlQuery query = prepared(
        db_, u"select int_id, vch_name, vch_printer1 from pos_bt_dish_cookprint where int_id = ?"_s,
        {id});
    // nullopt when no station has that id.
    if (!query.next())
        return std::nullopt;
    return Station{query.value(0).toInt(), text(query, 1), text(query, 2)};
}

std::vector<Card> KitchenBoard::cards(const Station& station, const QDateTime& now) {
    // Bound twice, for the headers and for the lines, matching the two placeholders of
    // kOpenTickets: station name first, then the look-back start.
    const QVariantList where{station.name, dialect_.dateTimeValue(lookBackStart(now))};
    std::vector<Card> cards;
    std::unordered_map<QString, size_t> byId;
    {
        QSqlQuery headers =
            prepared(db_,
                     u"select d.PrintId, d.OrderId, d.Title, d.TableNo, d.OldTableNo, d.BillNo, "
                     "d.vch_operator, d.PrintTime, d.IsPrint from Pos_u_PrintDish d where "_s +
                         QString::fromUtf16(kOpenTickets) + u" order by d.OrderId"_s,
                     where);
        while (headers.next()) {
            Card card;
            card.id = text(headers, 0);
            card.order = headers.value(1).toLongLong();
            card.title = text(headers, 2);
            card.kind = templateCode(card.title);
            card.table = text(headers, 3);
            card.oldTable = text(headers, 4);
            card.bill = text(headers, 5);
            card.operatorName = text(headers, 6);
            card.queuedAt = dateTimeFromSql(headers.value(7));
            card.printState = text(headers, 8);
            // Ids are keyed upper-cased, and lines look up their ParentId upper-cased too, so the
            // two columns match whatever case each holds.
            byId.emplace(card.id.toUpper(), cards.size());
            cards.push_back(std::move(card));
        }
    }
    // With no open tickets, the line and other-station queries are skipped.
    if (cards.empty())
        return cards;
    QSqlQuery lines = prepared(
        db_,
        u"select c.ParentId, c.DishName, c.DishUnit, c.Nums, c.vch_print_memo, c.ch_dish_barcode, "
        "c.vch_reason, c.PrintId, l.LineId from Pos_u_PrintDishChild c join Pos_u_PrintDish d on "
        "d.PrintId = c.ParentId left join Pos_u_PrintDishLineBump l on l.LineId = c.PrintId "
        "where "_s +
            QString::fromUtf16(kOpenTickets) + u" order by c.PrintId"_s,
        where);
    while (lines.next()) {
        const auto card = byId.find(text(lines, 0).toUpper());
        // A line whose parent was not among the headers read is dropped.
        if (card == byId.end())
            continue;
        // The last field is true when the line has a LineBump row, which is what cross() writes.
        cards[card->second].dishes.push_back(
            {text(lines, 1), text(lines, 2), lines.value(3).toDouble(), text(lines, 4),
             text(lines, 5), text(lines, 6), lines.value(7).toInt(), !lines.value(8).isNull()});
    }
    // Ends the line query before readOthers runs its own query on the same connection.
    lines.finish();
    readOthers(station, now, cards);
    return cards;
}

void KitchenBoard::readOthers(const Station& station, const QDateTime& now,
                              std::vector<Card>& cards) {
    // The other stations of the same bills, and whether each still has a ticket open:
    // a cook sees at a glance whether the rest of the table's order is ready.
    const QVariant since = dialect_.dateTimeValue(lookBackStart(now));
    // The values follow the text: since and station name for the outer ticket, then station name
    // and since for kOpenTickets. Column 2 is 1 for a ticket with no bump row.
    QSqlQuery others = prepared(
        db_,
        u"select o.BillNo, o.vch_Name, case when exists (select 1 from Pos_u_PrintDishBump b "
        "where b.PrintId = o.PrintId) then 0 else 1 end from Pos_u_PrintDish o where o.PrintTime "
        "> ? and o.IsPrint is not null and o.vch_Name <> ? and o.BillNo in (select d.BillNo from "
        "Pos_u_PrintDish d where "_s +
            QString::fromUtf16(kOpenTickets) + u") order by o.OrderId"_s,
        {since, station.name, station.name, since});
    std::unordered_map<QString, std::pair<QStringList, QStringList>> byBill;
    while (others.next()) {
        auto& [stations, open] = byBill[text(others, 0)];
        const QString name = text(others, 1);
        // Stations keep their first-seen OrderId order; a station is open when any of its tickets
        // on the bill is unbumped.
        if (!stations.contains(name))
            stations.append(name);
        if (others.value(2).toInt() == 1 && !open.contains(name))
            open.append(name);
    }
    for (Card& card : cards) {
        const auto bill = byBill.find(card.bill);
        // Cards with an empty bill get no other stations.
        if (card.bill.isEmpty() || bill == byBill.end())
            continue;
        card.otherStations = bill->second.first;
        card.otherOpen = bill->second.second;
    }
}

KitchenBoard::Crossed KitchenBoard::cross(const Station& station, const QString& printId, int line,
                                          const QDateTime& now) {
    // Empty or over-long ids and non-positive lines return the default Crossed without a query.
    if (printId.isEmpty() || printId.size() > 50 || line <= 0)
        return {};
    // The line must belong to printId, and that ticket must be an open one of this station within
    // the look-back; otherwise nothing changes.
    QSqlQuery owned = prepared(
        db_,
        u"select l.LineId from Pos_u_PrintDishChild c join Pos_u_PrintDish d on d.PrintId = "
        "c.ParentId left join Pos_u_PrintDishLineBump l on l.LineId = c.PrintId where c.PrintId "
        "= ? and d.PrintId = ? and "_s +
            QString::fromUtf16(kOpenTickets),
        {line, printId, station.name, dialect_.dateTimeValue(lookBackStart(now))});
    if (!owned.next())
        return {};  // not a line of an open card of this station
    const bool wasCrossed = !owned.value(0).isNull();
    owned.finish();
    // Crossing is a toggle: an already crossed line is uncrossed, and the ticket is not bumped.
    if (wasCrossed) {
        prepared(db_, u"delete from Pos_u_PrintDishLineBump where LineId = ?"_s, {line});
        return {true, false};
    }
    prepared(db_,
             u"insert into Pos_u_PrintDishLineBump (LineId, PrintId, Station, BumpTime) values "
             "(?, ?, ?, ?)"_s,
             {line, printId, station.name, dialect_.dateTimeValue(now)});
    // Counts the ticket's lines still without a LineBump row, the one just inserted included.
    QSqlQuery left =
        prepared(db_,
                 u"select count(*) from Pos_u_PrintDishChild c where c.ParentId = ? and not exists "
                 "(select 1 from Pos_u_PrintDishLineBump l where l.LineId = c.PrintId)"_s,
                 {printId});
    const bool allCrossed = left.next() && left.value(0).toInt() == 0;
    left.finish();
    // bump runs only when every line is crossed, and it returns false if the ticket already has a
    // bump.
    return {true, allCrossed && bump(station, printId, now)};
}

bool KitchenBoard::bump(const Station& station, const QString& printId, const QDateTime& now) {
    if (printId.isEmpty() || printId.size() > 50)
        return false;
    // Numbered per station, so the station's last bump is one seek of its index; a
    // recalled bump keeps its number in the recall log, so numbers are never reused
    // and "the last 20 bumps" stays put however often recall is pressed.
    QSqlQuery insert = prepared(
        db_,
        u"insert into Pos_u_PrintDishBump (PrintId, BumpNo, Station, BumpTime) select ?, "
        "(select coalesce(max(n), 0) + 1 from (select max(BumpNo) as n from Pos_u_PrintDishBump "
        "where Station = ? union all select max(BumpNo) from Pos_u_PrintDishRecall where Station "
        "= ?) t), ?, ? where exists (select 1 from Pos_u_PrintDish where PrintId = ? and vch_Name "
        "= ? and PrintTime > ? and IsPrint is not null) and not exists (select 1 from "
        "Pos_u_PrintDishBump where PrintId = ?)"_s,
        {printId, station.name, station.name, station.name, dialect_.dateTimeValue(now), printId,
         station.name, dialect_.dateTimeValue(lookBackStart(now)), printId});
    return insert.numRowsAffected() > 0;
}

QString KitchenBoard::lastBump(const Station& station, const QDateTime& now) {
    QSqlQuery last = prepared(
        db_,
        u"select b.PrintId, d.PrintTime, b.BumpNo, b.BumpTime from Pos_u_PrintDishBump b left "
        "join Pos_u_PrintDish d on d.PrintId = b.PrintId where b.Station = ? and b.BumpNo = "
        "(select max(BumpNo) from Pos_u_PrintDishBump where Station = ?)"_s,
        {station.name, station.name});
    // A station with no bump has nothing to recall.
    if (!last.next())
        return {};
    const QDateTime queued = dateTimeFromSql(last.value(1));
    // A ticket whose queue row is gone (a null from the left join) or that has left the look-back
    // cannot come back.
    if (!queued.isValid() || queued <= lookBackStart(now))
        return {};
    const int number = last.value(2).toInt();
    const QDateTime bumped = dateTimeFromSql(last.value(3));
    // Bumps older than kRecallMinutes are not recalled.
    if (!bumped.isValid() || bumped < now.addSecs(-60LL * kRecallMinutes))
        return {};
    const QString printId = text(last, 0);
    last.finish();
    QSqlQuery recalled = prepared(
        db_, u"select max(BumpNo) from Pos_u_PrintDishRecall where Station = ?"_s, {station.name});
    // The highest number includes recalled ones. Example: a last bump of 12 with 31 the highest
    // recalled gives 12 > 11, so it can come back; 11 could not.
    const int highest = recalled.next() ? qMax(number, recalled.value(0).toInt()) : number;
    return number > highest - kRecallHistory ? printId : QString();
}

bool KitchenBoard::canRecall(const Station& station, const QDateTime& now) {
    return !lastBump(station, now).isEmpty();
}

bool KitchenBoard::recall(const Station& station, const QDateTime& now) {
    const QString printId = lastBump(station, now);
    if (printId.isEmpty())
        return false;
    // Logged first: a recall that is not logged could be pressed without end.
    prepared(db_,
             u"insert into Pos_u_PrintDishRecall (PrintId, BumpNo, Station, BumpTime, RecallTime) "
             "select PrintId, BumpNo, Station, BumpTime, ? from Pos_u_PrintDishBump where "
             "PrintId = ? and Station = ?"_s,
             {dialect_.dateTimeValue(now), printId, station.name});
    // Deleting the bump puts the ticket back among the open cards; false when no row was removed.
    QSqlQuery remove =
        prepared(db_, u"delete from Pos_u_PrintDishBump where PrintId = ? and Station = ?"_s,
                 {printId, station.name});
    return remove.numRowsAffected() > 0;
}

int lookBackMinutes(const QString& appDir) {
    // Reads the setting from reports\Print.ini under the application directory;
    // lookBackFromSetting turns its text into the minutes returned.
    return lookBackFromSetting(
        ReadIniString(appDir + u"reports\\Print.ini"_s, u"PrintParam"_s, u"em_notprint_time"_s));
}

std::vector<AllDayCount> allDayCounts(const std::vector<Card>& cards) {
    using DishKey = std::pair<QString, QString>;  // name, unit
    std::vector<DishKey> order;
    std::map<DishKey, size_t> firstSeen;
    // Quantities are kept per bill, so a refund only reduces the open amount of its own bill.
    std::map<std::tuple<QString, QString, QString>, double> perBill;  // bill, name, unit
    auto see = [&](const DishKey& key) {
        if (firstSeen.emplace(key, order.size()).second)
            order.push_back(key);
    };
    // First pass: counted kinds only, with refund and crossed lines skipped; firstSeen records the
    // order of the output.
    for (const Card& card : cards) {
        if (!countedKind(card.kind))
            continue;
        for (const CardDish& dish : card.dishes) {
            if (refundLine(card, dish) || dish.crossed)
                continue;
            see({dish.name, dish.unit});
            perBill[{card.bill, dish.name, dish.unit}] += dish.quantity;
        }
    }
    // Second pass: every refund line, whatever its card's kind or crossing, reduces the same dish
    // and unit on its bill, floored at zero. Example: 2 open and 3 refunded leave 0, and another
    // bill's portions stay whole. A refund with nothing open on its bill is ignored.
    for (const Card& card : cards) {
        for (const CardDish& dish : card.dishes) {
            if (!refundLine(card, dish))
                continue;
            QString name = dish.name;
            // Drops the three-character prefix that refundLine tests for, so the name matches the
            // open line.
            if (name.startsWith(u"(退)"_s))
                name.remove(0, 3);
            const auto open = perBill.find({card.bill, name, dish.unit});
            if (open != perBill.end())
                open->second = std::max(0.0, open->second - dish.quantity);
        }
    }
    std::vector<double> totals(order.size(), 0.0);
    // The per-bill totals are summed by dish and unit into the slot of that dish's first sighting,
    // so the output follows the first-pass order rather than the map's order.
    for (const auto& [key, quantity] : perBill)
        totals[firstSeen.at({std::get<1>(key), std::get<2>(key)})] += quantity;
    std::vector<AllDayCount> result;
    for (size_t i = 0; i < order.size(); ++i) {
        // Decimal quantities leave crumbs (0.1 + 0.2 - 0.3): nothing left is nothing.
        if (totals[i] > 1e-9)
            result.push_back({order[i].first, order[i].second, totals[i]});
    }
    return result;
}

PrinterState printerState(const std::vector<TPrintList>& printList, const QString& printer) {
    for (const TPrintList& entry : printList) {
        // The first entry with the printer's name wins; an empty printer never matches, and a
        // Fault of 1 sets the fault flag.
        if (entry.PrinterName == printer && !printer.isEmpty())
            return {printer, entry.Fault == 1, entry.Condition, entry.BackupName, entry.AutoBackup};
    }
    // With no entry, the result is the name with no fault and empty other fields.
    return {printer, false, {}, {}, false};
}

}  // namespace cookhub::display
