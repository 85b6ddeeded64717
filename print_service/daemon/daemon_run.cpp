/*
 * Runs the service with no window. begin() starts it through startUp, which opens the kitchen
 * display just before Start. It then either reports the day's counts or, when no connection came
 * up, hands a ConnectionRetry the work of reconnecting. A 3-second timer drives watchdog(). Every
 * change the service signals goes through tellState(), which prints only when the state text
 * differs from the last one told, and which drops any pending retry once the service runs. end()
 * stops the retry, the timer and the service, in that order.
 */
#include "daemon_run.h"

#include "display/kitchen_display.h"
#include "service/cookhub_service.h"
#include "service/service_workers.h"

#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace cookhub {

// The whole line is built before a single fwrite and flushed at once, so each note reaches
// standard error as one line. For example, "service" and "x" give "service: x\n".
void daemonLine(const char* what, const QString& text) {
    const QByteArray line = QByteArray(what) + ": " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

DaemonRun::DaemonRun(CookhubService& service, QObject* parent)
    : QObject(parent), service_(service), tick_(new QTimer(this)) {
    // Three seconds between watchdog looks. The timer is started only at the end of begin().
    tick_->setInterval(3000);
    connect(tick_, &QTimer::timeout, this, &DaemonRun::watchdog);
    // Every change the service announces is passed on; tellState() itself drops repeats.
    connect(&service_, &CookhubService::changed, this, &DaemonRun::tellState);
}

// The display goes before the service it reads from.
DaemonRun::~DaemonRun() = default;

void DaemonRun::begin() {
    // The service starts itself, the kitchen display just before its Start.
    const CookhubService::StartUp startUp =
        service_.startUp([this] { display_ = startKitchenDisplay(service_); });
    // A start-up error is only a warning; the connected flag alone decides which path follows.
    if (!startUp.error.isEmpty())
        messageToStandardError(u"警告"_s, startUp.error);
    // With no connection the stored one is tried again until it works. The retry's success
    // callback then runs the schema step and Start.
    if (!startUp.connected) {
        messageToStandardError(u"警告"_s, u"连接不上数据库！"_s);
        retryConnection();
    } else {
        tellCounts();
        // A worker failure is only reported here; a later watchdog tick that finds the service due
        // starts it again.
        if (startUp.started == CookhubService::StartOutcome::WorkerFailed)
            daemonLine("service", u"启动失败，稍后自动重试"_s);
    }
    tellState();
    tick_->start();
}

void DaemonRun::end() {
    // The retry is dropped first, so no pending retry can call start() on a service that is being
    // exited.
    dropRetry();
    tick_->stop();
    service_.exit();
}

void DaemonRun::schemaStep() {
    // Without a live connection this does nothing. A failed preparation is warned about and skips
    // the counts, so counts are told only after the schema step succeeds.
    if (!CookhubService::isConnected())
        return;
    const QString trouble = service_.prepareDatabase();
    if (!trouble.isEmpty()) {
        messageToStandardError(u"警告"_s, trouble);
        return;
    }
    tellCounts();
}

void DaemonRun::tellCounts() {
    const CookhubService::Snapshot now = service_.snapshot();
    daemonLine("service", countsText(now.printed, now.unprinted));
}

void DaemonRun::start() {
    // This reports only the outcome and the state; counts come from begin() or schemaStep().
    if (service_.start() == CookhubService::StartOutcome::WorkerFailed)
        daemonLine("service", u"启动失败，稍后自动重试"_s);
    tellState();
}

// The window's timer without the panel: a due watchdog starts again, after an
// outage by connecting first.
void DaemonRun::watchdog() {
    // Nothing happens on a tick until the service says the watchdog is due.
    if (!service_.watchdogDue())
        return;
    // During an outage the service's own tick handles the reconnecting; otherwise a plain start(),
    // reported like any other.
    if (service_.isRecovering())
        service_.watchdogTick();
    else
        start();
}

void DaemonRun::retryConnection() {
    // Any earlier retry is dropped first, so at most one ConnectionRetry exists at a time.
    dropRetry();
    // A connection that already exists counts as success, so a connection made by another path
    // also ends the retrying.
    const auto attempt = [this] { return CookhubService::isConnected() || service_.connect(); };
    const auto connected = [this] {
        schemaStep();
        // Start is called only if the service is not already running, so success never starts it
        // twice.
        if (!service_.isRunning())
            start();
    };
    const auto note = [this](const QString& text) { service_.setStatusText(text); };
    // This object is the parent, so a retry that was never dropped is deleted together with
    // DaemonRun.
    retry_ = new ConnectionRetry(attempt, connected, note, this);
    retry_->start();
}

void DaemonRun::dropRetry() {
    if (!retry_)
        return;
    // Deleted later: this may run inside the retry's own call.
    retry_->stop();
    retry_->deleteLater();
    // Cleared so that connectionRetry() returns null once nothing waits.
    retry_ = nullptr;
}

void DaemonRun::tellState() {
    // A running service needs no retry, however it came to run.
    if (service_.isRunning())
        dropRetry();
    const QString state = service_.isRunning()      ? u"已启动"_s
                          : service_.isRecovering() ? u"数据库连接中断，正在自动重连"_s
                                                    : u"已停止"_s;
    // The changed signal can fire many times for one state; only a new state text gets a line.
    if (state == toldState_)
        return;
    toldState_ = state;
    daemonLine("service", state);
}

}  // namespace cookhub
