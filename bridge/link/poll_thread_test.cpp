// The poll cycle on a real pseudo-terminal with the base-station simulator at
// the far end. The command layer and the download procedures are later work;
// here they are recorders that show what the cycle hands them.
#include "link/poll_thread.h"

#include "base_station_sim.h"
#include "link/result_codes.h"
#include "logs/program_log.h"
#include "test_support/hang_guard.h"
#include "test_support/test_folder.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

namespace padlink {
namespace {

using basestation::BaseStationSim;
using basestation::Bytes;
using basestation::HandheldScript;
using basestation::ReplyMode;
using std::chrono::seconds;

// Byte-exact GBK text the thread is expected to show when its station has zero handhelds;
// FailuresShowTheirMessages compares the first message with it whole.
const std::string kNoHandhelds{
    "\xb5\xe3\xb2\xcb\xbb\xfa\xcf\xc2\xd4\xd8\xca\xfd\xc1\xbf\xce\xaa\x30\xa3\xac\xc7\xeb\xd6\xd8"
    "\xc6\xf4\xc8\xed\xbc\xfe\xb4\xd3\xd0\xc2\xcf\xc2\xd4\xd8"};
// Byte-exact GBK text expected as the last message when download mode carries the entry index past
// the handheld count and the thread returns kPollIndexBeyondCount.
const std::string kIndexBeyondCount{
    "\xb5\xe3\xb2\xcb\xbb\xfa\xca\xfd\xc1\xbf\xb2\xbb\xd5\xfd\xc8\xb7\xa3\xac\xb2\xbb\xd3\xa6\xb8"
    "\xc3\xb4\xf3\xd3\xda\xd7\xdc\xcc\xe5\xb5\xc4\xca\xfd\xc1\xbf\xa3\xa1"};
// Appended straight to the port name to form the expected message when the open fails, e.g.
// "/nonexistent/ttyS9" followed by these bytes.
const std::string kOpenFailedText{"\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc\xa3\xa1"};

// Stands in for the window: it keeps every display line and message in order under one mutex and
// returns at once, as if OK were pressed, so a thread shown a message goes straight on.
class RecordingHost final : public PollHost {
  public:
    void postDisplayLine(std::string_view text) override {
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(text);
        // Wakes waitForMessages; display lines have no waiter of their own but share the condition
        // variable.
        changed_.notify_all();
    }
    void showMessage(std::string_view text) override {
        const std::lock_guard lock(mutex_);
        messages_.emplace_back(text);
        changed_.notify_all();
    }
    // Returns a copy taken under the lock, so the test can read while the poll thread keeps
    // appending.
    std::vector<std::string> lines() const {
        const std::lock_guard lock(mutex_);
        return lines_;
    }
    std::vector<std::string> messages() const {
        const std::lock_guard lock(mutex_);
        return messages_;
    }
    // Returns false if fewer than `count` messages have arrived within 10 seconds; the predicate
    // also counts messages recorded before the wait began.
    bool waitForMessages(std::size_t count) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, seconds(10), [&] { return messages_.size() >= count; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> lines_;
    std::vector<std::string> messages_;
};

// Answers every request with a 20-byte frame built in place, as the command
// layer will.
class RecordingRequests final : public RequestHandler {
  public:
    std::size_t dispatchRequest(FrameBuffer buffer, LinkSession& session) override {
        const std::lock_guard lock(mutex);
        // Keeps only the first 12 bytes, the header the tests check: byte 2 is the address low
        // byte and byte 7 the command.
        requests.emplace_back(buffer.begin(), buffer.begin() + 12);
        // Records whether the thread zeroed the 64-byte request area before this call; the 0x77
        // written next makes a missed clear show up as false on the following request.
        dataAreaWasClear.push_back(session.requestArea(64)[0] == 0);
        session.requestArea(64)[0] = 0x77;  // the next answer must start from zeros
        // Bytes 0 and 3 are set before sealFrame so the seal covers them; the frame the simulator
        // receives must carry 0x01 and 0x08 at these places.
        buffer[0] = 1;
        buffer[3] = 8;
        sealFrame(buffer, 20);
        // Nonzero, so the thread sends 20 bytes of the buffer; 0 would mean no answer.
        return 20;
    }
    // Public so a test can lock it while reading the vectors after the threads have stopped.
    std::mutex mutex;
    std::vector<Bytes> requests;
    std::vector<bool> dataAreaWasClear;
};

// Records the label each download request carries; no test here checks the values returned.
class RecordingDownloads final : public DownloadHandler {
  public:
    int manualDownload(SerialPort&, FrameBuffer, LinkSession&, int,
                       const std::string& label) override {
        const std::lock_guard lock(mutex);
        manual.push_back(label);
        return 0;
    }
    int versionDownload(SerialPort&, FrameBuffer, LinkSession&, int,
                        const std::string& label) override {
        const std::lock_guard lock(mutex);
        version.push_back(label);
        return 1;
    }
    std::mutex mutex;
    std::vector<std::string> manual;
    std::vector<std::string> version;
};

// Builds the seven-byte poll the simulator should see: the three address bytes low first, the poll
// kind (0x0a normal, 0x0c download in these tests), then the fixed tail ef 7b cd.
std::array<std::uint8_t, 7> poll(std::uint8_t low, std::uint8_t middle, std::uint8_t high,
                                 std::uint8_t kind) {
    return {low, middle, high, kind, 0xef, 0x7b, 0xcd};
}

class PollCycle : public ::testing::Test {
  protected:
    // Built over the fixture members below, so a test steers running threads by writing table,
    // stop, download, selected and display.
    LinkState state{table, stop, download, selected, display};

    // A folder that could not be made stops the test before its body starts any thread.
    void SetUp() override { ASSERT_FALSE(folder.path().empty()); }
    // Sets the stop flag again in case a test body returned early.
    void TearDown() override { stopAll(); }

    // Puts handhelds (six hex digits each) into row `station`.
    void configure(int station, std::initializer_list<const char*> addresses) {
        // j counts from 0, so the first address lands in entry 0 of the row.
        int j = 0;
        for (const char* text : addresses) {
            // The bytes come low first: "0a0b0c" yields 0x0c, 0x0b, 0x0a, which the thread sends
            // as 0c 0b 0a.
            const auto address = basestation::parseAddress(text);
            ASSERT_TRUE(address.has_value());
            HandheldEntry& entry =
                table.rows[static_cast<std::size_t>(station)][static_cast<std::size_t>(j++)];
            entry.addressLow = (*address)[0];
            entry.addressMiddle = (*address)[1];
            entry.addressHigh = (*address)[2];
        }
    }

    // Starts one poll thread for row `station` with station id station + 1; without a simulator
    // the thread opens `port` as given, and `adjust` edits the services before the thread sees
    // them.
    std::future<int> startThread(BaseStationSim* sim, int station, int count, PollHost& host,
                                 std::string port = {}, int pollInterval = 5,
                                 const std::function<void(PollServices&)>& adjust = {}) {
        auto params = std::make_unique<PollThreadParams>();
        params->handheldCount = count;
        params->portName = sim != nullptr ? sim->slavePath() : port;
        params->folder = folder.path();
        params->stationIndex = station;
        params->stationId = station + 1;
        params->pollInterval = pollInterval;
        // 30 ms per requested byte and a 5 ms settle delay keep each read short, so a test sees
        // many rounds quickly.
        params->readTimeout = 30;
        params->readInterval = 5;
        // Each PollServices sits behind its own unique_ptr, so the pointer handed to a thread
        // stays valid when later threads grow the vector.
        services.push_back(
            std::make_unique<PollServices>(PollServices{state, &host, &requests, &downloads, {}}));
        // Exact display lines and counts: the simulator's reply goes once the
        // bridge's purge is done, however loaded the machine is.
        if (sim != nullptr) {
            services.back()->afterPurge = sim->afterPurgeHook();
        }
        if (adjust) {
            adjust(*services.back());
        }
        // A pointer rather than a copy: the thread reads the very services the fixture holds,
        // including what adjust changed.
        const PollServices* own = services.back().get();
        // get yields runPollThread's exit code; a future from std::async also waits for its thread
        // in its destructor, so a running thread must be stopped before its future goes away.
        return std::async(std::launch::async, [own, p = std::move(params)]() mutable {
            return runPollThread(std::move(p), *own);
        });
    }

    // The only stop signal; threads see it at their next check, including in the middle of a
    // pause.
    void stopAll() { stop = 1; }

    PADLINK_TEST_GUARD(120);
    testing::TestFolder folder;
    HandheldTable table;
    std::atomic<int> stop{0};
    std::atomic<int> download{0};
    StationFlags selected{};
    StationFlags display{};
    RecordingRequests requests;
    RecordingDownloads downloads;
    std::vector<std::unique_ptr<PollServices>> services;
};

// Three handhelds with display on: polls must cycle through the row in order and restart at entry
// 0.
TEST_F(PollCycle, PollsEachHandheldInOrderAndWrapsWithDisplayLines) {
    BaseStationSim sim;
    ASSERT_TRUE(sim.ok());
    sim.start();
    configure(0, {"0a0b0c", "112233", "445566"});
    selected[0] = 1;
    display[0] = 1;
    RecordingHost host;
    auto thread = startThread(&sim, 0, 3, host);
    // Seven polls are two full rounds of three plus the first poll of a third, which shows the
    // wrap.
    ASSERT_TRUE(sim.waitFor([](const auto& polls) { return polls.size() >= 7; }, seconds(10)));
    stopAll();
    EXPECT_EQ(thread.get(), kPollStopped);

    const auto polls = sim.polls();
    const std::array<std::array<std::uint8_t, 7>, 3> round{
        poll(0x0c, 0x0b, 0x0a, 0x0a), poll(0x33, 0x22, 0x11, 0x0a), poll(0x66, 0x55, 0x44, 0x0a)};
    for (std::size_t k = 0; k < polls.size(); ++k) {
        // k % 3 maps poll 3 back to entry 0, poll 4 to entry 1, and so on.
        EXPECT_EQ(polls[k].bytes, round[k % 3]) << "poll " << k;
    }
    // Silent handhelds: each poll shows its TX line and a lone RX:.
    const auto lines = host.lines();
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "TX:0c 0b 0a 0a ef 7b cd \r\n");
    EXPECT_EQ(lines[1], "RX:\r\n");
    EXPECT_EQ(lines[2], "TX:33 22 11 0a ef 7b cd \r\n");
    EXPECT_EQ(lines[3], "RX:\r\n");
    EXPECT_TRUE(host.messages().empty());
}

// With station 0 selected in download mode only its marked entry gets the 0x0c poll, while station
// 1, not selected, keeps its normal polls.
TEST_F(PollCycle, DownloadModePollsOnlyMarkedEntriesOfTheSelectedStation) {
    BaseStationSim selectedSim;
    BaseStationSim otherSim;
    ASSERT_TRUE(selectedSim.ok() && otherSim.ok());
    selectedSim.start();
    otherSim.start();
    configure(0, {"0a0b0c", "112233", "445566"});
    configure(1, {"778899"});
    // Only entry 1 is marked, so 112233 is the sole download target, sent as 33 22 11.
    table.rows[0][1].mark = kDownloadMark;
    selected[0] = 1;
    download = 1;
    RecordingHost host0;
    RecordingHost host1;
    auto thread0 = startThread(&selectedSim, 0, 3, host0);
    auto thread1 = startThread(&otherSim, 1, 1, host1);
    ASSERT_TRUE(selectedSim.waitFor([](const auto& p) { return p.size() >= 4; }, seconds(10)));
    ASSERT_TRUE(otherSim.waitFor([](const auto& p) { return p.size() >= 4; }, seconds(10)));
    for (const auto& p : selectedSim.polls()) {
        EXPECT_EQ(p.bytes, poll(0x33, 0x22, 0x11, 0x0c));
    }
    for (const auto& p : otherSim.polls()) {
        EXPECT_EQ(p.bytes, poll(0x99, 0x88, 0x77, 0x0a));
    }

    // No marked entry: the selected station falls silent while the other goes on.
    table.rows[0][1].mark = 0;
    ASSERT_TRUE(selectedSim.waitFor([](const auto&) { return true; }, seconds(1)));
    // Counts taken after the mark is cleared; five further polls of the other station give the
    // selected one time to poll if it still would.
    const std::size_t silentFrom = selectedSim.pollCount();
    const std::size_t otherFrom = otherSim.pollCount();
    ASSERT_TRUE(
        otherSim.waitFor([&](const auto& p) { return p.size() >= otherFrom + 5; }, seconds(10)));
    EXPECT_LE(selectedSim.pollCount(), silentFrom + 1);  // one poll may have been on its way

    // The mode ends: normal polls of every entry again.
    download = 0;
    // At least four polls after the silent stretch, the latest a normal 0x0a poll, show every
    // entry is polled again.
    ASSERT_TRUE(selectedSim.waitFor(
        [&](const auto& p) { return p.size() >= silentFrom + 4 && p.back().bytes[3] == 0x0a; },
        seconds(10)));
    stopAll();
    EXPECT_EQ(thread0.get(), kPollStopped);
    EXPECT_EQ(thread1.get(), kPollStopped);
}

// Six handhelds with one reply kind each show where the cycle hands a reply: the command layer, a
// download handler, or nowhere.
TEST_F(PollCycle, RepliesGoToTheRightPlaceOrNowhere) {
    BaseStationSim sim;
    ASSERT_TRUE(sim.ok());
    // Each frame carries the handheld's low address byte and a command byte, with 33 bytes of 0x21
    // as payload.
    auto frameFor = [](std::uint8_t low, std::uint8_t command) {
        return basestation::requestFrame(low, command, Bytes(33, 0x21));
    };
    Bytes readyFrame = frameFor(0x04, 0x31);
    readyFrame[3] = 4;  // "ready for the next packet" is no reply to a poll
    struct Case {
        const char* address;
        ReplyMode mode;
        std::vector<Bytes> frames;
    };
    const Case cases[] = {
        {"000001", ReplyMode::frames, {frameFor(0x01, 0x31)}},  // a request: answered
        {"000002", ReplyMode::badCrc, {frameFor(0x02, 0x31)}},  // rejected
        {"000003", ReplyMode::garbage, {}},                     // rejected
        {"000004", ReplyMode::frames, {readyFrame}},            // dropped
        {"000005", ReplyMode::frames, {frameFor(0x05, 0x81)}},  // manual download, mode off
        {"000006", ReplyMode::frames, {frameFor(0x06, 0x82)}},  // update: in any mode
    };
    for (const Case& c : cases) {
        sim.addHandheld(HandheldScript{*basestation::parseAddress(c.address), c.mode, c.frames, 1});
    }
    sim.start();
    configure(0, {"000001", "000002", "000003", "000004", "000005", "000006"});
    selected[0] = 1;
    display[0] = 1;
    RecordingHost host;
    auto thread = startThread(&sim, 0, 6, host);
    // Thirteen polls are two rounds of six plus one, so every handheld has been polled at least
    // twice.
    ASSERT_TRUE(sim.waitFor([](const auto& p) { return p.size() >= 13; }, seconds(20)));
    stopAll();
    EXPECT_EQ(thread.get(), kPollStopped);

    {
        const std::lock_guard lock(requests.mutex);
        // At least one request per round from 000001, and none from the others, since every header
        // must carry address byte 0x01 and command 0x31.
        ASSERT_GE(requests.requests.size(), 2u);
        for (const Bytes& header : requests.requests) {
            EXPECT_EQ(header[2], 0x01);
            EXPECT_EQ(header[7], 0x31);
        }
        // Every call must have found the request area zeroed, although the recorder writes 0x77
        // into it each time.
        for (bool clear : requests.dataAreaWasClear) {
            EXPECT_TRUE(clear);
        }
        // Each answer went out on the line, whole.
        const auto sent = sim.framesReceived();
        // One fewer is allowed: the last answer may still be on its way when the stop flag is set.
        ASSERT_GE(sent.size(), requests.requests.size() - 1);
        // The first frame the simulator received is the recorder's whole 20-byte answer, type byte
        // 8.
        EXPECT_EQ(sent.front().size(), 20u);
        EXPECT_EQ(sent.front()[3], 8);
    }
    {
        const std::lock_guard lock(downloads.mutex);
        // 000005 asked for a manual download while download mode was off, so nothing reached
        // manualDownload, whereas the update request of 000006 went through.
        EXPECT_TRUE(downloads.manual.empty());
        ASSERT_FALSE(downloads.version.empty());
        EXPECT_EQ(downloads.version.front(), "000006");
    }

    // Display: the request, the answer and the rejected replies of round one.
    const auto lines = host.lines();
    // The request line has no RX: prefix, only the frame in hex and CR LF.
    const std::string request = hexBytes(frameFor(0x01, 0x31)) + "\r\n";
    ASSERT_GE(lines.size(), 13u);
    // Round one by index: 0 to 2 for 000001 (poll, request, answer), 3 and 4, then 5 and 6, for
    // the two rejected replies, 7 and 8 for the dropped one.
    EXPECT_EQ(lines[0], "TX:01 00 00 0a ef 7b cd \r\n");
    EXPECT_EQ(lines[1], request);
    EXPECT_EQ(lines[2].substr(0, 24), "01 00 01 08 01 00 14 31 ");  // the answer, no prefix
    EXPECT_EQ(lines[4], "RX:\r\n");                                 // bad checksum
    EXPECT_EQ(lines[6], "RX:\r\n");                                 // garbage
    EXPECT_EQ(lines[8], "\r\n");  // dropped: a good read that delivers nothing
}

// The stop flag ends a thread in the middle of a long pause between polls.
TEST_F(PollCycle, StopEndsAPauseBetweenPolls) {
    BaseStationSim sim;
    ASSERT_TRUE(sim.ok());
    sim.start();
    configure(0, {"0a0b0c"});
    RecordingHost host;
    // A 20-second pause after each poll; the 5-second wait below only succeeds if the stop flag
    // cuts the pause short.
    auto thread = startThread(&sim, 0, 1, host, {}, 20'000);
    ASSERT_TRUE(sim.waitFor([](const auto& p) { return !p.empty(); }, seconds(10)));
    stopAll();
    ASSERT_EQ(thread.wait_for(seconds(5)), std::future_status::ready) << "still pausing";
    EXPECT_EQ(thread.get(), kPollStopped);
}

// A USB adapter pulled and plugged in again: the port name is a link to the
// simulator's pseudo-terminal; pulling closes the far end and removes the
// link, plugging in makes a new far end behind the same name.
TEST_F(PollCycle, PortThatGoesAndComesBackIsToldOnceAndOpenedAgain) {
    // A short reopen interval, so several failed reopen attempts fit into the second held below.
    constexpr int kReopenMs = 200;
    const auto port = folder.path() / "ttyUSB0";
    const auto log = folder.path() / "debug.log";
    setLogFile(log.string());
    auto first = std::make_unique<BaseStationSim>();
    ASSERT_TRUE(first->ok());
    first->start();
    // The thread opens the link's name, so removing and recreating the link stands for unplugging
    // and replugging under one device name.
    std::filesystem::create_symlink(first->slavePath(), port);
    configure(0, {"0a0b0c"});
    std::mutex noticeMutex;
    std::vector<std::pair<std::uint32_t, std::string>> notices;
    RecordingHost host;
    // No simulator is passed, so no purge hook is set and the thread opens the link path itself.
    auto thread = startThread(nullptr, 0, 1, host, port.string(), 5, [&](PollServices& own) {
        own.reopenIntervalMs = kReopenMs;
        own.notifyFrontEnd = [&](std::uint32_t station, std::string_view text) {
            const std::lock_guard lock(noticeMutex);
            notices.emplace_back(station, text);
        };
    });
    ASSERT_TRUE(first->waitFor([](const auto& p) { return p.size() >= 3; }, seconds(10)));
    auto noticeCount = [&] {
        const std::lock_guard lock(noticeMutex);
        return notices.size();
    };
    EXPECT_EQ(noticeCount(), 0u);  // a healthy line is never reported

    // With the link gone every reopen attempt fails until the second simulator's link appears.
    std::filesystem::remove(port);
    first.reset();
    ASSERT_TRUE(test_support::waitFor([&] { return noticeCount() > 0; }, seconds(10)));
    // Five reopen attempts fail meanwhile; none of them is told again.
    EXPECT_TRUE(test_support::holdsFor([&] { return noticeCount() == 1; },
                                       std::chrono::milliseconds(5 * kReopenMs)));
    {
        const std::lock_guard lock(noticeMutex);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].first, 1u);  // the station id
        EXPECT_EQ(notices[0].second, "COMFL");
    }
    // Counts occurrences of `text` in the whole program log, searching on from one byte past each
    // hit.
    auto entries = [&](std::string_view text) {
        std::ifstream in(log, std::ios::binary);
        const std::string all{std::istreambuf_iterator<char>(in), {}};
        std::size_t count = 0;
        for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
            ++count;
        }
        return count;
    };
    const std::string lost =
        port.string() + " \xb4\xae\xbf\xda\xd2\xd1\xb6\xcf\xbf\xaa";  // 串口已断开
    const std::string back =
        port.string() + " \xb4\xae\xbf\xda\xd2\xd1\xbb\xd6\xb8\xb4";  // 串口已恢复
    // The loss is logged once and no recovery yet.
    EXPECT_EQ(entries(lost), 1u);
    EXPECT_EQ(entries(back), 0u);

    BaseStationSim second;
    ASSERT_TRUE(second.ok());
    second.start();
    // Same name, new far end: a later reopen attempt finds it.
    std::filesystem::create_symlink(second.slavePath(), port);
    ASSERT_TRUE(second.waitFor([](const auto& p) { return p.size() >= 3; }, seconds(10)))
        << "polling did not resume";
    // The first poll on the new line is the one handheld's normal poll, 0c 0b 0a with kind 0x0a.
    EXPECT_EQ(second.polls().front().bytes, poll(0x0c, 0x0b, 0x0a, 0x0a));
    EXPECT_EQ(noticeCount(), 1u);
    EXPECT_EQ(entries(lost), 1u);
    // Recovery is logged exactly once and the loss entries stay at one.
    EXPECT_EQ(entries(back), 1u);
    stopAll();
    ASSERT_EQ(thread.wait_for(seconds(5)), std::future_status::ready);
    EXPECT_EQ(thread.get(), kPollStopped);
    // A lost port brings no modal box; it goes only to the log and the front-end notice.
    EXPECT_TRUE(host.messages().empty());
}

// A manual-download request (command 0x81) answering a download poll must reach manualDownload,
// labelled with the address as configured, and never the command layer.
TEST_F(PollCycle, ManualDownloadRequestIsHandedOnOnlyAfterADownloadPoll) {
    BaseStationSim sim;
    ASSERT_TRUE(sim.ok());
    sim.addHandheld(HandheldScript{*basestation::parseAddress("0a0b0c"),
                                   ReplyMode::frames,
                                   {basestation::requestFrame(0x0c, 0x81, Bytes(4, 0))},
                                   1});
    sim.start();
    configure(0, {"0a0b0c"});
    // Marked entry, station 0 selected and download mode on make this handheld's poll a download
    // poll.
    table.rows[0][0].mark = kDownloadMark;
    selected[0] = 1;
    download = 1;
    RecordingHost host;
    auto thread = startThread(&sim, 0, 1, host);
    ASSERT_TRUE(sim.waitFor([](const auto& p) { return p.size() >= 2; }, seconds(10)));
    stopAll();
    EXPECT_EQ(thread.get(), kPollStopped);
    const std::lock_guard lock(downloads.mutex);
    ASSERT_FALSE(downloads.manual.empty());
    EXPECT_EQ(downloads.manual.front(), "0a0b0c");
    const std::lock_guard requestLock(requests.mutex);
    EXPECT_TRUE(requests.requests.empty());
}

TEST_F(PollCycle, FailuresShowTheirMessages) {
    {
        RecordingHost host;
        // A path in a folder that does not exist cannot be opened; the thread shows one message
        // and returns kOpenFailed (1001).
        auto thread = startThread(nullptr, 0, 1, host, "/nonexistent/ttyS9");
        EXPECT_EQ(thread.get(), kOpenFailed);
        EXPECT_EQ(host.messages(),
                  std::vector<std::string>{"/nonexistent/ttyS9" + kOpenFailedText});
    }
    {
        RecordingHost host;
        // With a null request handler and null params the thread returns kThreadSetupFailed (1008)
        // and shows "returnvalue error".
        PollServices missing{state, &host, nullptr, &downloads, {}};
        EXPECT_EQ(runPollThread(nullptr, missing), kThreadSetupFailed);
        EXPECT_EQ(host.messages(), std::vector<std::string>{"returnvalue error"});
    }
    // No handhelds: the message after every OK, and address 00 00 00 polled between.
    BaseStationSim sim;
    ASSERT_TRUE(sim.ok());
    sim.start();
    RecordingHost host;
    // Station 2 with count 0: the no-handheld message comes after each OK, and address 00 00 00 is
    // polled in between.
    auto thread = startThread(&sim, 2, 0, host);
    // Three messages show that it repeats, since RecordingHost returns at once.
    ASSERT_TRUE(host.waitForMessages(3));
    ASSERT_TRUE(sim.waitFor([](const auto& p) { return p.size() >= 2; }, seconds(10)));
    EXPECT_EQ(sim.polls().front().bytes, poll(0, 0, 0, 0x0a));
    EXPECT_EQ(host.messages().front(), kNoHandhelds);

    // Download mode on that station: the skipped entry carries the index past
    // the count and the thread ends.
    selected[2] = 1;
    download = 1;
    EXPECT_EQ(thread.get(), kPollIndexBeyondCount);
    EXPECT_EQ(host.messages().back(), kIndexBeyondCount);
}

}  // namespace
}  // namespace padlink

namespace padlink {
namespace {

// The simulated handheld checks every answer frame it gets, as a handheld would.
TEST(SimulatedHandheld, CountsAnswersWhoseChecksumDoesNotHold) {
    basestation::BaseStationSim sim;
    ASSERT_TRUE(sim.ok());
    sim.start();
    // Opens the simulator's pseudo-terminal directly, without making it the controlling terminal,
    // to play the bridge's side.
    const int fd = ::open(sim.slavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(fd, &raw), 0);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(fd, TCSANOW, &raw), 0);

    // A 20-byte frame of 0x41 with address byte 0x01, type 0x01 and command 0x31, sealed over its
    // full length.
    std::vector<std::uint8_t> good(20, 0x41);
    good[0] = 0x01;
    good[3] = 0x01;  // a frame type the handheld knows
    good[7] = 0x31;
    ASSERT_TRUE(sealFrame(good, good.size()));
    std::vector<std::uint8_t> bad = good;
    bad[15] ^= 0x01;  // the payload no longer matches its checksum
    // Both frames go out back to back; the simulator must still tell them apart.
    for (const auto* frame : {&good, &bad}) {
        ASSERT_EQ(::write(fd, frame->data(), frame->size()), static_cast<ssize_t>(frame->size()));
    }
    // The wait's result is ignored; the expectations below report any shortfall.
    test_support::waitFor([&] { return sim.framesReceived().size() >= 2; },
                          std::chrono::seconds(10));
    EXPECT_EQ(sim.framesReceived().size(), 2u);
    // Only the altered frame counts as bad, though both were received.
    EXPECT_EQ(sim.badAnswers(), 1u);
    ::close(fd);
    sim.stop();
}

}  // namespace
}  // namespace padlink
