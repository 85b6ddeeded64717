#include "service_workers.h"

#include "platform/main_thread_call.h"
#include "service/utility.h"

#include <cstdio>
#include <tuple>

using namespace Qt::StringLiterals;

namespace cookhub {

void messageToStandardError(const QString& caption, const QString& text) {
    const QByteArray line = (u"message: "_s + caption + u": "_s + text + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

PrintOutcome MainThreadOutput::printCopies(const PrintRequest& request) {
    // Shared, because a hand-over given up at shutdown may still hold them.
    auto outcome = std::make_shared<PrintOutcome>();
    auto shared = std::make_shared<PrintRequest>(request);
    PrinterOutput* printers = &printers_;
    if (!callOnThreadOf(
            mainContext_,
            [outcome, shared, printers] {
                // Checked here, where Start begins its run, so no new run can begin
                // between the check and the paper.
                if (shared->run && !shared->run->running())
                    return;
                *outcome = printers->printCopies(*shared);
            },
            abandon_.get()))
        return {};  // not printed: the ticket waits
    return *outcome;
}

void MainThreadOutput::showMessage(const QString& text) {
    callOnThreadOf(
        mainContext_, [shower = shower_, text] { (*shower)(u"提示"_s, text); }, abandon_.get());
}

ServiceWorkers::ServiceWorkers(std::shared_ptr<ServiceState> state, std::shared_ptr<Clock> clock,
                               QObject* mainContext)
    : stateOwner_(std::move(state)),
      clockOwner_(std::move(clock)),
      state_(*stateOwner_),
      clock_(*clockOwner_),
      mainContext_(mainContext) {}

ServiceWorkers::~ServiceWorkers() {
    shutdown();
}

void ServiceWorkers::startWorker(const RunToken& token) {
    std::erase_if(workers_, [](const auto& worker) { return worker->isFinished(); });
    auto worker = std::make_unique<TPrintThread>(
        state_, clock_, token, QSqlDatabase::database(kMainConnection, false), kMainConnection);
    worker->setOutput(output_.get());
    worker->keepAlive =
        std::make_shared<std::tuple<std::shared_ptr<ServiceState>, std::shared_ptr<Clock>,
                                    std::shared_ptr<MainThreadOutput>>>(stateOwner_, clockOwner_,
                                                                        output_);
    // Shares what it calls rather than this object, which exit may have destroyed.
    // The Stop of a failed cycle runs later on the main thread: by then a Start may
    // have begun a new run, which this worker's failure must not stop.
    worker->stopService = [stop = stopAction_, abandon = abandon_, context = mainContext_, token] {
        if (*stop && !abandon->load())
            callOnThreadOf(
                context,
                [stop, token] {
                    if (token.running())
                        (*stop)();
                },
                abandon.get());
    };
    if (workerMade)
        workerMade(*worker);
    worker->start();
    workers_.push_back(std::move(worker));
}

void ServiceWorkers::startMonitor(const RunToken& token) {
    std::erase_if(monitors_, [](const auto& monitor) { return monitor->isFinished(); });
    // The print mode and the refresh time are the ones the run's worker loaded.
    MonitorSettings settings;
    if (!workers_.empty()) {
        settings.printMode = workers_.back()->params().printMode;
        settings.pauseMilliseconds = workers_.back()->params().pauseMilliseconds;
        settings.failover = workers_.back()->params().failover;
        settings.failoverSeconds = workers_.back()->params().failoverSeconds;
    }
    auto monitor = std::make_unique<TPrintStateThread>(state_, clock_, token, kMonitorConnection,
                                                       settings, *balloon_);
    monitor->statusPassEnded = statusPassEnded_;
    monitor->start();
    monitors_.push_back(std::move(monitor));
}

bool ServiceWorkers::shutdown(int milliseconds) {
    state_.stop();
    abandon_->store(true);
    bool allEnded = true;
    for (auto& worker : workers_) {
        if (!worker->wait(milliseconds)) {
            // Stuck in the database: the process end takes it; what it uses stays alive
            // through its own shares. Kept reachable, as it is kept on purpose.
            static auto* abandoned = new std::vector<TPrintThread*>;
            abandoned->push_back(worker.release());
            allEnded = false;
        }
    }
    workers_.clear();
    for (auto& monitor : monitors_) {
        if (!monitor->wait(milliseconds)) {
            // Stuck in the database like a worker: kept, with shares of what it uses.
            static auto* abandoned =
                new std::vector<std::pair<TPrintStateThread*, std::shared_ptr<void>>>;
            abandoned->emplace_back(
                monitor.release(),
                std::make_shared<std::pair<std::shared_ptr<ServiceState>, std::shared_ptr<Clock>>>(
                    stateOwner_, clockOwner_));
            allEnded = false;
        }
    }
    monitors_.clear();
    return allEnded;
}

}  // namespace cookhub
