// The main dialog in-process on the offscreen platform: a station on the
// simulator's pseudo-terminal, notices over the real window socket.
#include "app/main_dialog.h"

#include "app/line_watch.h"
#include "app/pages.h"
#include "base_station_sim.h"
#include "commands/dispatch.h"
#include "link/link_session.h"
#include "test_support/app_support.h"
#include "test_support/test_folder.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <future>

namespace padlink {
namespace {

using testing::waitUntil;

// The lines come in with carriage returns and lower-case letters and show up upper-cased, ending
// in plain newlines. Once kLineLimit lines are shown, the next line empties the page and is left
// alone on it.
TEST(MonitorPage, EmptiesAfterTwoHundredLinesAndShowsUpperCase) {
    bool on = true;
    // The toggle starts from true and flips on each click, so the button text alternates, starting
    // with its first label.
    MonitorPage page([&] { return on = !on; });
    for (int n = 1; n <= MonitorPage::kLineLimit; ++n) {
        page.appendLine(QStringLiteral("tx:%1 ef\r\n").arg(n));
    }
    EXPECT_EQ(page.text().count(QLatin1Char('\n')), 200);
    EXPECT_TRUE(page.text().startsWith(QStringLiteral("TX:1 EF\n")));
    page.appendLine(QStringLiteral("RX:\r\n"));
    EXPECT_EQ(page.text(), QStringLiteral("RX:\n"));

    EXPECT_EQ(page.displayButton()->text(), QStringLiteral("停止显示"));
    page.displayButton()->click();
    EXPECT_EQ(page.displayButton()->text(), QStringLiteral("显示数据"));
    page.displayButton()->click();
    EXPECT_EQ(page.displayButton()->text(), QStringLiteral("停止显示"));
}

// Each test gets its own folder and a running simulator. LinkState is built from the fixture's
// atomics, so a test reads the stop, selected and display flags directly.
class MainDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        ASSERT_TRUE(sim.ok());
        sim.start();
    }
    // Requests go to the fixture's handler unless another is given. An empty line query makes the
    // dialog watch the port opened last.
    std::unique_ptr<MainDialog> makeDialog(std::optional<WindowHandle> front = std::nullopt,
                                           RequestHandler* handler = nullptr,
                                           std::function<std::optional<bool>()> line = {}) {
        return std::make_unique<MainDialog>(BridgeSetup{state, folder.path(), front, "Padlink",
                                                        handler != nullptr ? handler : &requests,
                                                        &downloads, globalManualChoice(), line});
    }

    PADLINK_TEST_GUARD(120);
    ::padlink::testing::TestFolder folder;
    basestation::BaseStationSim sim;
    HandheldTable table;
    std::atomic<int> stop{0};
    std::atomic<int> download{0};
    StationFlags selected{};
    StationFlags display{};
    LinkState state{table, stop, download, selected, display};
    UnansweredRequests requests;
    UnservedDownloads downloads;
};

TEST_F(MainDialogTest, StationTrafficShowsLiveOnTheMonitorPage) {
    // The timing text, then one station line naming the simulator's port with id 001, then two
    // handheld lines for station 1.
    testing::writeTxtFolder(folder.path(), "轮循间隔:5\n读取超时:10\n读取时间间隔:5",
                            sim.slavePath() + ",001\n", "1,0a0b0c\n1,112233\n");
    auto dialog = makeDialog();
    EXPECT_EQ(dialog->stationCount(), 1);
    EXPECT_EQ(dialog->tabs()->count(), 3);
    EXPECT_EQ(dialog->tabs()->tabText(0), QStringLiteral("系统监控"));
    EXPECT_EQ(dialog->tabs()->tabText(1), QStringLiteral("下载"));
    EXPECT_EQ(dialog->tabs()->tabText(2), QStringLiteral("关于"));
    EXPECT_EQ(dialog->downloadPage()->portBox()->currentText(),
              QString::fromStdString(sim.slavePath()));
    QTreeWidgetItem* root = dialog->downloadPage()->tree()->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    // Both configured handhelds are listed, in file order.
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), QStringLiteral("0a0b0c"));
    // The constructor chose port 0, so station 0 is selected and displayed.
    EXPECT_EQ(selected[0].load(), 1);
    EXPECT_EQ(display[0].load(), 1);

    MonitorPage* monitor = dialog->monitorPage();
    // The handheld 0a0b0c shows up byte-reversed as 0C 0B 0A in its poll line, and the second
    // handheld's poll follows the empty reply.
    ASSERT_TRUE(waitUntil([&] {
        return monitor->text().contains(
            QStringLiteral("TX:0C 0B 0A 0A EF 7B CD \nRX:\nTX:33 22 11"));
    })) << monitor->text().toStdString();

    // Display off: the station keeps polling, the page takes no more lines.
    dialog->monitorPage()->displayButton()->click();
    EXPECT_EQ(display[0].load(), 0);
    EXPECT_EQ(dialog->monitorPage()->displayButton()->text(), QStringLiteral("显示数据"));
    // shutDown sets the stop flag itself, without any notice.
    dialog->shutDown();
    EXPECT_EQ(stop.load(), 1);
}

TEST_F(MainDialogTest, MissingConfigurationStartsNoStation) {
    // No TXT files were written, so no station loads, the simulator is never polled, and the
    // dialog has not ended.
    auto dialog = makeDialog();
    EXPECT_EQ(dialog->stationCount(), 0);
    EXPECT_TRUE(sim.polls().empty());
    EXPECT_FALSE(dialog->ended());
}

// Sends a notice from another thread, as the front end does, and pumps the
// dialog's events until it has been handled.
bool notify(const char* text) {
    // The send runs on another thread because it blocks until the dialog has handled the notice,
    // which needs this thread to keep pumping events through waitUntil.
    auto sent = std::async(std::launch::async, [text] {
        const auto window = findWindow("Padlink");
        // True only when the window was found and the send returned an answer.
        return window && sendCopyData(*window, 0, text).has_value();
    });
    if (!waitUntil(
            [&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; })) {
        return false;
    }
    return sent.get();
}

TEST_F(MainDialogTest, NoticesShowAndEndTheDialogAndOthersDoNothing) {
    testing::writeTxtFolder(folder.path(), "轮循间隔:5", sim.slavePath() + ",1\n", "1,0a0b0c\n");
    auto dialog = makeDialog();
    dialog->show();
    dialog->hideToTray();
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_NE(dialog->trayIcon(), nullptr);
    EXPECT_EQ(dialog->trayIcon()->toolTip(), QStringLiteral("Padlink"));

    // Lower-case, longer and empty texts are each delivered yet ignored: the dialog neither ends
    // nor leaves the tray.
    for (const char* ignored : {"tc", "xs", "TCX", ""}) {
        ASSERT_TRUE(notify(ignored)) << ignored;
        EXPECT_FALSE(dialog->ended()) << ignored;
        EXPECT_FALSE(dialog->isVisible()) << ignored;
    }
    ASSERT_TRUE(notify("XS"));
    EXPECT_TRUE(dialog->isVisible());
    dialog->hideToTray();
    // TC ends the dialog even while it is hidden, and sets the stop flag.
    ASSERT_TRUE(notify("TC"));  // hidden, and still it ends
    EXPECT_TRUE(dialog->ended());
    EXPECT_EQ(stop.load(), 1);
    // The poll threads still have to be stopped and joined.
    dialog->shutDown();
}

// A front end that reacts to a notice by sending the bridge a notice of its
// own while it handles it, as a front end does that stops the bridge when
// the line is dead. It answers with `replies` in turn.
class ReactingFrontEnd {
  public:
    ReactingFrontEnd(std::string notice, std::vector<std::string> replies)
        : notice_(std::move(notice)),
          replies_(std::move(replies)),
          window_("FrontEnd", [this](const WindowMessage& message) {
              // Any other text is answered 1 and counted nowhere.
              if (message.text() != notice_) {
                  return 1u;
              }
              std::string reply;
              {
                  const std::lock_guard lock(mutex_);
                  ++received_;
                  lastStation_ = message.dwData;
                  if (!replies_.empty()) {
                      reply = replies_.front();
                      replies_.erase(replies_.begin());
                  }
              }
              // Once the replies run out, matching notices are counted but not answered.
              if (!reply.empty()) {
                  const auto bridge = findWindow("Padlink");
                  if (bridge) {
                      // The reply is sent from inside the handler, so the bridge must handle it
                      // while its own notice to this window is still waiting.
                      sendCopyData(*bridge, 0, reply);
                  }
              }
              const std::lock_guard lock(mutex_);
              // handled is raised only after the nested send has returned, so it lags behind
              // received while a reply is still on its way.
              ++handled_;
              return 1u;
          }) {}

    std::optional<WindowHandle> window() const { return findWindow("FrontEnd"); }
    int received() const {
        const std::lock_guard lock(mutex_);
        return received_;
    }
    int handled() const {
        const std::lock_guard lock(mutex_);
        return handled_;
    }
    std::uint32_t lastStation() const {
        const std::lock_guard lock(mutex_);
        return lastStation_;
    }

  private:
    std::string notice_;
    mutable std::mutex mutex_;
    std::vector<std::string> replies_;
    int received_ = 0;
    int handled_ = 0;
    std::uint32_t lastStation_ = 0;
    WindowServer window_;
};

// The line watch's "COMFL" answered with "XS" and then with "TC": no send may
// keep the bridge from handling the notice that comes back.
TEST_F(MainDialogTest, FrontEndThatAnswersComflWithANoticeIsHeard) {
    testing::writeTxtFolder(folder.path(), "轮循间隔:5\n读取超时:10\n读取时间间隔:5",
                            sim.slavePath() + ",3\n", "3,0a0b0c\n");
    ReactingFrontEnd front("COMFL", {"XS", "TC"});
    ASSERT_TRUE(front.window().has_value());
    // The line query always reports a low line, so every tick sends COMFL.
    auto dialog = makeDialog(front.window(), nullptr, [] { return std::optional<bool>(false); });
    dialog->hideToTray();
    // The notice names the session created last: the station's thread has one
    // once it polls.
    ASSERT_TRUE(
        sim.waitFor([](const auto& polls) { return !polls.empty(); }, std::chrono::seconds(10)));

    // The tick is called directly instead of waiting ten seconds for the timer.
    dialog->watchLine();
    // The first reply is XS, which shows the dialog; handled reaching 1 means the front end's send
    // to the bridge came back.
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible() && front.handled() == 1; }));
    // The notice carries 3, the id of the station whose thread created the session last.
    EXPECT_EQ(front.lastStation(), 3u);
    // The shown station's poll thread goes on past its display lines.
    const std::size_t polls = sim.pollCount();
    // More than two further polls show that the thread polls on while the page is displayed.
    ASSERT_TRUE(waitUntil([&] { return sim.pollCount() > polls + 2; }));

    // The next tick's "COMFL" once the first has returned; TC ends the bridge.
    ASSERT_TRUE(waitUntil([&] {
        if (front.received() < 2) {
            dialog->watchLine();
        }
        return dialog->ended();
    }));
    EXPECT_EQ(stop.load(), 1);
    // True: every poll thread ended within the bound.
    EXPECT_TRUE(dialog->shutDown());
}

// A request's notice answered with "XS" and then with "TC" while the poll
// thread waits for the front end.
TEST_F(MainDialogTest, FrontEndThatAnswersARequestWithANoticeIsHeard) {
    // The fixture's simulator is stopped; the station runs on a separate simulator with one
    // scripted handheld.
    sim.stop();
    basestation::BaseStationSim requesting;
    ASSERT_TRUE(requesting.ok());
    requesting.addHandheld(
        basestation::HandheldScript{{0x0c, 0x0b, 0x0a}, basestation::ReplyMode::frames, {}, 3});
    requesting.start();
    testing::writeTxtFolder(folder.path(), "轮循间隔:5\n读取超时:10\n读取时间间隔:5",
                            requesting.slavePath() + ",4\n", "4,0a0b0c\n");
    // This front end answers LD notices, the first with XS and the second with TC.
    ReactingFrontEnd front("LD", {"XS", "TC"});
    ASSERT_TRUE(front.window().has_value());
    CommandLayer commands(0, front.window(), {});
    auto dialog = makeDialog(front.window(), &commands);
    dialog->hideToTray();

    // The poll thread's LD notice carries station id 4, and the XS reply shows the hidden dialog.
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible() && front.handled() >= 1; }));
    EXPECT_EQ(front.lastStation(), 4u);
    ASSERT_TRUE(waitUntil([&] { return dialog->ended(); }));
    // Exactly two LD notices reached the front end: the one answered with XS and the one answered
    // with TC.
    EXPECT_EQ(front.received(), 2);
    EXPECT_TRUE(dialog->shutDown());
}

// Four ticks see no answer, a high line and then a low line twice. Only the two low ticks send,
// each one COMFL with dwData 7.
TEST(LineWatch, LowDsrSendsComflWithTheLastSessionId) {
    std::mutex lock;
    std::vector<WindowMessage> received;
    WindowServer front("FrontEnd", [&](const WindowMessage& message) {
        const std::lock_guard guard(lock);
        received.push_back(message);
        return 1u;
    });
    const auto window = findWindow("FrontEnd");
    ASSERT_TRUE(window.has_value());
    // This is the session created last, so its id 7 becomes the notice's dwData.
    LinkSession session("/tmp", 7);  // the session created last names the station
    std::optional<bool> dsr;
    LineWatch watch(
        [&] { return dsr; },
        [&](std::uint32_t dwData, std::string_view text) { sendCopyData(*window, dwData, text); });
    for (std::optional<bool> line : {std::optional<bool>{}, std::optional<bool>{true},
                                     std::optional<bool>{false}, std::optional<bool>{false}}) {
        dsr = line;
        watch.tick();
    }
    const std::lock_guard guard(lock);
    ASSERT_EQ(received.size(), 2u);
    for (const auto& message : received) {
        EXPECT_EQ(message.text(), "COMFL");
        EXPECT_EQ(message.dwData, 7u);
    }
}

}  // namespace
}  // namespace padlink
