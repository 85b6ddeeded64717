// Speed of service: for a range of days, per station and per hour, how many tickets
// were queued, how long they took from queued to bumped (median and 90th percentile),
// how many were bumped after the display's amber and red limits, and how many bumps
// were recalled; as JSON for the stats page and as CSV for a spreadsheet.
//
// Reads the queue, the bump table and the recall log with statements both engines
// take, and never writes anything. A ticket counts for the hour it was queued in
// (PrintTime); a ticket still being written (IsPrint NULL) does not count. The
// percentiles are computed here from the bump durations, not by the database.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <array>
#include <optional>
#include <vector>

namespace cookhub::display {

// The longest range one request may ask for, in days: a quarter. The figures are read
// on the display's thread, where every screen's board waits meanwhile; a year took
// 2.4 s at 700,000 tickets, long enough to show the kitchen's screens offline.
inline constexpr int kStatsMaxDays = 92;

struct StatsRange {
    QDate from, to;            // the days asked for (both included)
    QDateTime start, end;      // tickets queued in [start, end)
    bool businessDay = false;  // the default: today's business day
};

// The range of the address's `from` and `to` (yyyy-MM-dd). Neither given: today's
// business day, from the last day close (`lastClose`) when that was less than a day
// and a half before `now`, else from midnight; to the end of today. One given: that
// day alone. Nothing, with the reason in `error`, for a date that is not yyyy-MM-dd
// (or outside 1900 to 9998), `to` before `from`, or more than kStatsMaxDays days.
std::optional<StatsRange> parseStatsRange(const QString& from, const QString& to,
                                          const QDateTime& now, const QDateTime& lastClose,
                                          QString* error);

// The end of the last day close (pos_u_day_sumup); invalid when there is none.
// Database errors throw SqlFailure.
QDateTime lastDayClose(const QSqlDatabase& db);

struct StatsFigures {
    int tickets = 0;  // queued
    int bumped = 0;   // of those, bumped
    // Seconds from queued to bumped over the bumped tickets; empty when none was.
    std::optional<double> medianSeconds;
    std::optional<double> p90Seconds;
    int afterAmber = 0;  // bumped later than the amber limit after being queued
    int afterRed = 0;
    int recalls = 0;  // recalls pressed in the hour (the station's recall log)
};

// Median (the mean of the middle two of an even count) and 90th percentile (nearest
// rank: the smallest duration at least 90% of them do not exceed) of `durations` in
// milliseconds, and the counts above the limits; `durations` is reordered.
void summarise(std::vector<qint64>& durations, int amberMinutes, int redMinutes,
               StatsFigures* figures);

struct StatsHour {
    QDate date;
    int hour = 0;
    StatsFigures figures;
};

struct StationStats {
    int id = 0;
    QString name;
    StatsFigures total;                   // the whole range
    std::array<StatsFigures, 24> byHour;  // per hour of the day, over the range's days
    std::vector<StatsHour> hours;         // each day and hour with tickets or recalls, in order
};

struct ServiceStats {
    StatsRange range;
    int amberMinutes = 0;
    int redMinutes = 0;
    std::vector<StationStats> stations;  // every station, by its id
    // The range's last seven days (fewer when the range is shorter), all stations
    // together, per day and hour of the day.
    std::vector<QDate> weekDays;
    std::vector<std::array<StatsFigures, 24>> week;
};

// The figures of every station of pos_bt_dish_cookprint for `range`. Database errors
// throw SqlFailure.
ServiceStats readServiceStats(const QSqlDatabase& db, const StatsRange& range, int amberMinutes,
                              int redMinutes);

// The stats page's data: the range, the limits, per station its total and its 24
// hours of the day, and the week's grid.
QByteArray statsJson(const ServiceStats& stats);

// UTF-8 with a byte order mark (so a spreadsheet keeps the Chinese), a header row and
// a row per station, day and hour with tickets or recalls, then a total row per
// station; lines end in CRLF.
QByteArray statsCsv(const ServiceStats& stats);

}  // namespace cookhub::display
