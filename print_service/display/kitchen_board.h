// What a station's screen shows, read from the print queue: the station's open tickets
// of the look-back window as cards, oldest first, bump and recall, and the all-day
// counts of the dishes still open.
//
// The bump state lives in Pos_u_PrintDishBump beside the queue; nothing here writes the
// POS's tables or a queue column that printing reads. Every call runs on the caller's
// thread with the connection given, so one board belongs to one thread.
#pragma once

#include "engine/records.h"
#include "platform/sql_dialect.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

namespace cookhub::display {

struct Station {
    int id = 0;       // pos_bt_dish_cookprint.int_id
    QString name;     // vch_name: the queue's vch_Name of its tickets
    QString printer;  // vch_printer1
};

struct CardDish {
    QString name;
    QString unit;
    double quantity = 0;
    QString remark;  // the kitchen remark
    QString spec;    // the specification's name
    QString reason;
    int line = 0;          // the line's own number (Pos_u_PrintDishChild.PrintId)
    bool crossed = false;  // crossed off at the station
};

struct Card {
    QString id;  // the ticket's PrintId
    qint64 order = 0;
    QString title;
    QString kind;  // the title's template code
    QString table;
    QString oldTable;
    QString bill;
    QString operatorName;
    QDateTime queuedAt;
    QString printState;  // "N" waiting for its printer, "Y" printed, "S" handed over
    std::vector<CardDish> dishes;
    // The other stations with tickets of the same bill in the look-back, and those of
    // them with a ticket still open; both empty when the bill is this station's alone.
    QStringList otherStations;
    QStringList otherOpen;
};

struct AllDayCount {
    QString dish;
    QString unit;
    double quantity = 0;
};

struct PrinterState {
    QString name;
    bool fault = false;
    QString condition;        // "缺纸", "纸将尽", "开盖" or empty
    QString backup;           // the printer its tickets go to instead, when one is chosen
    bool autoBackup = false;  // taken by the monitor
};

class KitchenBoard {
  public:
    // `lookBackMinutes`: how far back a ticket still shows, as for printing.
    KitchenBoard(const QSqlDatabase& db, int lookBackMinutes);

    // Database errors of every call below throw SqlFailure.
    std::vector<Station> stations();
    std::optional<Station> station(int id);

    // The station's tickets queued after now minus the look-back, not bumped, and not
    // still being written (IsPrint NULL), in queue order.
    std::vector<Card> cards(const Station& station, const QDateTime& now);

    // Marks the station's ticket done; true when it was open. Bumping a ticket twice,
    // or one of another station, changes nothing.
    bool bump(const Station& station, const QString& printId, const QDateTime& now);
    // Brings back the station's last bump while its ticket is in the look-back window;
    // true when it did. Only the station's last kRecallHistory bumps of the last
    // kRecallMinutes come back, one a call: a flood of recalls cannot bring back the
    // day. Each recall is logged (Pos_u_PrintDishRecall).
    static constexpr int kRecallHistory = 20;
    static constexpr int kRecallMinutes = 30;
    bool recall(const Station& station, const QDateTime& now);
    bool canRecall(const Station& station, const QDateTime& now);

    // Crosses one dish line of an open card off, or back on; a card whose every line
    // is crossed off bumps itself. Kept in Pos_u_PrintDishLineBump.
    struct Crossed {
        bool changed = false;
        bool bumped = false;
    };
    Crossed cross(const Station& station, const QString& printId, int line, const QDateTime& now);

    int lookBackMinutes() const { return lookBackMinutes_; }

  private:
    // Tickets queued after this are the station's cards.
    QDateTime lookBackStart(const QDateTime& now) const {
        return now.addSecs(-60LL * lookBackMinutes_);
    }
    QString lastBump(const Station& station, const QDateTime& now);
    void readOthers(const Station& station, const QDateTime& now, std::vector<Card>& cards);

    QSqlDatabase db_;
    const SqlDialect& dialect_;
    int lookBackMinutes_;
};

// A statement of the display's, its values bound (values from a page are never pasted
// into it); a statement that fails throws SqlFailure.
QSqlQuery prepared(const QSqlDatabase& db, const QString& sql, const QVariantList& values);

// The look-back minutes of the run parameters in AppDir's reports\Print.ini.
int lookBackMinutes(const QString& appDir);

// The dishes the station still has to make, by dish and unit, in the order they first
// appear. Order, output, start-now and special tickets count their dishes. A hurry or
// a table transfer repeats dishes already counted, and a call-up holds them until its
// start-now ticket: those count nothing. A returned dish ("(退)" before its name, or
// any line of a return ticket) takes its quantity off the same dish of the same bill,
// never below zero: a return of a dish already bumped leaves other bills' counts alone.
std::vector<AllDayCount> allDayCounts(const std::vector<Card>& cards);

// The station printer's state from the status monitor's list (first entry of its name).
PrinterState printerState(const std::vector<TPrintList>& printList, const QString& printer);

}  // namespace cookhub::display
