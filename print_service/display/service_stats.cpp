// Speed of service read from the queue, the bump table and the recall log (see
// service_stats.h). Reads only; one statement per station, each a seek of the
// station's queue index, so a month costs the same after years of history.
#include "service_stats.h"

#include "engine/sql_run.h"
#include "kitchen_board.h"
#include "platform/database.h"
#include "platform/sql_dialect.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace Qt::StringLiterals;

namespace cookhub::display {

namespace {

// Queue times become milliseconds on this scale, so dividing by kDayMs gives the Julian day and
// the remainder divided by kHourMs gives the hour of the wall clock.
constexpr qint64 kDayMs = 24LL * 3600 * 1000;
constexpr qint64 kHourMs = 3600LL * 1000;
// A day close older than this is not today's: the restaurant did not close yesterday.
constexpr qint64 kBusinessDayLimitSeconds = 36LL * 3600;

// The statement is made forward-only and adapted to the connection's dialect once.
// readServiceStats then runs it again for each station through run, without preparing it anew.
QSqlQuery prepared(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(SqlDialect::forDatabase(db).adapt(sql)))
        throw SqlFailure(sql, query.lastError().text());
    return query;
}

// Values bind by position, so they must come in the order of the statement's question marks.
void run(QSqlQuery& query, const QString& sql, const QVariantList& values) {
    for (int i = 0; i < values.size(); ++i) query.bindValue(i, values[i]);
    if (!query.exec())
        throw SqlFailure(sql, query.lastError().text());
}

// Returns -1 as soon as any character is not an ASCII digit. The caller does no bounds check here
// and relies on having checked the text's length first. For example, digits("13:45", 0, 2) is 13,
// while "1a" gives -1.
int digits(QStringView text, qsizetype at, qsizetype count) {
    int n = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        n = n * 10 + (c - u'0');
    }
    return n;
}

// A queue date-time as milliseconds on the wall clock's own scale (Julian days), with
// no time zone: the queue holds local wall times, and their differences are what is
// counted. Read without the general parser, since a month is tens of thousands of them.
std::optional<qint64> wallMilliseconds(const QVariant& value) {
    // A null value has no time. For the left-joined BumpTime this means an unbumped ticket, which
    // then adds no duration.
    if (value.isNull())
        return std::nullopt;
    QDateTime time;
    if (value.metaType().id() == QMetaType::QDateTime) {
        time = value.toDateTime();
    } else {
        const QString text = value.toString();
        const QStringView t(text);
        // The quick path takes only the fixed shape yyyy-MM-dd, then a space or T, then hh:mm:ss.
        // Any other text, or a part out of range, falls through to dateTimeFromSql below.
        if (t.size() >= 19 && t[4] == u'-' && t[7] == u'-' && (t[10] == u' ' || t[10] == u'T') &&
            t[13] == u':' && t[16] == u':') {
            const QDate date(digits(t, 0, 4), digits(t, 5, 2), digits(t, 8, 2));
            const int h = digits(t, 11, 2), m = digits(t, 14, 2), s = digits(t, 17, 2);
            int ms = 0;
            // Up to three fraction digits are read and padded to milliseconds. For example, ".5"
            // gives n 1 and 5, scaled twice to 500. ".123456" keeps only 123.
            if (t.size() >= 21 && t[19] == u'.') {
                const qsizetype n = std::min<qsizetype>(3, t.size() - 20);
                ms = digits(t, 20, n);
                for (qsizetype i = n; i < 3; ++i) ms *= 10;
            }
            // A -1 from digits fails these checks or makes the QDate invalid, so a malformed part
            // never yields a number.
            if (date.isValid() && h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 60 &&
                ms >= 0)
                return date.toJulianDay() * kDayMs + ((h * 60LL + m) * 60 + s) * 1000 + ms;
        }
        time = dateTimeFromSql(value);
    }
    if (!time.isValid())
        return std::nullopt;
    // Same scale as the quick path: Julian day times kDayMs, plus the milliseconds since midnight.
    return time.date().toJulianDay() * kDayMs + time.time().msecsSinceStartOfDay();
}

// The pattern fixes the shape, and fromString then rejects days that do not exist, such as month
// 13 or day 31 of a 30-day month.
std::optional<QDate> parseDay(const QString& text) {
    static const QRegularExpression shape(u"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"_s);
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, u"yyyy-MM-dd"_s);
    // SQL Server's datetime starts in 1753 and the POS writes 1899 for "no date": the
    // range is kept where both engines and the queue make sense.
    if (!date.isValid() || date.year() < 1900 || date.year() > 9998)
        return std::nullopt;
    return date;
}

// What one bucket gathers before its figures are computed.
struct Bucket {
    // Tickets counts every ticket queued in the bucket. Durations holds only the bumped ones, so
    // its size becomes the bumped figure.
    int tickets = 0;
    int recalls = 0;
    std::vector<qint64> durations;
};

// The bucket is taken by reference because summarise sorts its durations in place.
StatsFigures figuresOf(Bucket& bucket, int amberMinutes, int redMinutes) {
    StatsFigures figures;
    figures.tickets = bucket.tickets;
    figures.recalls = bucket.recalls;
    summarise(bucket.durations, amberMinutes, redMinutes, &figures);
    return figures;
}

// Seconds rounded to a tenth, for example 83.46 to 83.5. A missing figure becomes JSON null.
QJsonValue seconds(const std::optional<double>& value) {
    return value ? QJsonValue(std::round(*value * 10) / 10) : QJsonValue();
}

// A fraction rounded to three places, for example 1 of 3 to 0.333. It is null when nothing was
// bumped, never a division by zero.
QJsonValue share(int part, int whole) {
    return whole > 0 ? QJsonValue(std::round(1000.0 * part / whole) / 1000) : QJsonValue();
}

// The amber and red shares are taken over the bumped tickets, not over all tickets queued.
QJsonObject figuresJson(const StatsFigures& f) {
    return {{u"tickets"_s, f.tickets},
            {u"bumped"_s, f.bumped},
            {u"medianSeconds"_s, seconds(f.medianSeconds)},
            {u"p90Seconds"_s, seconds(f.p90Seconds)},
            {u"amberShare"_s, share(f.afterAmber, f.bumped)},
            {u"redShare"_s, share(f.afterRed, f.bumped)},
            {u"recalls"_s, f.recalls}};
}

// Written without a zone offset, matching the local wall times the queue holds.
QString dateTimeText(const QDateTime& time) {
    return time.toString(u"yyyy-MM-ddThh:mm:ss"_s);
}

// A cell a spreadsheet reads as text: quoted when it holds a separator, a quote or a
// line break; a leading = + - @ is kept from being taken for a formula.
QString csvCell(QString text) {
    // A tab or carriage return at the start is also guarded with a leading apostrophe, just like =
    // + - @.
    if (!text.isEmpty() && (text[0] == u'=' || text[0] == u'+' || text[0] == u'-' ||
                            text[0] == u'@' || text[0] == u'\t' || text[0] == u'\r'))
        text.prepend(u'\'');
    // Quotes inside the text are doubled before the cell is wrapped, so a"b becomes "a""b".
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r'))
        return u'"' + text.replace(u"\""_s, u"\"\""_s) + u'"';
    return text;
}

// Rounded to a tenth, with whole numbers printed without a decimal: 90.04 gives "90", 90.06 gives
// "90.1".
QString csvSeconds(const std::optional<double>& value) {
    if (!value)
        return {};
    const double rounded = std::round(*value * 10) / 10;
    return QString::number(rounded, 'f', rounded == std::floor(rounded) ? 0 : 1);
}

// A percentage with one decimal, for example 1 of 8 gives "12.5%". It is empty when nothing was
// bumped.
QString csvShare(int part, int whole) {
    if (whole <= 0)
        return {};
    return QString::number(100.0 * part / whole, 'f', 1) + u'%';
}

// Columns follow the header written by statsCsv. Only the station name passes through csvCell; the
// other columns are numbers or dates formatted here.
QString csvRow(const QString& station, const QString& date, const QString& hour,
               const StatsFigures& f) {
    return QStringList{csvCell(station),
                       date,
                       hour,
                       QString::number(f.tickets),
                       QString::number(f.bumped),
                       csvSeconds(f.medianSeconds),
                       csvSeconds(f.p90Seconds),
                       csvShare(f.afterAmber, f.bumped),
                       csvShare(f.afterRed, f.bumped),
                       QString::number(f.recalls)}
               .join(u',') +
           u"\r\n"_s;
}

}  // namespace

// With both ends empty, the range is the business day. It starts at the last day close when that
// lies in the past and under 36 hours ago, and at today's midnight otherwise. In both cases it
// runs to tomorrow's midnight. For example, a close 20 hours ago starts the range there, while one
// 40 hours ago is ignored.
std::optional<StatsRange> parseStatsRange(const QString& from, const QString& to,
                                          const QDateTime& now, const QDateTime& lastClose,
                                          QString* error) {
    // The error text is optional; a null pointer just drops the reason.
    auto fail = [&](const QString& why) -> std::optional<StatsRange> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    StatsRange range;
    if (from.isEmpty() && to.isEmpty()) {
        range.businessDay = true;
        const QDate today = now.date();
        range.start = QDateTime(today, QTime(0, 0));
        if (lastClose.isValid() && lastClose <= now &&
            lastClose.secsTo(now) < kBusinessDayLimitSeconds)
            range.start = lastClose;
        range.from = range.start.date();
        range.to = today;
        range.end = QDateTime(today.addDays(1), QTime(0, 0));
        return range;
    }
    // With only one end given, that date is both first and last, and the message names the field
    // that was actually given.
    const std::optional<QDate> first = parseDay(from.isEmpty() ? to : from);
    if (!first)
        return fail(
            u"%1 is not a date of the form yyyy-MM-dd"_s.arg(from.isEmpty() ? u"to"_s : u"from"_s));
    const std::optional<QDate> last = to.isEmpty() ? first : parseDay(to);
    if (!last)
        return fail(u"to is not a date of the form yyyy-MM-dd"_s);
    if (*last < *first)
        return fail(u"to is before from"_s);
    // The count is inclusive, so from equal to to is one day.
    if (first->daysTo(*last) + 1 > kStatsMaxDays)
        return fail(u"the range is longer than %1 days"_s.arg(kStatsMaxDays));
    range.from = *first;
    range.to = *last;
    range.start = QDateTime(*first, QTime(0, 0));
    // End is exclusive: midnight after the last day, matching the "< ?" of the queries.
    range.end = QDateTime(last->addDays(1), QTime(0, 0));
    return range;
}

// parseStatsRange ignores this value when it is invalid, in the future, or 36 hours or more old.
QDateTime lastDayClose(const QSqlDatabase& db) {
    QSqlQuery query(db);
    runSql(query, u"select max(dt_end) from pos_u_day_sumup"_s);
    return query.next() ? dateTimeFromSql(query.value(0)) : QDateTime();
}

// Sorts durations in place and resets every figure first, so a reused StatsFigures keeps nothing
// of an earlier bucket.
void summarise(std::vector<qint64>& durations, int amberMinutes, int redMinutes,
               StatsFigures* figures) {
    figures->bumped = int(durations.size());
    figures->afterAmber = 0;
    figures->afterRed = 0;
    figures->medianSeconds.reset();
    figures->p90Seconds.reset();
    if (durations.empty())
        return;
    std::sort(durations.begin(), durations.end());
    const size_t n = durations.size();
    // With an even count, the median is the mean of the two middle values. For 2, 4, 6, 8 it is 5.
    const double median = n % 2 ? double(durations[n / 2])
                                : (double(durations[n / 2 - 1]) + double(durations[n / 2])) / 2;
    // Nearest rank: ceil(0.9 n), counted from 1; in integers, so 0.9 * 10 is 9.
    const size_t rank = (9 * n + 9) / 10;
    figures->medianSeconds = median / 1000;
    figures->p90Seconds = double(durations[rank - 1]) / 1000;
    // The limits are converted to milliseconds, the unit the durations are kept in.
    const qint64 amber = amberMinutes * 60LL * 1000;
    const qint64 red = redMinutes * 60LL * 1000;
    // Sorted: the counts above the limits are what lies past the limits' upper bounds.
    figures->afterAmber =
        int(durations.end() - std::upper_bound(durations.begin(), durations.end(), amber));
    figures->afterRed =
        int(durations.end() - std::upper_bound(durations.begin(), durations.end(), red));
}

ServiceStats readServiceStats(const QSqlDatabase& db, const StatsRange& range, int amberMinutes,
                              int redMinutes) {
    ServiceStats stats;
    stats.range = range;
    stats.amberMinutes = amberMinutes;
    stats.redMinutes = redMinutes;

    const SqlDialect& dialect = SqlDialect::forDatabase(db);
    const QVariant start = dialect.dateTimeValue(range.start);
    const QVariant end = dialect.dateTimeValue(range.end);

    // The week grid covers the range's last seven days at most, ending at to. A three-day range
    // gives three rows.
    const qint64 weekFirstDay = std::max(range.from.toJulianDay(), range.to.toJulianDay() - 6);
    const qint64 weekLastDay = range.to.toJulianDay();
    for (qint64 day = weekFirstDay; day <= weekLastDay; ++day)
        stats.weekDays.push_back(QDate::fromJulianDay(day));
    // The grid is shared by all stations, so each cell adds up every station's tickets of that day
    // and hour.
    std::vector<std::array<Bucket, 24>> week(stats.weekDays.size());

    // The station's tickets of the range through its queue index (vch_Name,
    // PrintTime), each with its bump by the bump table's key. The bump side of the
    // join names the bump table's column first, so that SQLite compares with its key's
    // collation and seeks the key.
    const QString ticketsSql =
        u"select d.PrintTime, b.BumpTime from Pos_u_PrintDish d left join Pos_u_PrintDishBump "
        "b on b.PrintId = d.PrintId where d.vch_Name = ? and d.PrintTime >= ? and "
        "d.PrintTime < ? and "_s +
        dialect.unindexed(u"d.IsPrint"_s) + u" is not null"_s;
    const QString recallsSql =
        u"select RecallTime from Pos_u_PrintDishRecall where Station = ? and RecallTime >= ? "
        "and RecallTime < ?"_s;
    // Both statements are prepared once, before the loop, and run again for each station.
    QSqlQuery tickets = prepared(db, ticketsSql);
    QSqlQuery recalls = prepared(db, recallsSql);

    // Names are compared case-folded, so "Hot" and "hot" count as one station.
    std::set<QString> seen;  // a name given to two stations is counted once
    // The look-back of zero does not matter here; only stations() is used.
    for (const Station& station : KitchenBoard(db, 0).stations()) {
        if (!seen.insert(station.name.toCaseFolded()).second)
            continue;
        // The ordered map keeps the buckets in time order, and that is the order of the CSV rows.
        std::map<qint64, Bucket> hours;  // Julian day * 24 + hour
        // The station's bucket of the day and hour of `at`, and the week's cell of it
        // (none when the day is before the week's first).
        auto bucketsOf = [&](qint64 at) -> std::pair<Bucket*, Bucket*> {
            // For example, 13:30 is 48,600,000 ms into its day, which divided by kHourMs gives
            // hour 13.
            const qint64 day = at / kDayMs;
            const qint64 hour = (at % kDayMs) / kHourMs;
            // The cell is null for days before the week's first, so those tickets count for the
            // station but not in the grid.
            Bucket* cell = day >= weekFirstDay && day <= weekLastDay
                               ? &week[size_t(day - weekFirstDay)][size_t(hour)]
                               : nullptr;
            return {&hours[day * 24 + hour], cell};
        };
        // The bound values follow the placeholders: station name, start, end.
        run(tickets, ticketsSql, {station.name, start, end});
        while (tickets.next()) {
            // A ticket whose queue time cannot be read is left out entirely, including from the
            // ticket count.
            const std::optional<qint64> queued = wallMilliseconds(tickets.value(0));
            if (!queued)
                continue;
            const auto [bucket, cell] = bucketsOf(*queued);
            ++bucket->tickets;
            if (cell)
                ++cell->tickets;
            // An unbumped ticket counts in tickets but adds no duration, so bumped never exceeds
            // tickets.
            if (const std::optional<qint64> bumped = wallMilliseconds(tickets.value(1))) {
                // The bump time is the service's clock and the queue time the POS's: a
                // bump that seems to come first took no time.
                const qint64 took = std::max<qint64>(0, *bumped - *queued);
                bucket->durations.push_back(took);
                if (cell)
                    cell->durations.push_back(took);
            }
        }
        // Finishing releases the result set so the same statement can run for the next station.
        tickets.finish();
        run(recalls, recallsSql, {station.name, start, end});
        while (recalls.next()) {
            // A recall is bucketed by its own time, not by when its ticket was queued.
            const std::optional<qint64> at = wallMilliseconds(recalls.value(0));
            if (!at)
                continue;
            const auto [bucket, cell] = bucketsOf(*at);
            ++bucket->recalls;
            if (cell)
                ++cell->recalls;
        }
        recalls.finish();

        StationStats result;
        result.id = station.id;
        result.name = station.name;
        Bucket total;
        std::array<Bucket, 24> byHour;
        // The total and the by-hour figures are merged from the day-and-hour buckets. byHour folds
        // the same hour of every day in the range together.
        for (auto& [key, bucket] : hours) {
            const int hour = int(key % 24);
            for (Bucket* into : {&total, &byHour[size_t(hour)]}) {
                into->tickets += bucket.tickets;
                into->recalls += bucket.recalls;
                into->durations.insert(into->durations.end(), bucket.durations.begin(),
                                       bucket.durations.end());
            }
            // Each day-and-hour row is computed after its durations were copied into the totals,
            // so sorting them here changes nothing already gathered.
            result.hours.push_back({QDate::fromJulianDay(key / 24), hour,
                                    figuresOf(bucket, amberMinutes, redMinutes)});
        }
        result.total = figuresOf(total, amberMinutes, redMinutes);
        for (size_t hour = 0; hour < 24; ++hour)
            result.byHour[hour] = figuresOf(byHour[hour], amberMinutes, redMinutes);
        stats.stations.push_back(std::move(result));
    }
    // One row of 24 hours per day of the week grid, in the same order as weekDays.
    for (auto& day : week) {
        std::array<StatsFigures, 24> figures;
        for (size_t hour = 0; hour < 24; ++hour)
            figures[hour] = figuresOf(day[hour], amberMinutes, redMinutes);
        stats.week.push_back(figures);
    }
    return stats;
}

// The JSON gives each station its 24 folded hours. The day-and-hour rows appear only in the CSV.
QByteArray statsJson(const ServiceStats& stats) {
    QJsonArray stations;
    for (const StationStats& station : stats.stations) {
        QJsonArray hours;
        for (size_t hour = 0; hour < 24; ++hour) {
            QJsonObject figures = figuresJson(station.byHour[hour]);
            figures.insert(u"hour"_s, int(hour));
            hours.append(figures);
        }
        stations.append(QJsonObject{{u"id"_s, station.id},
                                    {u"name"_s, station.name},
                                    {u"total"_s, figuresJson(station.total)},
                                    {u"hours"_s, hours}});
    }
    QJsonArray days;
    QJsonArray grid;
    // weekDays and week have the same length, since both come from the same day span in
    // readServiceStats.
    for (size_t i = 0; i < stats.weekDays.size(); ++i) {
        days.append(stats.weekDays[i].toString(u"yyyy-MM-dd"_s));
        QJsonArray row;
        for (const StatsFigures& figures : stats.week[i]) row.append(figuresJson(figures));
        grid.append(row);
    }
    const QJsonObject root{
        {u"from"_s, stats.range.from.toString(u"yyyy-MM-dd"_s)},
        {u"to"_s, stats.range.to.toString(u"yyyy-MM-dd"_s)},
        {u"start"_s, dateTimeText(stats.range.start)},
        {u"end"_s, dateTimeText(stats.range.end)},
        {u"businessDay"_s, stats.range.businessDay},
        {u"amberMinutes"_s, stats.amberMinutes},
        {u"redMinutes"_s, stats.redMinutes},
        {u"stations"_s, stations},
        {u"week"_s, QJsonObject{{u"days"_s, days}, {u"hours"_s, grid}}},
    };
    // Compact output, with no indentation.
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

QByteArray statsCsv(const ServiceStats& stats) {
    // The header's ten columns are in the order that csvRow writes.
    QString text =
        u"档口,日期,小时,单数,已完成,中位数秒,90%秒,超黄灯比例,超红灯比例,撤销次数\r\n"_s;
    for (const StationStats& station : stats.stations) {
        // Only hours holding a ticket or a recall have a row. Each station ends with its total
        // row, marked 合计 in both the date and hour columns.
        for (const StatsHour& hour : station.hours)
            text += csvRow(station.name, hour.date.toString(u"yyyy-MM-dd"_s),
                           QString::number(hour.hour), hour.figures);
        text += csvRow(station.name, u"合计"_s, u"合计"_s, station.total);
    }
    // A UTF-8 byte order mark leads the bytes, and the text follows in UTF-8 with CRLF line ends.
    return "\xEF\xBB\xBF" + text.toUtf8();
}

}  // namespace cookhub::display
