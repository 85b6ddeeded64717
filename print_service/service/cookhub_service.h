// The print service without its windows: the connection settings and the three
// connections, Start and Stop with their waits, the watchdog with the back-off of
// failed starts, the day's counts and the station printers the monitor saw. The main
// window, the tray and the settings and history windows are views on it, as is any
// other front: they call it, follow changed() and read snapshot().
#pragma once

#include "engine/service_state.h"
#include "platform/clock.h"
#include "service_threads.h"
#include "utility.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace cookhub {

class CookhubService : public QObject {
    Q_OBJECT

  public:
    // What a view shows of the service.
    struct Snapshot {
        bool running = false;
        QString statusText;  // the monitor's text
        int printed = 0;
        int unprinted = 0;  // waiting tickets and dishes
        int failedStarts = 0;
        // Stopped by a database error and trying again by itself (the status text
        // counts down to the next try).
        bool recovering = false;
        // The station printers as the last status pass left them, with the backups
        // chosen since; names cleared by Stop, emptied by Start.
        std::vector<TPrintList> printers;
    };

    enum class StartOutcome {
        NoConnection,  // MainConnection is closed: nothing changed
        Started,
        WorkerFailed,  // shown running; the watchdog tries again after the back-off
    };

    // Opens a run as the service does when it is made: it counts as running until a
    // Stop, and its first watchdog tick starts the worker. Tells `threads` how to
    // reach it (their Stop, the monitor's passes).
    CookhubService(ServiceState& state, Clock& clock, ServiceThreads& threads,
                   QObject* parent = nullptr);
    ~CookhubService() override;  // closes the three connections

    // AppDir + ConnectionIni, and the [branch_db] settings in it.
    QString connectionFile() const { return state_.appDir + state_.connectionIni; }
    BranchDbSettings connectionSettings() const;
    // ConnectDatabase with the stored settings, or with `connectionString`.
    bool connect();
    bool connect(const QString& connectionString);

    // The program's start-up, the desktop program's and cookhubd's alike: the stored
    // connection; when it answers, the queue's schema brought up to date and the day
    // counted (before any worker reads the station table: an upgrade that adds a column
    // under a running "select *" crashes the SQLite driver); then `beforeStart` (the
    // kitchen display, which follows the connection) and Start. Without a connection
    // the service is stopped and the front decides how to wait for one. Nothing throws.
    struct StartUp {
        bool connected = false;
        QString error;  // why the connection or the schema step failed
        StartOutcome started = StartOutcome::NoConnection;
    };
    StartUp startUp(const std::function<void()>& beforeStart = {});
    static bool isConnected();
    // The text the three connections were last opened with; empty after a connect
    // that failed (the connections are then closed or half reopened). Any thread: a
    // front on a thread of its own opens its own connection with it.
    QString connectionText() const;
    // WindowConnection, for the windows' datasets on the service's thread.
    static QSqlDatabase windowConnection();

    // The operator's Start: begins afresh, without backup printers.
    StartOutcome start();
    // The operator's Stop (also the settings windows' and Exit's): stays a stop.
    void stop();
    // The Stop a database error makes (the worker's cycle, a commit, the printing
    // pass, a lost connection): the run ends as at Stop, then the watchdog opens the
    // connections again after 5 s, twice as long after each failure up to a minute,
    // and starts the service once the database answers.
    void stopAfterFailure();
    bool isRecovering() const { return recovering_; }
    // The service side of Exit: a running service stops first.
    void exit();
    // The watchdog: a running service whose worker has not beaten for two minutes is
    // due to start again, after a failed start only once its back-off has passed; a
    // service stopped by a database error is due when its retry time has come.
    bool watchdogDue() const;
    // Starts (after an outage: connects, then starts) when due; true when it did try.
    bool watchdogTick();
    // After an outage: opens the connections again and starts; false, with the next
    // retry set, while the database does not answer.
    bool recover();

    // What every front does once the database answers, before the first Start: the
    // queue schema at this program's version, then the day counted. Empty when both
    // went well, otherwise why not (the day is not counted after a failed schema
    // step). Nothing throws.
    QString prepareDatabase();
    // UpdateSql: the queue schema at this program's version (`force` runs every step).
    void updateSchema(bool force);
    // The business day's start from the last day close, then the counts to now.
    // Database errors throw SqlFailure.
    void countDay();
    void setStatusText(const QString& text);

    // A status pass or its counts have ended: the snapshot takes the printer list, and
    // changed() fires when it or the status text differs. On the service's thread;
    // the monitors' passes come here through a queued call.
    void printersChecked();
    // The operator's backup printer for printer entry `index` (the station's tickets
    // print there until the operator's next Stop or Start: the restarts of the watchdog
    // and of an outage keep it); false when there is no such entry.
    bool setBackup(size_t index, const QString& printerName, const QString& backupName,
                   int backupIndex);

    bool isRunning() const { return running_; }
    Snapshot snapshot() const;
    ServiceState& state() { return state_; }
    Clock& clock() { return clock_; }
    // Why the kitchen display that was set up is not running (empty: running, or not
    // set up); the status text says so.
    void setDisplayTrouble(const QString& reason);

  Q_SIGNALS:
    void changed();

  private:
    struct Link;
    void setRunning(bool running);
    StartOutcome startRun();     // Start, keeping keptBackups_
    bool takePrinters();         // true when the list differs from the snapshot's
    QString statusText() const;  // the monitor's, and the worker's troubles

    ServiceState& state_;
    Clock& clock_;
    ServiceThreads& threads_;
    bool running_ = true;
    mutable QMutex connectionTextMutex_;
    QString connectionText_;
    int printed_ = 0;
    int unprinted_ = 0;
    // Starts whose worker could not be made, one after another, and when the
    // watchdog may try again.
    int failedStarts_ = 0;
    QDateTime nextRetry_;
    bool recovering_ = false;
    bool recoveryUnderway_ = false;
    int failedRecoveries_ = 0;
    QDateTime nextRecovery_;
    std::vector<TPrintList> printers_;
    // The backups an automatic restart puts back; emptied by the operator's Stop and
    // Start.
    std::vector<TPrintList> keptBackups_;
    QString toldStatusText_;  // the status text of the last changed()
    QString displayTrouble_;
    // What the threads hold of this object; emptied when it goes.
    std::shared_ptr<Link> link_;
};

// The status bar's text for the day's counts.
QString countsText(int printed, int unprinted);
// The status bar's text while the service waits for the database to answer again.
QString outageText(int seconds);
// What the status bar adds when the worker's last cycle could not queue tickets, or
// could not write its trace (empty when neither).
QString workerTroubleText(int failedTickets, bool traceUnwritable);

}  // namespace cookhub
