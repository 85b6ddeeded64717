#include "kitchen_display.h"

#include "display_server.h"
#include "service/cookhub_service.h"
#include "service/utility.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace Qt::StringLiterals;

namespace cookhub {

namespace {

void tell(const QString& line) {
    std::fprintf(stderr, "display: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

// COOKHUB_DISPLAY_PAGES=/path/to/page serves the page's files from that folder as they
// are on disk, so that an edited page is tried with a reload, without a build. The
// compiled-in page otherwise, and when the variable names no folder.
display::DisplayServer::Options serverOptions() {
    display::DisplayServer::Options options;
    const QString folder = qEnvironmentVariable("COOKHUB_DISPLAY_PAGES");
    if (folder.isEmpty())
        return options;
    if (!QFileInfo(folder).isDir()) {
        tell(u"COOKHUB_DISPLAY_PAGES=%1 is not a folder; the built-in pages are served"_s.arg(
            folder));
        return options;
    }
    options.pageFolder = QDir(folder).absolutePath();
    tell(u"pages from %1"_s.arg(options.pageFolder));
    return options;
}

}  // namespace

// The server is made, runs and ends on this thread: Qt's servers and sockets belong
// to the thread that made them. Its start is handed back through a standard mutex, a
// hand-over the thread sanitizer sees (Qt's own blocking calls it cannot).
class DisplayThread final : public QThread {
  public:
    DisplayThread(CookhubService& service, display::DisplaySettings settings,
                  display::DisplayServer::Options options)
        : service_(service), settings_(std::move(settings)), options_(std::move(options)) {
        setObjectName(u"display"_s);
    }
    ~DisplayThread() override {
        quit();
        {
            // Everything the server touched is done with once `ended_` is seen.
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return ended_ || !isRunning(); });
        }
        wait();
    }

    // Starts the thread and waits until its server listens (true) or could not.
    bool begin(QString* error) {
        start();
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return ready_; });
        *error = error_;
        return listening_;
    }
    QString address() const {
        const std::lock_guard lock(mutex_);
        return address_;
    }

  protected:
    void run() override {
        {
            display::DisplayServer server(service_, settings_, options_);
            QString error;
            const bool listening = server.start(&error);
            {
                const std::lock_guard lock(mutex_);
                ready_ = true;
                listening_ = listening;
                error_ = error;
                address_ = listening ? server.address() : QString();
            }
            changed_.notify_all();
            if (listening)
                exec();
        }
        const std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }

  private:
    CookhubService& service_;
    const display::DisplaySettings settings_;
    const display::DisplayServer::Options options_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool ready_ = false;
    bool ended_ = false;
    bool listening_ = false;
    QString error_;
    QString address_;
};

KitchenDisplay::KitchenDisplay(std::unique_ptr<DisplayThread> thread)
    : thread_(std::move(thread)) {}

KitchenDisplay::~KitchenDisplay() = default;

QString KitchenDisplay::address() const {
    return thread_->address();
}

std::unique_ptr<KitchenDisplay> startKitchenDisplay(CookhubService& service) {
    display::DisplaySettings settings = display::loadDisplaySettings(service.state().appDir);
    for (const QString& problem : settings.problems) tell(problem);
    service.setDisplayTrouble(settings.offReason);
    if (!settings.enabled)
        return nullptr;
    const QString listen = settings.listenText();
    auto thread = std::make_unique<DisplayThread>(service, std::move(settings), serverOptions());
    QString error;
    if (!thread->begin(&error)) {
        tell(u"cannot listen on %1: %2; the service goes on without it"_s.arg(listen, error));
        service.setDisplayTrouble(u"无法在 %1 监听"_s.arg(listen));
        return nullptr;
    }
    tell(thread->address());
    return std::make_unique<KitchenDisplay>(std::move(thread));
}

}  // namespace cookhub
