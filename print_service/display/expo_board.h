// What the expeditor's screen shows, read from the print queue: the open tickets of
// every station in the look-back window, grouped by bill and table, each group saying
// per station whether its part is still open or done; and serving a group, and
// bringing the last served group back.
//
// Served groups live in Pos_u_PrintDishServed beside the queue (one row a ticket, the
// group's number, when it was served and, once recalled, when); nothing here writes the
// POS's tables, a queue column or a station's bumps. Every call runs on the caller's
// thread with the connection given.
#pragma once

#include "platform/sql_dialect.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <vector>

namespace cookhub::display {

struct ExpoPart {
    QString station;  // vch_Name
    int tickets = 0;
    bool done = false;  // every ticket of the station in the group is bumped
};

struct ExpoGroup {
    QString bill;
    QString table;
    QDateTime queuedAt;           // its oldest ticket
    std::vector<ExpoPart> parts;  // in the order the stations' tickets were queued
    bool complete() const;
};

class ExpoBoard {
  public:
    ExpoBoard(const QSqlDatabase& db, int lookBackMinutes);

    // Database errors of every call below throw SqlFailure.
    // The unserved tickets of the look-back grouped by bill and table, oldest first.
    std::vector<ExpoGroup> groups(const QDateTime& now);
    // Marks the group's tickets served; true when there were any.
    bool serve(const QString& bill, const QString& table, const QDateTime& now);
    // Brings back the last served group, back through the last 20 groups served in
    // the last 30 minutes, one a call.
    bool recall(const QDateTime& now);
    bool canRecall(const QDateTime& now);

    static constexpr int kRecallHistory = 20;
    static constexpr int kRecallMinutes = 30;

  private:
    QDateTime lookBackStart(const QDateTime& now) const {
        return now.addSecs(-60LL * lookBackMinutes_);
    }
    int lastServed(const QDateTime& now);  // its number, or 0 when none can come back

    QSqlDatabase db_;
    const SqlDialect& dialect_;
    int lookBackMinutes_;
};

}  // namespace cookhub::display
