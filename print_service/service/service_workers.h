// The threads Start creates: the print worker and the status monitor. Owns every
// thread it made; a thread ends once its run is over, and the finished ones are let go
// at the next Start. A worker shares ownership of the state, clock and output it uses,
// so a worker still stuck in a database call at exit finds them alive when the call
// returns, sees its run over and ends. Links no widgets: whatever needs a person (the
// printing pass's message boxes) goes through a callback the program with windows sets.
#pragma once

#include "engine/print_worker.h"
#include "service/service_threads.h"
#include "status/print_state_thread.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace cookhub {

// How the printing pass's messages reach a person: a modal box in the program with
// windows. Runs on the main thread; the worker waits until it returns.
using MessageShower = std::function<void(const QString& caption, const QString& text)>;

// Without windows: the line "message: <caption>: <text>" on standard error, as a box
// answered without a person writes it.
void messageToStandardError(const QString& caption, const QString& text);

// The printing pass's output with the printing and the messages handed to the main
// thread, as the worker waits for them.
class MainThreadOutput final : public TicketOutput {
  public:
    MainThreadOutput(QObject* mainContext, std::shared_ptr<const std::atomic<bool>> abandon)
        : mainContext_(mainContext), abandon_(std::move(abandon)) {}
    int jobCount(const QString& printer) override { return printers_.jobCount(printer); }
    PrintOutcome printCopies(const PrintRequest& request) override;
    void showMessage(const QString& text) override;

    // On the main thread; standard error until set.
    void setMessageShower(MessageShower shower) {
        *shower_ = shower ? std::move(shower) : MessageShower(&messageToStandardError);
    }

  private:
    PrinterOutput printers_;
    QObject* mainContext_;
    std::shared_ptr<const std::atomic<bool>> abandon_;
    // Made once and only read or set on the main thread, so a hand-over given up at
    // shutdown and run later still finds it.
    std::shared_ptr<MessageShower> shower_ =
        std::make_shared<MessageShower>(&messageToStandardError);
};

class ServiceWorkers final : public ServiceThreads {
  public:
    // `mainContext` lives on the main thread, the service's.
    ServiceWorkers(std::shared_ptr<ServiceState> state, std::shared_ptr<Clock> clock,
                   QObject* mainContext);
    ~ServiceWorkers() override;

    void serve(std::function<void()> stop, std::function<void()> statusPassEnded) override {
        *stopAction_ = std::move(stop);
        statusPassEnded_ = std::move(statusPassEnded);
    }
    // Where the monitor's balloon notes go (standard error until set); must outlive
    // the monitors.
    void setBalloon(BalloonNotes* balloon) { balloon_ = balloon ? balloon : &standardError_; }
    // Where the workers' messages go (standard error until set); on the main thread.
    void setMessageShower(MessageShower shower) { output_->setMessageShower(std::move(shower)); }

    void startWorker(const RunToken& token) override;
    void startMonitor(const RunToken& token) override;

    // Test seam: sees each worker before it starts.
    std::function<void(TPrintThread&)> workerMade;

    // Ends the run and waits up to `milliseconds` for each worker; a worker stuck in
    // a database call is left to the end of the process. True when all ended.
    bool shutdown(int milliseconds = 15000);

  private:
    std::shared_ptr<ServiceState> stateOwner_;
    std::shared_ptr<Clock> clockOwner_;
    ServiceState& state_;
    Clock& clock_;
    QObject* mainContext_;
    std::shared_ptr<std::function<void()>> stopAction_ = std::make_shared<std::function<void()>>();
    std::function<void()> statusPassEnded_;
    std::shared_ptr<std::atomic<bool>> abandon_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<MainThreadOutput> output_ =
        std::make_shared<MainThreadOutput>(mainContext_, abandon_);
    std::vector<std::unique_ptr<TPrintThread>> workers_;
    StandardErrorBalloon standardError_;
    BalloonNotes* balloon_ = &standardError_;
    std::vector<std::unique_ptr<TPrintStateThread>> monitors_;
};

}  // namespace cookhub
