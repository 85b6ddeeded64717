// The seam to the poll thread: a real poll thread on a pseudo-terminal polls
// a marked handheld in download mode, hands its request to the manual
// download, and the handheld ends up with the table.
#include "download/poll_downloads.h"

#include "config/text_file.h"
#include "download/download_texts.h"
#include "handheld_peer.h"
#include "test_support/test_folder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace padlink {
namespace {

// Plays both the poll host and the download host. Every message, notice and progress line is
// recorded, so the test thread can wait for a given text while the poll thread produces it.
class WindowSide final : public PollHost, public DownloadHost {
  public:
    void postDisplayLine(std::string_view) override {}
    void showMessage(std::string_view text) override { record(std::string(text)); }
    void showMessage(const Notice& notice) override { record(notice.text); }
    void postDownloadProgress(std::string_view text) override { record(std::string(text)); }

    // Blocks for up to 20 seconds. It wakes on each record and returns true as soon as the text
    // has been seen, or false on time-out.
    bool waitFor(const std::string& text) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(seen_.begin(), seen_.end(), text) != seen_.end();
        });
    }

  private:
    // Runs on the poll thread. The lock and notify_all pair with the wait in waitFor.
    void record(std::string text) {
        std::lock_guard lock(mutex_);
        seen_.push_back(std::move(text));
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

TEST(PollDownloads, PollThreadServesAManualDownload) {
    testing::TestFolder folder;
    std::string dishes;
    // Writes 100 seven-field lines into table file 1. At 81 records of 50 bytes per packet, this
    // takes two packets.
    for (int i = 1; i <= 100; ++i) {
        dishes += std::to_string(i) + ",1,1,D,Dish,100,1\n";
    }
    ASSERT_TRUE(writeTextFile(folder.path() / tableFile(1)->fileName, dishes));

    // The handheld in row 0, column 0 gets address bytes 0x21, 0x43 and 0x65 and the download
    // mark. Read high to low in hex, these bytes give the "654321" that opens the completion text
    // awaited below.
    HandheldTable table;
    HandheldEntry& entry = table.rows[0][0];
    entry.addressLow = 0x21;
    entry.addressMiddle = 0x43;
    entry.addressHigh = 0x65;
    entry.mark = kDownloadMark;
    std::atomic<int> stop{0};
    std::atomic<int> mode{1};
    StationFlags selected{};
    StationFlags shown{};
    selected[0] = 1;
    TableChoice tables{};
    std::atomic<int> count{0};
    // Only the first box is set, so takeChoice leaves table 1 as the sole manual choice.
    const bool boxes[kTableCount] = {true};
    takeChoice({tables, count}, std::span<const bool, kTableCount>(boxes));

    handheld::PeerScript script;
    script.answerLastEnd = true;  // spares the closing read its full time-out
    handheld::PtyHandheld peer(script);
    ASSERT_TRUE(peer.ok());
    peer.setReplyDelay(std::chrono::milliseconds(10));
    peer.start();

    WindowSide window;
    UnansweredRequests requests;
    // The same stop, mode and station flags go to both the downloads and the poll services.
    // Setting stop therefore ends the poll loop and any download it is running.
    PollDownloads downloads(window, {stop, mode, selected, shown, {tables, count}});
    auto params = std::make_unique<PollThreadParams>();
    params->handheldCount = 1;
    params->portName = peer.slavePath();
    params->folder = folder.path();
    params->pollInterval = 10;
    params->readTimeout = 30;  // the default: the reply to a poll needs its 35 ms
    const PollServices services{
        {table, stop, mode, selected, shown}, &window, &requests, &downloads, {}};
    // runPollThread owns params from here on, and the lambda borrows services and the locals by
    // reference.
    std::thread poller([&] { runPollThread(std::move(params), services); });

    // The test waits before stopping. It then stops and joins the poller before asserting, so a
    // failed wait never leaves the thread running.
    const bool done = window.waitFor("654321," + std::string(gbk::kDownloadDone));
    stop = 1;
    poller.join();
    peer.stop();
    ASSERT_TRUE(done);
    const auto received = peer.tables();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].complete());
    // One table of 100 records, each of table 1's 50 bytes.
    EXPECT_EQ(received[0].records().size(), 100u * 50);
}

}  // namespace
}  // namespace padlink
