/*
 * Builds a worker's RunParameters from the print settings file and from two database reads. Each
 * numeric setting goes through a parser that accepts only a whole decimal number and falls back to
 * a fixed value when the text is not one or lies out of range. A flag is on only for the exact
 * text "1". LoadParams reads the [PrintParam] keys, then the stored print mode and the last day
 * close, then the [Failover] section. A failing query throws from runSql, so the caller gets no
 * parameters at all.
 */
#include "run_parameters.h"

#include "platform/database.h"
#include "platform/ini_file.h"
#include "sql_run.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

// A whole decimal number as the settings were always read; nothing else counts.
bool wholeNumber(const QString& text, qint64* value) {
    bool ok = false;
    *value = text.trimmed().toLongLong(&ok, 10);
    return ok;
}

}  // namespace

// Seconds become milliseconds. Text that is not a number, or is above one day, gives 3000.
// Rejecting values above 86400 before multiplying keeps the result within int: 86400 × 1000 =
// 86,400,000.
int pauseFromSetting(const QString& seconds) {
    qint64 value = 0;
    if (!wholeNumber(seconds, &value) || value > 24 * 3600)
        return 3000;
    const qint64 milliseconds = value * 1000;
    // Zero or negative seconds come out under 10 ms, so they fall back as well: "0" → 0 → 3000,
    // "-2" → -2000 → 3000, "5" → 5000.
    return milliseconds < 10 ? 3000 : static_cast<int>(milliseconds);
}

int lookBackFromSetting(const QString& minutes) {
    qint64 value = 0;
    // 120 is both the floor and the fallback: "60" → 120, "abc" → 120, "600" → 600. Values are
    // capped at a year of minutes, 525600.
    if (!wholeNumber(minutes, &value) || value <= 120)
        return 120;
    return static_cast<int>(std::min<qint64>(value, 365LL * 24 * 60));
}

int numberFromSetting(const QString& text, int minimum, int maximum, int fallback) {
    qint64 value = 0;
    // Both bounds are inclusive: ("0", 0, 5000, 300) → 0, while "5001" → 300. The comparison is
    // done in qint64, so an oversized text such as "99999999999" is rejected instead of wrapping
    // when cast to int.
    if (!wholeNumber(text, &value) || value < minimum || value > maximum)
        return fallback;
    return static_cast<int>(value);
}

int settleFromSetting(const QString& milliseconds) {
    return numberFromSetting(milliseconds, 0, 5000, 300);
}

int lateFromSetting(const QString& minutes) {
    return numberFromSetting(minutes, 0, 1440, 10);
}

int failoverFromSetting(const QString& seconds) {
    return numberFromSetting(seconds, 10, 3600, 60);
}

RunParameters LoadParams(const QString& appDir, const QSqlDatabase& db) {
    const QString file = appDir + u"reports\\Print.ini"_s;
    const QString section = u"PrintParam"_s;
    auto flag = [&](const char16_t* key) {
        // Any other text, including an empty one, leaves the flag off.
        return ReadIniString(file, section, QString::fromUtf16(key)) == u"1"_s;
    };

    RunParameters p;
    p.pauseMilliseconds = pauseFromSetting(ReadIniString(file, section, u"cd_stakeout_refresh"_s));

    QSqlQuery query(db);
    // The stored mode is read but has no effect: tickets are always queued.
    runSql(query, u"select vch_value from pos_sys_parameter where vch_parameter = 'print_mode'"_s);
    query.finish();
    p.printMode = u"3"_s;

    runSql(query, u"select max(dt_end) as endTime from pos_u_day_sumup"_s);
    QDateTime end;
    // If no row comes back, end stays invalid.
    if (query.next())
        end = dateTimeFromSql(query.value(u"endTime"_s));
    query.finish();
    // When no valid day close was read, zeroDateTime is used instead, so businessDayStart is
    // always a formatted text.
    p.businessDayStart = formatDateTime(end.isValid() ? end : zeroDateTime());

    p.lookBackMinutes = lookBackFromSetting(ReadIniString(file, section, u"em_notprint_time"_s));
    p.zqdPrint = flag(u"ZqdPrint");
    p.writeLog = flag(u"WriteLog");
    p.jqdPrint = flag(u"JqdPrint");
    p.jqcpdPrint = flag(u"JqcpdPrint");
    p.zqcpdPrint = flag(u"ZqcpdPrint");
    p.wakeOnOrder = flag(u"WakeOnOrder");
    p.wakeSettleMilliseconds = settleFromSetting(ReadIniString(file, section, u"WakeSettleMs"_s));
    p.lateMinutes = lateFromSetting(ReadIniString(file, section, u"LateMinutes"_s));
    p.failoverSeconds = failoverFromSetting(ReadIniString(file, section, u"FailoverSeconds"_s));
    // Entries with no backup, or whose backup is the printer itself, are dropped. The rest keep
    // the order the section returns.
    for (const auto& [printer, backup] : ReadIniSection(file, u"Failover"_s))
        if (!backup.isEmpty() && backup != printer)
            p.failover.emplace_back(printer, backup);
    return p;
}

}  // namespace cookhub
