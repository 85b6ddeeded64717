// The process-wide state of the print service: run flag, heartbeat, the business day,
// the status text, the station printers.
//
// The main thread writes the run flag; the worker and the monitor read it at their
// check points. Each Start opens a new run: a worker holds the RunToken of the run it
// was made for and stops at its next check once a later Start has superseded it, so a
// stalled worker that wakes up never works beside its replacement.
#pragma once

#include "print_list.h"
#include "queue_events.h"

#include <QDateTime>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace cookhub {

class ServiceState;

class RunToken {
  public:
    RunToken() = default;
    // True while the service runs and no later Start has begun another run.
    bool running() const;
    std::uint64_t run() const { return run_; }

  private:
    friend class ServiceState;
    RunToken(const ServiceState* state, std::uint64_t run) : state_(state), run_(run) {}
    const ServiceState* state_ = nullptr;
    std::uint64_t run_ = 0;
};

class ServiceState {
  public:
    QString appDir;         // with a trailing '/'
    QString connectionIni;  // "tessik9.ini" or "rolmav3.ini"

    // RunFlag: "Y" while the service runs.
    bool isRunning() const { return running_.load(); }
    QString runFlag() const { return isRunning() ? QStringLiteral("Y") : QStringLiteral("N"); }
    // Start: RunFlag "Y" and a new run whose token supersedes every earlier one.
    RunToken beginRun();
    // Stop: RunFlag "N".
    void stop() { running_.store(false); }
    RunToken currentToken() const;

    // Heartbeat: stamped by the worker at the start of every cycle and through its
    // pause; null until then.
    void beat(const QDateTime& now);
    QDateTime heartbeat() const;

    QString businessDayStart() const;
    void setBusinessDayStart(const QString& text);

    QString statusText() const;
    void setStatusText(const QString& text);

    // The monitor's previous count, kept across Starts (a new run's first pass
    // balloons only when the count rose); atomic since a superseded monitor may still
    // be finishing its pass.
    std::atomic<int> lastUnprintedCount{0};
    // Tickets the worker's last cycle could not queue for an error, and whether the
    // last trace line could not be written: the status text shows both.
    std::atomic<int> failedTickets{0};
    std::atomic<bool> traceUnwritable{false};
    QString reportsDir;  // main thread only

    PrintListStore printList;
    QueueEvents queueEvents;  // lives on the thread that made the state

    // Tickets on paper whose "printed" mark did not reach the database (it went away
    // between the paper and the mark): the statement of each mark, by PrintId, kept
    // for the process's life so that the next printing pass marks them before it reads
    // the waiting tickets, and prints none of them twice.
    void keepMark(const QString& printId, const QString& statement);
    std::vector<std::pair<QString, QString>> keptMarks() const;
    void markDone(const QString& printId);

  private:
    friend class RunToken;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> run_{0};
    std::atomic<qint64> heartbeatMs_{0};
    std::atomic<bool> hasHeartbeat_{false};
    mutable QMutex textMutex_;
    QString businessDayStart_;
    QString statusText_;
    mutable QMutex marksMutex_;
    std::vector<std::pair<QString, QString>> keptMarks_;
};

}  // namespace cookhub
