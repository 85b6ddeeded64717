// The print worker's run parameters: read once when a worker is made, so a change to
// the settings takes effect at the next Start.
#pragma once

#include "platform/clock.h"

#include <QSqlDatabase>
#include <QString>

#include <utility>
#include <vector>

namespace cookhub {

struct RunParameters {
    int pauseMilliseconds = 3000;  // the cycle's pause; also the status monitor's
    int lookBackMinutes = 120;     // intake and printing look this far back
    QString printMode = QStringLiteral("3");
    QString businessDayStart;  // "yyyy-MM-dd hh:mm:ss" of the last day close
    bool zqdPrint = false;     // print "叫起单"
    bool writeLog = false;     // trace file on
    bool jqdPrint = false;     // print "即起单"
    bool jqcpdPrint = false;   // print "即起出品单"
    bool zqcpdPrint = false;   // print "叫起出品单"
    // Between cycles, watch the order lines and start the next cycle as soon as the POS
    // has written an order and paused for `wakeSettleMilliseconds` (the refresh time is
    // still the longest wait); off: the fixed pause.
    bool wakeOnOrder = false;
    int wakeSettleMilliseconds = 300;
    // A ticket printed more than this many minutes after it was queued says so on the
    // paper; 0: never.
    int lateMinutes = 10;
    // [Failover]: station printer name = the printer that takes over its tickets when
    // it fails; how long its queue may hold them before that (FailoverSeconds).
    std::vector<std::pair<QString, QString>> failover;
    int failoverSeconds = 60;
};

// The rules for the two numbers, on the texts as stored.
int pauseFromSetting(const QString& seconds);
int lookBackFromSetting(const QString& minutes);
// A whole number from minimum to maximum, else the fallback.
int numberFromSetting(const QString& text, int minimum, int maximum, int fallback);
int settleFromSetting(const QString& milliseconds);  // 0 to 5000, else 300
int lateFromSetting(const QString& minutes);         // 0 to 1440, else 10
int failoverFromSetting(const QString& seconds);     // 10 to 3600, else 60

// LoadParams: the print settings file AppDir + "reports\Print.ini" [PrintParam] and
// the database (print mode, the business day). A failing query throws SqlFailure: no
// worker is made then.
RunParameters LoadParams(const QString& appDir, const QSqlDatabase& db);

}  // namespace cookhub
