// Ticket commit: built tickets become queue rows in Pos_u_PrintDish and
// Pos_u_PrintDishChild, in the state "N".
//
// A ticket is all or nothing: the marks of its dishes, its child rows, its header
// (first with no state, then "N") and the re-mark are written under one savepoint,
// and a failure goes back to it, so the dishes wait for the next cycle instead of
// being lost, and no headless lines stay behind. Up to 20 tickets, or what 50 ms
// writes, share one transaction (on SQLite, which locks the whole database, what
// 50 ms writes): cheap lines, and a POS front end that never waits long. A dish is marked only if
// nobody took it meanwhile and its letter is still the one intake read; a ticket any of whose
// dishes fails that is dropped whole, so two workers can never queue one dish twice, and a return
// or a hurry is never swallowed by the ticket it came too late for.
#pragma once

#include "intake.h"
#include "platform/clock.h"
#include "service_state.h"

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <functional>
#include <optional>

namespace cookhub {

class TicketWriter {
  public:
    // `trace` gets the trace lines; empty when WriteLog is off.
    TicketWriter(const QSqlDatabase& db, const Clock& clock,
                 std::function<void(const QString&)> trace);

    // CommitTickets: every record of the four arrays, ArrPerTable, ArrPerDish,
    // ArrPerSeries, ArrPerType. A failing ticket is rolled back and skipped, its dishes
    // held back. False when the run was found over before a ticket or before a commit:
    // then nothing since the last commit is kept. Throws SqlFailure when a transaction
    // cannot be begun or committed.
    bool CommitTickets(const QString& passName, bool remark, TicketArrays& arrays);
    // The tickets the last CommitTickets made visible.
    int committedTickets() const { return committed_; }

    // A ticket the last CommitTickets could not queue for an error (not for a dish
    // taken or changed meanwhile, which the next cycle simply reads again).
    struct Failure {
        QString title, station, billNo, error;
    };
    const std::vector<Failure>& failures() const { return failures_; }
    // The dishes (int_flowid) of every ticket this writer did not queue: the later
    // passes of the cycle leave them alone.
    const QSet<QString>& heldBack() const { return heldBack_; }

    // Called after each commit with the number of tickets it made visible.
    std::function<void(int)> committed;

    static constexpr size_t kTicketsPerCommit = 20;
    static constexpr qint64 kMillisecondsPerCommit = 50;

    // The run this writer works for; without one it never stops on its own.
    void setRunToken(const RunToken* token) { token_ = token; }

    // The station list of one commit; read by CommitTickets.
    void loadStations();
    // WriteTicket inside the caller's transaction: false when the station is unknown
    // or has no printer (nothing is written then). Database errors throw SqlFailure.
    bool WriteTicket(const TDishRecord& record, const QString& stationId);

    // Test seams, both inside the pass's transaction: before a ticket's first write,
    // and after its last one; throwing there fails the ticket.
    std::function<void(const TDishRecord&)> beforeWrites;
    std::function<void(const TDishRecord&)> beforeCommit;

  private:
    struct Station {
        QString id;
        int printers = 0;
        QString printer1, printer2, printer3, path, backup;
    };

    void writeOne(const TDishRecord& record, bool remark);
    void failed(const TDishRecord& record, const QString& error);
    bool running() const { return !token_ || token_->running(); }
    QString newPrintId() const;

    // The statements every ticket runs, prepared once per commit.
    QSqlQuery& prepared(std::optional<QSqlQuery>& slot, const QString& sql);

    QSqlDatabase db_;
    const Clock& clock_;
    std::function<void(const QString&)> trace_;
    std::vector<Station> stations_;
    const RunToken* token_ = nullptr;
    std::vector<TSpec> specs_;
    std::optional<QSqlQuery> insertChild_, insertHeader_, setWaiting_, mark_;
    int committed_ = 0;
    std::vector<Failure> failures_;
    QSet<QString> heldBack_;
};

}  // namespace cookhub
