#include "cookhub_service.h"

#include "engine/day_counts.h"
#include "engine/queue_schema.h"
#include "engine/sql_run.h"
#include "platform/database.h"
#include "platform/ini_file.h"
#include "platform/sql_dialect.h"

#include <QMutex>
#include <QSqlQuery>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

bool samePrinters(const std::vector<TPrintList>& a, const std::vector<TPrintList>& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(), [](const TPrintList& x, const TPrintList& y) {
            return x.PrinterName == y.PrinterName && x.PrinterIndex == y.PrinterIndex &&
                   x.BackupName == y.BackupName && x.Fault == y.Fault && x.Address == y.Address &&
                   x.Condition == y.Condition && x.AutoBackup == y.AutoBackup &&
                   x.LastFault == y.LastFault && x.FaultSince == y.FaultSince;
        });
}

}  // namespace

QString countsText(int printed, int unprinted) {
    return u" 已打印：%1;未打印：%2 "_s.arg(printed).arg(unprinted);
}

QString outageText(int seconds) {
    return u" 数据库连接中断，%1秒后自动重连 "_s.arg(seconds);
}

QString workerTroubleText(int failedTickets, bool traceUnwritable) {
    QString text;
    if (failedTickets > 0)
        text += u" %1张单据无法写入打印队列 "_s.arg(failedTickets);
    if (traceUnwritable)
        text += u" 跟踪文件无法写入 "_s;
    return text;
}

// The threads may call in after this object is gone (a monitor still ending its pass,
// a worker stuck at exit): they reach it only through this, under its lock.
struct CookhubService::Link {
    QMutex mutex;
    CookhubService* service = nullptr;
};

CookhubService::CookhubService(ServiceState& state, Clock& clock, ServiceThreads& threads,
                               QObject* parent)
    : QObject(parent),
      state_(state),
      clock_(clock),
      threads_(threads),
      link_(std::make_shared<Link>()) {
    state_.lastUnprintedCount = 0;
    state_.beginRun();
    link_->service = this;
    threads_.serve(
        [link = link_] {
            CookhubService* service = nullptr;
            {
                QMutexLocker lock(&link->mutex);
                service = link->service;
            }
            // Called on this object's thread, which alone destroys it.
            if (service)
                service->stopAfterFailure();
        },
        [link = link_] {
            QMutexLocker lock(&link->mutex);
            if (link->service)
                QMetaObject::invokeMethod(link->service, &CookhubService::printersChecked,
                                          Qt::QueuedConnection);
        });
}

CookhubService::~CookhubService() {
    {
        QMutexLocker lock(&link_->mutex);
        link_->service = nullptr;
    }
    for (const QString& name : {kMainConnection, kMonitorConnection, kWindowConnection})
        closeConnection(name);
}

BranchDbSettings CookhubService::connectionSettings() const {
    return BranchDbSettings::read(connectionFile());
}

bool CookhubService::connect() {
    return connect(connectionSettings().connectionString());
}

CookhubService::StartUp CookhubService::startUp(const std::function<void()>& beforeStart) {
    StartUp result;
    try {
        result.connected = connect();
    } catch (const std::exception& error) {
        result.error = QString::fromStdString(error.what());
    }
    // The schema step's trouble is said; the service still starts, as it always has.
    if (result.connected)
        result.error = prepareDatabase();
    if (beforeStart)
        beforeStart();
    if (!result.connected) {
        // A new service counts as running: without a database it is shown stopped.
        stop();
        return result;
    }
    result.started = start();
    return result;
}

bool CookhubService::connect(const QString& connectionString) {
    {
        // Cleared first: a front must not open what the connections are leaving.
        const QMutexLocker lock(&connectionTextMutex_);
        connectionText_.clear();
    }
    const bool connected = ConnectDatabase(clock_, connectionString, state_.appDir);
    const QMutexLocker lock(&connectionTextMutex_);
    connectionText_ = connected ? connectionString : QString();
    return connected;
}

QString CookhubService::connectionText() const {
    const QMutexLocker lock(&connectionTextMutex_);
    return connectionText_;
}

bool CookhubService::isConnected() {
    return isConnectionOpen(kMainConnection);
}

QSqlDatabase CookhubService::windowConnection() {
    return QSqlDatabase::database(kWindowConnection, false);
}

void CookhubService::setRunning(bool running) {
    running_ = running;
    Q_EMIT changed();
}

bool CookhubService::takePrinters() {
    std::vector<TPrintList> now = state_.printList.snapshot();
    if (samePrinters(now, printers_))
        return false;
    printers_ = std::move(now);
    return true;
}

QString CookhubService::statusText() const {
    QString text =
        state_.statusText() + workerTroubleText(state_.failedTickets, state_.traceUnwritable);
    if (!displayTrouble_.isEmpty())
        text += u" 厨房显示未启动：%1 "_s.arg(displayTrouble_);
    return text;
}

void CookhubService::setDisplayTrouble(const QString& reason) {
    displayTrouble_ = reason;
    printersChecked();
}

void CookhubService::printersChecked() {
    const bool printers = takePrinters();
    const QString text = statusText();
    const bool counts = text != toldStatusText_;
    toldStatusText_ = text;
    if (printers || counts)
        Q_EMIT changed();
}

bool CookhubService::setBackup(size_t index, const QString& printerName, const QString& backupName,
                               int backupIndex) {
    if (!state_.printList.setBackup(index, printerName, backupName, backupIndex))
        return false;
    printersChecked();
    return true;
}

CookhubService::StartOutcome CookhubService::start() {
    keptBackups_.clear();
    return startRun();
}

CookhubService::StartOutcome CookhubService::startRun() {
    try {
        state_.printList.clearNames();
        state_.printList.clear();
        state_.printList.restoreBackups(keptBackups_);
        if (!isConnected()) {
            printersChecked();
            return StartOutcome::NoConnection;
        }
        clock_.sleep(3000);
        state_.reportsDir = resolveReportsDir(
            state_.appDir,
            ReadIniString(state_.appDir + state_.connectionIni, u"Rmf"_s, u"Directory"_s));
    } catch (const std::exception&) {
        // swallowed: the running state and the threads below still follow
    }
    takePrinters();
    recovering_ = false;
    setRunning(true);
    try {
        // Only the worker stamps the heartbeat (at once when it starts): a Start whose
        // worker could not be made leaves it stale, so the watchdog retries soon.
        const RunToken token = state_.beginRun();
        // Emptied once more: a monitor of the run just superseded may have written
        // between the first emptying and the new run; from here on it cannot.
        state_.printList.clear();
        state_.printList.restoreBackups(keptBackups_);
        threads_.startWorker(token);
        failedStarts_ = 0;
        threads_.startMonitor(token);
    } catch (const SqlFailure&) {
        // The worker could not read its settings from the database: the connection is
        // gone (a server restart, the network), and only opening it anew helps.
        failedStarts_ = 0;
        stopAfterFailure();
        return StartOutcome::WorkerFailed;
    } catch (const std::exception&) {
        // Shown running already: the watchdog starts again after 3 s, then twice as
        // long after each further failure, at most the two minutes of a stalled
        // worker. Each Start blocks for its 3 s wait, so retrying at every tick against
        // a dead database would leave the window frozen half the time.
        ++failedStarts_;
        const int backOff = std::min(3 << std::min(failedStarts_ - 1, 6), 120);
        nextRetry_ = clock_.now().addSecs(backOff);
        Q_EMIT changed();
        return StartOutcome::WorkerFailed;
    }
    return StartOutcome::Started;
}

void CookhubService::stop() {
    recovering_ = false;
    keptBackups_.clear();
    state_.stop();
    state_.printList.clearNames();
    takePrinters();
    setRunning(false);
    clock_.sleep(3000);
}

void CookhubService::exit() {
    if (running_)
        stop();
}

void CookhubService::stopAfterFailure() {
    // Nobody asked for this stop: the backups the operator chose come back with the
    // service.
    keptBackups_ = state_.printList.backups();
    state_.stop();
    state_.printList.clearNames();
    takePrinters();
    recovering_ = true;
    failedRecoveries_ = 0;
    nextRecovery_ = clock_.now().addSecs(5);
    state_.setStatusText(outageText(5));
    setRunning(false);
}

bool CookhubService::recover() {
    // Opening the connections and Start wait through the clock, where the window's
    // timer may call in again: one recovery at a time.
    if (!recovering_ || recoveryUnderway_)
        return false;
    recoveryUnderway_ = true;
    const struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{recoveryUnderway_};
    // A Start that finds the database gone begins an outage anew: the back-off goes on.
    const int failures = failedRecoveries_;
    if (connect()) {
        state_.setStatusText(QString());
        if (startRun() == StartOutcome::Started) {
            failedRecoveries_ = 0;
            return true;
        }
        // The database went away again before the worker could be made.
        state_.stop();
        setRunning(false);
    }
    recovering_ = true;
    failedRecoveries_ = failures + 1;
    const int backOff = std::min(5 << std::min(failedRecoveries_, 4), 60);
    nextRecovery_ = clock_.now().addSecs(backOff);
    setStatusText(outageText(backOff));
    return false;
}

bool CookhubService::watchdogDue() const {
    if (recoveryUnderway_)
        return false;
    if (recovering_)
        return clock_.now() >= nextRecovery_;
    const QDateTime heartbeat = state_.heartbeat();
    const bool stale = heartbeat.isNull() || clock_.now().addSecs(-120) > heartbeat;
    const bool retryDue = failedStarts_ == 0 || clock_.now() >= nextRetry_;
    return stale && retryDue && running_;
}

bool CookhubService::watchdogTick() {
    if (!watchdogDue())
        return false;
    if (recovering_) {
        recover();
    } else {
        // A restart of a stalled worker keeps the operator's backups.
        keptBackups_ = state_.printList.backups();
        startRun();
    }
    return true;
}

QString CookhubService::prepareDatabase() {
    try {
        updateSchema(false);
        countDay();
        return {};
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    }
}

void CookhubService::updateSchema(bool force) {
    const QSqlDatabase db = QSqlDatabase::database(kMainConnection, false);
    QueueSchema(db, SqlDialect::forDatabase(db)).update(force, FileVersionText());
}

void CookhubService::countDay() {
    QSqlQuery window(QSqlDatabase::database(kWindowConnection, false));
    runSql(window, u"select max(dt_end) as endTime from pos_u_day_sumup"_s);
    if (window.next()) {
        const QDateTime end = dateTimeFromSql(window.value(u"endTime"_s));
        state_.setBusinessDayStart(formatDateTime(end.isValid() ? end : zeroDateTime()));
    }
    window.finish();

    const DayCounts counts =
        cookhub::countDay(QSqlDatabase::database(kMonitorConnection, false),
                          state_.businessDayStart(), formatDateTime(clock_.now()));
    printed_ = counts.printed;
    unprinted_ = counts.waitingTickets + counts.waitingDishes;
    Q_EMIT changed();
}

void CookhubService::setStatusText(const QString& text) {
    state_.setStatusText(text);
    Q_EMIT changed();
}

CookhubService::Snapshot CookhubService::snapshot() const {
    return {running_, statusText(), printed_, unprinted_, failedStarts_, recovering_, printers_};
}

}  // namespace cookhub
