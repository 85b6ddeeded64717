/*
 * Prints a fixed list of tickets on one printer, from a QThread of its own. start creates that
 * thread once, and run opens a connection cloned from the source under a new name. run then walks
 * the tickets in order, checking for a cancel before each one. printOne prepares each ticket and
 * files it in the outcome as printed, refused or skipped, while template messages are handed to
 * the thread of mainContext_. The destructor cancels, gives up pending hand-overs and waits for
 * the thread.
 */
#include "reprint_job.h"

#include "platform/database.h"
#include "platform/main_thread_call.h"
#include "platform/thread_end.h"

#include <QThread>

using namespace Qt::StringLiterals;

namespace cookhub {

QString refusalReason(const PrintOutcome& outcome, const QString& printer) {
    // The printer layer puts the printer's name first; the boxes name it themselves.
    QString why = outcome.refusals.value(0);
    // For printer "hot", "hot: paper out" loses printer.size() + 2 = 5 characters and becomes
    // "paper out"; a reason without that prefix is kept whole.
    if (why.startsWith(printer + u": "_s))
        why = why.mid(printer.size() + 2);
    return why.isEmpty() ? u"打印机拒绝了打印任务"_s : why;
}

ReprintJob::ReprintJob(QString sourceConnection, QString appDir, QList<ListedTicket> tickets,
                       QString printer, TicketOutput& output, QObject* mainContext,
                       std::function<void(const QString&)> message)
    : source_(std::move(sourceConnection)),
      appDir_(std::move(appDir)),
      printer_(std::move(printer)),
      tickets_(std::move(tickets)),
      output_(output),
      mainContext_(mainContext),
      message_(std::move(message)) {
    // Fixed from the list given, so a stopped or failed run still reports how many were asked for.
    outcome_.total = int(tickets_.size());
}

ReprintJob::~ReprintJob() {
    // cancel_ ends the loop after the current ticket, and abandon_ lets a message hand-over still
    // waiting be given up, so wait() below can return.
    cancel_ = true;
    abandon_ = true;
    wait();
}

void ReprintJob::start() {
    // A second start is ignored; a job runs at most once.
    if (thread_)
        return;
    thread_.reset(QThread::create([this] { run(); }));
    thread_->start();
}

void ReprintJob::wait() {
    if (!thread_)
        return;
    thread_->wait();
    // Only after the thread has ended, pairing with the announceThreadEnd that run makes last.
    takeThreadEnd(this);
}

QString ReprintJob::reason(HistoryQuery::Prepared prepared) {
    switch (prepared) {
        case HistoryQuery::Prepared::Ready:
            return {};
        case HistoryQuery::Prepared::NoFolder:
            return u"没有模板目录"_s;
        case HistoryQuery::Prepared::NoTemplate:
            return u"找不到模板"_s;
        case HistoryQuery::Prepared::NoLines:
            return u"没有菜品"_s;
        case HistoryQuery::Prepared::Gone:
            return u"已不在打印队列中"_s;
        case HistoryQuery::Prepared::Failed:
            return u"读取数据库失败"_s;
    }
    return {};
}

void ReprintJob::run() {
    static std::atomic<int> serial = 0;
    // The counter is shared by all jobs, so names never repeat: source "win" gives "win#reprint1",
    // then "win#reprint2".
    const QString name = source_ + u"#reprint"_s + QString::number(++serial);
    {
        QString error;
        if (!openCloneConnection(source_, name, &error)) {
            // No ticket is tried, and done_ stays 0.
            outcome_.error = error.isEmpty() ? u"无法连接数据库"_s : error;
        } else {
            const QSqlDatabase db = QSqlDatabase::database(name, false);
            // One report object serves every ticket of this job.
            report::Report report;
            // The box is the window's; a copy of the shower, since a hand-over given up
            // at the program's end may still run after the job has gone.
            const ShowMessage message = [this, show = message_](const QString& text) {
                if (show)
                    callOnThreadOf(
                        mainContext_, [show, text] { show(text); }, &abandon_);
            };
            for (const ListedTicket& listed : tickets_) {
                // Checked only between tickets, so a cancel during printOne lets that ticket
                // finish; stopped is set only when tickets remain.
                if (cancel_) {
                    outcome_.stopped = true;
                    break;
                }
                printOne(db, listed, report, message);
                // Counts each ticket whatever its result, which is what done() reports as
                // progress.
                ++done_;
            }
        }
    }
    // The scope above has ended, so the db handle is released before the connection is closed and
    // removed.
    closeConnection(name);
    QSqlDatabase::removeDatabase(name);
    announceThreadEnd(this);
    // Set last, after every write to outcome_.
    finished_ = true;
}

void ReprintJob::printOne(const QSqlDatabase& db, const ListedTicket& listed,
                          report::Report& report, const ShowMessage& message) {
    QueueTicket ticket;
    const HistoryQuery::Prepared prepared =
        HistoryQuery::prepare(db, appDir_, listed.printId, report, message, &ticket);
    // Any other result files the ticket as skipped, with the text from reason.
    if (prepared != HistoryQuery::Prepared::Ready) {
        outcome_.skipped.append({listed.billNo, listed.title, reason(prepared)});
        return;
    }
    PrintRequest request;
    request.title = ticket.title;
    request.ticket = report.prepare();
    request.printers << printer_;
    if (request.ticket.isEmpty()) {
        outcome_.skipped.append({listed.billNo, listed.title, u"没有可打印的内容"_s});
        return;
    }
    const PrintOutcome printed = output_.printCopies(request);
    // Only the first acceptance counts; otherwise the ticket is listed as refused, with its
    // reason.
    if (printed.firstAccepted) {
        ++outcome_.printed;
        return;
    }
    outcome_.refused.append({listed.billNo, listed.title, refusalReason(printed, printer_)});
}

}  // namespace cookhub
