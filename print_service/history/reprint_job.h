// "全部打印" away from the window thread: the tickets the list showed, printed once
// each in list order on one printer, by a thread with its own connection cloned from
// the window's. The window stays free to paint and to run the worker's printing,
// which the service hands to that thread.
//
// It only reads the queue, prints nothing but the tickets it was given (never a
// ticket queued since they were listed), and never uses the window's connection or
// report object.
#pragma once

#include "engine/ticket_output.h"
#include "history_query.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class QThread;

namespace cookhub {

struct ReprintOutcome {
    struct Miss {
        QString billNo, title, reason;
    };
    int total = 0;         // tickets given
    int printed = 0;       // accepted by the printer
    bool stopped = false;  // cancelled before the last ticket
    QString error;         // the job's connection could not be opened: nothing was tried
    QList<Miss> refused;   // the printer refused the job
    QList<Miss> skipped;   // not printable: no template folder, template or dish line, gone
};

// Why `printer` refused a job, as the printer layer told it, without the printer's name.
QString refusalReason(const PrintOutcome& outcome, const QString& printer);

class ReprintJob {
  public:
    // `message` shows LoadTemplate's messages; it runs on the thread of `mainContext`,
    // while the job waits.
    ReprintJob(QString sourceConnection, QString appDir, QList<ListedTicket> tickets,
               QString printer, TicketOutput& output, QObject* mainContext,
               std::function<void(const QString&)> message);
    // Stops the job after its current ticket, gives up a message not yet shown, and
    // waits for the thread.
    ~ReprintJob();
    ReprintJob(const ReprintJob&) = delete;
    ReprintJob& operator=(const ReprintJob&) = delete;

    void start();
    // No further ticket is started; the one being printed finishes.
    void cancel() { cancel_ = true; }
    bool cancelled() const { return cancel_; }
    bool finished() const { return finished_; }
    void wait();
    // Tickets gone through so far (printed, refused or skipped).
    int done() const { return done_; }
    // Its finished() signal tells the end; read outcome() after it.
    QThread* thread() const { return thread_.get(); }
    const ReprintOutcome& outcome() const { return outcome_; }

    static QString reason(HistoryQuery::Prepared prepared);

  private:
    void run();
    void printOne(const QSqlDatabase& db, const ListedTicket& listed, report::Report& report,
                  const ShowMessage& message);

    const QString source_, appDir_, printer_;
    const QList<ListedTicket> tickets_;
    TicketOutput& output_;
    QObject* const mainContext_;
    const std::function<void(const QString&)> message_;
    std::atomic<bool> cancel_ = false, abandon_ = false, finished_ = false;
    std::atomic<int> done_ = 0;
    ReprintOutcome outcome_;  // written by the job's thread until finished_
    std::unique_ptr<QThread> thread_;
};

}  // namespace cookhub
