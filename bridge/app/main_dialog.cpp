// The main dialog.
#include "app/main_dialog.h"

#include "app/gbk_text.h"
#include "app/line_watch.h"
#include "app/message_box.h"
#include "app/pages.h"
#include "app/ui_invoker.h"
#include "config/bridge_config.h"
#include "logs/program_log.h"
#include "logs/station_display.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace padlink {

namespace {

// Ten seconds between line-watch ticks.
constexpr int kLineWatchPeriodMs = 10 * 1000;
constexpr int kScreenshotPeriodMs = 2000;
// How long a notice's sender waits for the window to have handled it.
constexpr std::chrono::milliseconds kNoticeWaitLimit{1000};
// How long the end waits for the poll threads; every pause and conversation
// sees the stop flag well within it.
constexpr std::chrono::milliseconds kPollThreadEndLimit{3000};

// Draws the window and tray icon at run time: a bold white "P" centred on a 32 by 32 blue square.
QIcon programIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(QColor(0x1f, 0x4e, 0x8c));
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(22);
    painter.setFont(font);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("P"));
    return QIcon(pixmap);
}

// An empty caption falls back to the default caption; any other caption is decoded from GBK.
QString captionOf(const Message& message) {
    return message.caption.empty() ? kDefaultCaption : fromGbk(message.caption);
}

}  // namespace

// The poll threads still running, so the end can wait for them with a bound.
struct MainDialog::Running {
    // Guards count and is the lock the changed wait in shutDown uses.
    std::mutex mutex;
    std::condition_variable changed;
    // Raised on the user-interface thread before each poll thread starts and lowered by that
    // thread as its last step, so zero means every started thread has finished runPollThread.
    int count = 0;
};

// How the poll threads reach this dialog: every call waits until the
// user-interface thread has taken it, as SendMessage did.
class MainDialog::WindowHost final : public PollHost, public DownloadHost {
  public:
    explicit WindowHost(MainDialog& dialog) : dialog_(dialog) {}

    // The text is captured by reference, which holds only because invoke waits until the
    // user-interface thread has run the call. The bytes map one to one onto Latin-1 characters.
    void postDisplayLine(std::string_view text) override {
        dialog_.invoker_->invoke([&] {
            // The host exists before the pages do, so a call that arrives while they are missing
            // is dropped.
            if (dialog_.monitor_ != nullptr) {
                dialog_.monitor_->appendLine(
                    QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
            }
        });
    }
    void showMessage(std::string_view text) override {
        dialog_.invoker_->invoke([&] { showMessageBox(&dialog_, kDefaultCaption, fromGbk(text)); });
    }
    // As with captionOf, an empty caption becomes the default caption.
    void showMessage(const Notice& notice) override {
        dialog_.invoker_->invoke([&] {
            showMessageBox(&dialog_,
                           notice.caption.empty() ? kDefaultCaption : fromGbk(notice.caption),
                           fromGbk(notice.text));
        });
    }
    void postDownloadProgress(std::string_view record) override {
        dialog_.invoker_->invoke([&] {
            if (dialog_.download_ != nullptr) {
                dialog_.download_->showProgress(record);
            }
        });
    }

  private:
    MainDialog& dialog_;
};

// The order matters: the host and the notice listener come before the pages, and setUpStations
// needs download_, because it fills the port list and starts the poll threads that use the host.
MainDialog::MainDialog(BridgeSetup setup, QWidget* parent)
    : QDialog(parent), setup_(std::move(setup)), invoker_(new UiInvoker(this)) {
    setWindowTitle(QStringLiteral("Padlink"));
    setWindowIcon(programIcon());
    host_ = std::make_unique<WindowHost>(*this);

    // The window exists before its pages, so notices can reach it from here on.
    server_ = std::make_unique<WindowServer>(setup_.ownTitle, [this](const WindowMessage& message) {
        receiveNotice(message);
        return 0u;
    });

    tabs_ = new QTabWidget(this);
    monitor_ = new MonitorPage(
        [this] { return toggleStationDisplay(setup_.state.stationDisplay, selectedStation_); });
    tabs_->addTab(monitor_, QStringLiteral("系统监控"));
    download_ = new DownloadPage(setup_.state.downloadMode, setup_.choice);
    download_->setPortChosen([this](int index) { choosePort(index); });
    tabs_->addTab(download_, QStringLiteral("下载"));
    setUpStations();
    about_ = new AboutPage;
    tabs_->addTab(about_, QStringLiteral("关于"));
    tabs_->setCurrentIndex(0);

    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    // With autoDefault off, the button does not become the dialog's default, so pressing Enter
    // does not hide the window.
    quit->setAutoDefault(false);
    connect(quit, &QPushButton::clicked, this, [this] { hideToTray(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    resize(640, 480);

    // There is no system menu to extend here; the about box hangs off the
    // dialog's context menu instead.
    auto* aboutAction = new QAction(QStringLiteral("关于 Padlink(&A)..."), this);
    // The about box runs modally on the user-interface thread.
    connect(aboutAction, &QAction::triggered, this, [this] { AboutDialog(this).exec(); });
    addAction(aboutAction);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // An absent front-end window turns each send into a no-op, yet a post still counts as busy
    // until its thread returns.
    notices_ = std::make_unique<BackgroundNotices>(
        [window = setup_.notifyWindow](std::uint32_t dwData, const std::string& text) {
            if (window) {
                sendCopyData(*window, dwData, text);
            }
        });
    // An empty lineQuery falls back to the port opened last. Whether notices_ dropped the notice
    // is ignored here.
    lineWatch_ = std::make_unique<LineWatch>(
        setup_.lineQuery ? setup_.lineQuery : LineWatch::DsrQuery(LineWatch::lastPortDsr),
        [this](std::uint32_t dwData, std::string_view text) { notices_->post(dwData, text); });
    // The line-watch timer starts only when a window with the dialog's own title can be found;
    // otherwise a message box says so, and the line is never watched.
    if (findWindow(setup_.ownTitle)) {
        lineTimer_ = new QTimer(this);
        connect(lineTimer_, &QTimer::timeout, this, [this] { watchLine(); });
        lineTimer_->start(kLineWatchPeriodMs);
    } else {
        showMessageBox(this, kDefaultCaption,
                       QStringLiteral("Padlink 窗口不存在，无法打开timer！"));
    }

    // When PADLINK_SCREENSHOT is set and not empty, a PNG of the dialog is written every two
    // seconds. It is saved as target.part and then renamed, so a reader sees either the previous
    // image or a complete new one.
    if (const char* shot = std::getenv("PADLINK_SCREENSHOT"); shot != nullptr && *shot != '\0') {
        const std::string target(shot);
        auto* timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this, target] {
            const std::string partial = target + ".part";
            if (grab().save(QString::fromStdString(partial), "PNG")) {
                std::rename(partial.c_str(), target.c_str());
            }
        });
        timer->start(kScreenshotPeriodMs);
    }
}

// shutDown is idempotent, so this is harmless after an earlier explicit call.
MainDialog::~MainDialog() {
    shutDown();
}

DownloadHost& MainDialog::downloadHost() {
    return *host_;
}

// Reads the timing file and then the station file from the TXT folder, fills the download page,
// and starts one poll thread per station. Each message the timing load returns gets its own box
// before anything else.
void MainDialog::setUpStations() {
    const std::filesystem::path folder = txtFolder(setup_.workFolder);
    const TimingResult timing = loadTiming(folder);
    for (const Message& message : timing.messages) {
        showMessageBox(this, captionOf(message), fromGbk(message.text));
    }
    trafficLogEnabled.store(timing.timing.trafficLogEnabled);
    orderVersion.store(timing.timing.orderVersion);

    const StationsResult stations = loadStations(folder);
    download_->setPorts(stations.portNames);
    // With no stations the method returns before services_ and running_ exist, so no poll thread
    // runs and shutDown has nothing to wait for. A missing message shows an empty text under the
    // default caption.
    if (stations.result <= 0) {
        const Message message = stations.message.value_or(Message{});
        showMessageBox(this, captionOf(message), fromGbk(message.text));
        return;
    }
    // Stations past kMaxStations are ignored.
    stationCount_ = std::min(stations.result, static_cast<int>(kMaxStations));
    // buildHandheldTable gives each station's handheld count. The page lists no more addresses
    // than that count or than the addresses configured: a count of 2 with 3 addresses lists the
    // first 2.
    const auto counts = buildHandheldTable(stations.stations, stationCount_, setup_.state.table);
    for (int k = 0; k < stationCount_; ++k) {
        const StationConfig& station = stations.stations[static_cast<std::size_t>(k)];
        const auto& all = station.handheldAddresses;
        const std::size_t shown =
            std::min<std::size_t>(counts[static_cast<std::size_t>(k)], all.size());
        stationHandhelds_.emplace_back(
            station.portName,
            std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(shown)));
    }
    // Station 0 starts out selected and displayed, as if it had been picked in the port box.
    download_->portBox()->setCurrentIndex(0);
    choosePort(0);

    // Every poll thread shares this one PollServices through a raw pointer.
    services_ = std::make_unique<PollServices>(
        PollServices{setup_.state, host_.get(), setup_.requests, setup_.downloads, {}});
    services_->afterPurge = setup_.afterPurge;
    // The traffic hook is set only when traffic logging is enabled in the timing file.
    if (timing.timing.trafficLogEnabled) {
        services_->traffic = [](std::string_view text) { appendTrafficLog(text); };
    }
    // From the poll thread, as its requests' notices go: the window's thread
    // never waits for the front end.
    services_->notifyFrontEnd = [window = setup_.notifyWindow](std::uint32_t stationId,
                                                               std::string_view text) {
        if (window) {
            sendCopyData(*window, stationId, text);
        }
    };
    // Each thread holds running_ by shared pointer, so the counter lives as long as any thread
    // that still has to lower it.
    running_ = std::make_shared<Running>();
    for (int k = 0; k < stationCount_; ++k) {
        auto params = std::make_unique<PollThreadParams>(
            pollThreadParams(stations.stations[static_cast<std::size_t>(k)], k,
                             counts[static_cast<std::size_t>(k)], timing.timing, folder));
        {
            // The count goes up before the thread exists, so shutDown can never see zero while a
            // started thread is still running.
            const std::lock_guard lock(running_->mutex);
            ++running_->count;
        }
        threads_.emplace_back(
            [services = services_.get(), running = running_, p = std::move(params)]() mutable {
                runPollThread(std::move(p), *services);
                // Lowered under the lock and followed by notify_all, which wakes the bounded wait
                // in shutDown.
                const std::lock_guard lock(running->mutex);
                --running->count;
                running->changed.notify_all();
            });
    }
}

// An index outside the loaded stations is ignored: -1 from an empty port box, or any index when no
// station was set up.
void MainDialog::choosePort(int index) {
    if (index < 0 || index >= static_cast<int>(stationHandhelds_.size())) {
        return;
    }
    selectedStation_ = index;
    // Exactly one selected flag ends up at 1: with index 2, only stationSelected[2] is set, and
    // every other slot up to kMaxStations is cleared.
    for (std::size_t k = 0; k < kMaxStations; ++k) {
        setup_.state.stationSelected[k].store(static_cast<int>(k) == index ? 1 : 0);
    }
    chooseDisplayedStation(setup_.state.stationDisplay, index);
    const auto& [port, addresses] = stationHandhelds_[static_cast<std::size_t>(index)];
    // The page is given the live table row of the chosen station.
    download_->showHandhelds(fromGbk(port), addresses,
                             &setup_.state.table.rows[static_cast<std::size_t>(index)]);
}

void MainDialog::handleNotice(const WindowMessage& message) {
    // Only copy-data notices count, and their text must match exactly: "tc", "TCX" and the empty
    // text do nothing.
    if (message.message != kCopyDataMessage) {
        return;
    }
    if (message.text() == "TC") {
        setup_.state.stopRequested.store(1);
        // A poll thread's box must not keep the program alive, nor may a
        // thread wait for the window from here on.
        closeOpenMessageBoxes();
        invoker_->shutDown();
        // reject leads to done, which marks the dialog ended and quits the event loop.
        reject();
    } else if (message.text() == "XS") {
        // XS brings the window back even from the tray, and puts it in front.
        show();
        raise();
        activateWindow();
    }
}

void MainDialog::receiveNotice(const WindowMessage& message) {
    // The stop flag is set on the listener's thread, so the poll threads stop even while the
    // user-interface thread is busy.
    if (message.message == kCopyDataMessage && message.text() == "TC") {
        setup_.state.stopRequested.store(1);
    }
    // The message is copied into the call, because the sender waits for it only up to
    // kNoticeWaitLimit.
    invoker_->invokeWithin([this, message] { handleNotice(message); }, kNoticeWaitLimit);
}

void MainDialog::hideToTray() {
    hide();
    // The tray icon and its menu are built on the first hide only; later hides show the same icon
    // again.
    if (tray_ == nullptr) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(QStringLiteral("Padlink"));
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("关闭"), this, [this] { reject(); });
        tray_->setContextMenu(menu);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick) {
                        // Only a double click brings the window back; the menu's one entry closes
                        // the dialog.
                        show();
                    }
                });
    }
    tray_->show();
}

void MainDialog::watchLine() {
    lineWatch_->tick();
}

void MainDialog::done(int result) {
    // ended_ is set after QDialog::done, and the whole application's event loop is told to quit.
    QDialog::done(result);
    ended_ = true;
    QCoreApplication::quit();
}

bool MainDialog::shutDown() {
    // A repeated call returns the result of the first.
    if (shutDown_) {
        return allEnded_;
    }
    shutDown_ = true;
    setup_.state.stopRequested.store(1);
    closeOpenMessageBoxes();
    // Closing the boxes and shutting the invoker down come before the wait, so a poll thread
    // blocked on the window is let go and can see the stop flag.
    invoker_->shutDown();
    if (running_) {
        // With no poll threads started, running_ is empty and allEnded_ stays true.
        std::unique_lock lock(running_->mutex);
        allEnded_ = running_->changed.wait_for(lock, kPollThreadEndLimit,
                                               [this] { return running_->count == 0; });
    }
    // Either every thread is joined or every thread is detached, depending on whether the count
    // reached zero within kPollThreadEndLimit.
    for (std::thread& thread : threads_) {
        if (allEnded_) {
            thread.join();
        } else {
            thread.detach();
        }
    }
    threads_.clear();
    // The notice listener is released only after the poll threads have been dealt with.
    server_.reset();
    return allEnded_;
}

}  // namespace padlink
