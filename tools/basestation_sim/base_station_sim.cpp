// The simulated base station.
#include "base_station_sim.h"

#include "config/decimal_text.h"
#include "link/frame.h"
#include "link/handheld_table.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace basestation {

namespace {

// A lost status goes again after the line has been this quiet; shorter than
// the bridge's give-up time in either conversation.
constexpr auto kResendAfter = std::chrono::milliseconds(400);

// The address is stored low byte first and printed high byte first, so {0x56,0x34,0x12} becomes
// "123456", the inverse of parseAddress.
std::string addressText(const std::array<std::uint8_t, 3>& address) {
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", address[2], address[1], address[0]);
    return text;
}

}  // namespace

// For example, ("123456", true, 3) gives "123456-manual-03.bin". The 4-byte buffer holds up to
// three digits.
std::string receivedTableName(std::string_view address, bool manual, int table) {
    char number[4];
    std::snprintf(number, sizeof number, "%02d", table);
    return std::string(address) + (manual ? "-manual-" : "-update-") + number + ".bin";
}

// Each non-blank line becomes one row of comma-separated decimals: missing fields stay 0, extra
// fields are dropped, atoi turns non-numbers into 0, and the uint8 cast wraps, so 300 becomes 44.
// Only a file that cannot be opened gives nullopt; an empty file gives no rows.
std::optional<std::vector<handheld::VersionRow>> readVersionRows(
    const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::vector<handheld::VersionRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        handheld::VersionRow row{};
        std::istringstream fields(line);
        std::string field;
        for (std::size_t i = 0; i < row.size() && std::getline(fields, field, ','); ++i) {
            row[i] = static_cast<std::uint8_t>(std::atoi(field.c_str()));
        }
        rows.push_back(row);
    }
    return rows;
}

// Exactly six hex digits, high byte first, are turned around to low byte first: "123456" gives
// {0x56,0x34,0x12}. Any non-hex digit or any other length gives nullopt.
std::optional<std::array<std::uint8_t, 3>> parseAddress(std::string_view text) {
    if (text.size() != 6) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 3> highFirst{};
    for (std::size_t i = 0; i < 3; ++i) {
        const int hi = padlink::hexDigitValue(text[2 * i]);
        const int lo = padlink::hexDigitValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        highFirst[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return std::array<std::uint8_t, 3>{highFirst[2], highFirst[1], highFirst[0]};
}

// Text from '#' onward is dropped, and spaces, tabs, CR and commas are ignored, so "05 0a, ff # x"
// gives {0x05,0x0a,0xff}. A stray character, an odd digit count or a frame longer than
// kMaxFrameSize rejects the whole file. Blank lines are skipped.
std::optional<std::vector<Bytes>> readHexFrames(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::vector<Bytes> frames;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        std::string digits;
        for (char c : line) {
            if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
                continue;
            }
            if (padlink::hexDigitValue(c) < 0) {
                return std::nullopt;
            }
            digits += c;
        }
        if (digits.empty()) {
            continue;
        }
        if (digits.size() % 2 != 0 || digits.size() / 2 > padlink::kMaxFrameSize) {
            return std::nullopt;
        }
        Bytes frame;
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            frame.push_back(static_cast<std::uint8_t>(padlink::hexDigitValue(digits[i]) * 16 +
                                                      padlink::hexDigitValue(digits[i + 1])));
        }
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The header starts zero-filled; only bytes 2, 3, 4 and 7 are set here, byte 2 to the address's
// low byte and byte 7 to the command. sealFrame then finishes the frame over its full size.
Bytes requestFrame(std::uint8_t addressLow, std::uint8_t command, const Bytes& payload) {
    Bytes frame(padlink::kHeaderSize + payload.size());
    frame[2] = addressLow;
    frame[3] = 2;
    frame[4] = 1;
    frame[7] = command;
    std::copy(payload.begin(), payload.end(), frame.begin() + padlink::kHeaderSize);
    padlink::sealFrame(frame, frame.size());
    return frame;
}

// When the pty cannot be opened, every descriptor stays -1 and start does nothing. The wake pipe
// is what lets stop interrupt run's blocking poll.
BaseStationSim::BaseStationSim() {
    handheld::RawPty pty = handheld::openRawPty();
    master_ = pty.master;
    if (master_ < 0) {
        return;
    }
    slavePath_ = pty.slavePath;
    slaveKeeper_ = pty.slaveKeeper;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
        wakeRead_ = ends[0];
        wakeWrite_ = ends[1];
    }
}

// stop runs first so the worker thread is no longer using these descriptors when they are closed.
BaseStationSim::~BaseStationSim() {
    stop();
    for (int fd : {master_, slaveKeeper_, wakeRead_, wakeWrite_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// `every` is clamped to at least 1 because answer takes pollsSeen_ modulo it. The five vectors
// grow together and share the script's index. The worker thread reads them without the mutex, so
// handhelds are added before start.
void BaseStationSim::addHandheld(HandheldScript script, DownloadScript download) {
    if (script.every < 1) {
        script.every = 1;
    }
    download.peer.address = script.address;
    scripts_.push_back(std::move(script));
    downloadScripts_.push_back(std::move(download));
    nextFrame_.push_back(0);
    pollsSeen_.push_back(0);
    downloadsAsked_.push_back(0);
    manualServed_.push_back(false);
}

// Does nothing when the pty failed or the thread is already running.
void BaseStationSim::start() {
    if (!ok() || thread_.joinable()) {
        return;
    }
    thread_ = std::thread([this] { run(); });
}

// A single byte on the wake pipe makes run's poll report the second entry and return. The write is
// retried on EINTR.
void BaseStationSim::stop() {
    if (!thread_.joinable()) {
        return;
    }
    const char stop = 1;
    while (::write(wakeWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
}

// Each accessor copies under the mutex because the worker thread keeps appending to these members.
std::vector<Poll> BaseStationSim::polls() const {
    const std::lock_guard lock(mutex_);
    return polls_;
}

std::size_t BaseStationSim::badAnswers() const {
    const std::lock_guard lock(mutex_);
    return badAnswers_;
}

std::vector<Bytes> BaseStationSim::framesReceived() const {
    const std::lock_guard lock(mutex_);
    return frames_;
}

std::size_t BaseStationSim::pollCount() const {
    const std::lock_guard lock(mutex_);
    return polls_.size();
}

int BaseStationSim::downloadsStarted() const {
    const std::lock_guard lock(mutex_);
    return downloadsStarted_;
}

std::size_t BaseStationSim::downloadFramesSent() const {
    const std::lock_guard lock(mutex_);
    return downloadFramesSent_;
}

std::vector<std::filesystem::path> BaseStationSim::tablesWritten() const {
    const std::lock_guard lock(mutex_);
    return tablesWritten_;
}

// The condition is checked at once and on every changed_ notification (polls, answer frames,
// downloads, tables, releases). The result is true if the condition holds when the wait ends.
bool BaseStationSim::waitFor(const std::function<bool(const std::vector<Poll>&)>& condition,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(polls_); });
}

// Outside a download, poll blocks until bytes or a wake byte arrive. During one, it wakes every 20
// ms to look at the quiet time.
void BaseStationSim::run() {
    for (;;) {
        std::array<pollfd, 2> entries{{{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}}};
        // During a download the quiet line matters too: a lost status goes again.
        const int ready = ::poll(entries.data(), entries.size(), active_ ? 20 : -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A wake byte or a poll failure ends the thread.
        if (ready < 0 || entries[1].revents != 0) {
            return;
        }
        if ((entries[0].revents & POLLIN) == 0) {
            // Resetting lastTraffic_ repeats the resend roughly every 400 ms of silence. With the
            // last byte at t=0 and 20 ms checks, the first resend comes at about t=420 ms.
            if (active_ && Clock::now() - lastTraffic_ > kResendAfter) {
                lastTraffic_ = Clock::now();
                sendAll(active_->quiet());
            }
            // POLLHUP keeps poll returning at once while no one has the slave open, so the short
            // sleep avoids a busy spin.
            if ((entries[0].revents & (POLLHUP | POLLERR)) != 0) {
                // No bridge holds the line at the moment.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            continue;
        }
        std::uint8_t chunk[4096];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0) {
            lastTraffic_ = Clock::now();
            pending_.insert(pending_.end(), chunk, chunk + n);
            consume();
        }
    }
}

// The checks run in a fixed order. A poll at the front of the buffer wins even during a download
// and ends that download. During a download, all remaining bytes then go to the conversation.
// Otherwise a length-framed answer is taken.
void BaseStationSim::consume() {
    // The bridge sends polls and answer frames; anything else is skipped a
    // byte at a time until one of them lines up.
    for (;;) {
        if (pending_.size() >= 7 && pending_[4] == 0xEF && pending_[5] == 0x7B &&
            pending_[6] == 0xCD) {
            // The bridge polls again only once a conversation is over.
            endDownload();
            Poll poll{Clock::now(), {}};
            std::copy_n(pending_.begin(), 7, poll.bytes.begin());
            pending_.erase(pending_.begin(), pending_.begin() + 7);
            {
                const std::lock_guard lock(mutex_);
                polls_.push_back(poll);
            }
            changed_.notify_all();
            if (observer_) {
                observer_("poll " + padlink::hexBytes(poll.bytes));
            }
            answer(poll.bytes);
            continue;
        }
        if (active_) {
            // The handheld frames the conversation itself (the no-update frame
            // keeps the request's length, so a length field cannot be trusted).
            feedDownload();
            return;
        }
        if (pending_.size() >= padlink::kHeaderSize) {
            // The length is big-endian in bytes 5 and 6: 0x00 0x14 means a 20-byte frame, taken
            // only once 20 bytes are pending. An implausible length falls through to the byte
            // skip.
            const std::size_t length = static_cast<std::size_t>(pending_[5]) << 8 | pending_[6];
            if (length >= padlink::kHeaderSize && length <= padlink::kMaxFrameSize) {
                if (pending_.size() < length) {
                    return;  // the rest is on its way
                }
                Bytes frame(pending_.begin(), pending_.begin() + static_cast<long>(length));
                pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(length));
                // A handheld checks an answer as the bridge checks a reply: both
                // lengths and the payload checksum.
                const bool sound = padlink::checkReply(frame) != padlink::ReplyVerdict::reject;
                if (observer_) {
                    observer_(
                        std::string(sound ? "answer ok " : "answer BAD (length or checksum) ") +
                        padlink::hexBytes(frame));
                }
                {
                    const std::lock_guard lock(mutex_);
                    badAnswers_ += sound ? 0 : 1;
                    frames_.push_back(std::move(frame));
                }
                changed_.notify_all();
                continue;
            }
        }
        // Fewer than seven bytes could still become a poll or a header, so they wait for more
        // input.
        if (pending_.size() < 7) {
            return;
        }
        pending_.erase(pending_.begin());
    }
}

// Installs a counter to be called with each write made after a purge, and from now on makes answer
// wait for it. Only 7-byte poll writes are counted; `written` is shared by the callback's copies.
// The lambda holds `this`, so it must not outlive the simulator.
std::function<void(std::span<const std::uint8_t>)> BaseStationSim::afterPurgeHook() {
    {
        const std::lock_guard lock(mutex_);
        holdReplies_ = true;
    }
    auto written = std::make_shared<std::size_t>(0);
    return [this, written](std::span<const std::uint8_t> bytes) {
        if (bytes.size() != 7 || bytes[4] != 0xEF || bytes[5] != 0x7B || bytes[6] != 0xCD) {
            return;  // an answer frame: no reply follows it
        }
        {
            const std::lock_guard lock(mutex_);
            released_ = ++*written;
        }
        changed_.notify_all();
    };
}

// Does nothing until afterPurgeHook has run. Otherwise it waits up to 2 s for the hook to have
// counted `poll` writes, then answers anyway.
void BaseStationSim::waitForRelease(std::size_t poll) {
    std::unique_lock lock(mutex_);
    if (holdReplies_) {
        changed_.wait_for(lock, std::chrono::seconds(2), [&] { return released_ >= poll; });
    }
}

// Only the first script whose address matches the poll's first three bytes replies. A
// manualDownload script answers only polls carrying kDownloadMark; an unmarked poll clears
// manualServed_ so a later marked poll can start a new download. With every=3, polls 3, 6 and 9
// get a reply.
void BaseStationSim::answer(const std::array<std::uint8_t, 7>& poll) {
    for (std::size_t s = 0; s < scripts_.size(); ++s) {
        HandheldScript& script = scripts_[s];
        if (!std::equal(script.address.begin(), script.address.end(), poll.begin())) {
            continue;
        }
        if (script.mode == ReplyMode::manualDownload && poll[3] != padlink::kDownloadMark) {
            manualServed_[s] = false;
            return;
        }
        if (++pollsSeen_[s] % script.every != 0) {
            return;
        }
        if (script.mode == ReplyMode::manualDownload || script.mode == ReplyMode::updateDownload) {
            startDownload(s, poll);
            return;
        }
        Bytes reply;
        switch (script.mode) {
            case ReplyMode::silent:
                return;
            case ReplyMode::frames:
            case ReplyMode::badCrc:
                // With `once`, each scripted frame goes out a single time, and after that the
                // handheld falls silent. Without it, the frames cycle.
                if (script.once && nextFrame_[s] >= script.frames.size()) {
                    return;
                }
                if (script.frames.empty()) {
                    reply = requestFrame(poll[0], 0x31, Bytes(33, 0x11));
                } else {
                    reply = script.frames[nextFrame_[s]++ % script.frames.size()];
                }
                // Flipping bits in byte 9 makes the frame fail the bridge's check while keeping
                // its length; frames of 9 bytes or fewer go out unchanged.
                if (script.mode == ReplyMode::badCrc && reply.size() > 9) {
                    reply[9] ^= 0x5A;
                }
                break;
            case ReplyMode::manualDownload:
            case ReplyMode::updateDownload:
                return;
            case ReplyMode::garbage:
                reply = {0x13, 0x57, poll[0], 0x20, 0x99, 0x00, 0x05, 0x42, 0xde,
                         0xad, 0xbe, 0xef,    0x01, 0x02, 0x03, 0x04, 0x05};
                break;
        }
        // A real radio answers no sooner than this; answering at once would
        // race the bridge's purge right after its write.
        std::this_thread::sleep_for(replyDelay_);
        // pollCount() already includes this poll, so the reply waits until the hook has seen this
        // very poll written.
        waitForRelease(pollCount());
        if (observer_) {
            observer_("request " + padlink::hexBytes(reply));
        }
        send(reply);
        return;
    }
}

// Loops over partial writes and retries EINTR. Any other error, or a zero-byte write, silently
// drops the rest of the frame.
void BaseStationSim::send(const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace basestation

namespace basestation {

// One reply delay comes before the whole batch, not between frames. An empty batch sends nothing
// and has no delay.
void BaseStationSim::sendAll(const std::vector<Bytes>& frames) {
    if (frames.empty()) {
        return;
    }
    std::this_thread::sleep_for(replyDelay_);
    for (const Bytes& frame : frames) {
        send(frame);
    }
}

// A manual download is served once until an unmarked poll clears manualServed_. A negative
// maxDownloads means no limit, and downloadsAsked_ counts only downloads that actually start. The
// triggering poll is the conversation's first input.
void BaseStationSim::startDownload(std::size_t script, const std::array<std::uint8_t, 7>& poll) {
    const HandheldScript& chosen = scripts_[script];
    const DownloadScript& download = downloadScripts_[script];
    const bool manual = chosen.mode == ReplyMode::manualDownload;
    if ((manual && manualServed_[script]) ||
        (download.maxDownloads >= 0 && downloadsAsked_[script] >= download.maxDownloads)) {
        return;
    }
    ++downloadsAsked_[script];
    handheld::PeerScript peer = download.peer;
    peer.wants = manual ? handheld::Wants::manual : handheld::Wants::update;
    active_ = std::make_unique<handheld::HandheldConversation>(std::move(peer));
    activeScript_ = script;
    activeWritten_.clear();
    {
        const std::lock_guard lock(mutex_);
        ++downloadsStarted_;
    }
    changed_.notify_all();
    if (observer_) {
        observer_("download " + addressText(chosen.address) + (manual ? " manual" : " update") +
                  " requested");
    }
    const auto replies = active_->receive(poll);
    {
        const std::lock_guard lock(mutex_);
        downloadFramesSent_ += replies.size();
    }
    sendAll(replies);
}

// pending_ is cleared after the move because a moved-from vector's contents are unspecified.
// Tables are written before the replies go out, so a finished table's file exists by the time its
// last reply is sent.
void BaseStationSim::feedDownload() {
    const Bytes bytes = std::move(pending_);
    pending_.clear();
    const auto replies = active_->receive(bytes);
    {
        const std::lock_guard lock(mutex_);
        downloadFramesSent_ += replies.size();
    }
    writeReceivedTables();
    sendAll(replies);
}

// manualServed_ is set only for a finished conversation, so a manual download that was broken off
// can be requested again.
void BaseStationSim::endDownload() {
    if (!active_) {
        return;
    }
    const HandheldScript& script = scripts_[activeScript_];
    if (script.mode == ReplyMode::manualDownload && active_->finished()) {
        manualServed_[activeScript_] = true;
    }
    if (observer_) {
        observer_("download " + addressText(script.address) +
                  (active_->finished() ? " finished" : " broken off") + ", " +
                  std::to_string(activeWritten_.size()) + " tables whole");
    }
    active_.reset();
}

// Only complete tables are written, each once per conversation. Its number goes into
// activeWritten_ before the write, so a table whose write or rename fails is not tried again in
// this conversation and is left out of tablesWritten_. A later conversation writes to the same
// name.
void BaseStationSim::writeReceivedTables() {
    if (tablesFolder_.empty()) {
        return;
    }
    const HandheldScript& script = scripts_[activeScript_];
    const bool manual = script.mode == ReplyMode::manualDownload;
    for (const handheld::ReceivedTable& table : active_->tables()) {
        if (!table.complete() || std::find(activeWritten_.begin(), activeWritten_.end(),
                                           table.number) != activeWritten_.end()) {
            continue;
        }
        activeWritten_.push_back(table.number);
        const auto target =
            tablesFolder_ / receivedTableName(addressText(script.address), manual, table.number);
        auto partial = target;
        partial += ".part";
        const Bytes records = table.records();
        {
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(records.data()),
                      static_cast<std::streamsize>(records.size()));
            if (!out) {
                continue;
            }
        }
        // Whole or not at all: a reader waiting for the file never sees half of it.
        std::error_code failed;
        std::filesystem::rename(partial, target, failed);
        if (failed) {
            continue;
        }
        {
            const std::lock_guard lock(mutex_);
            tablesWritten_.push_back(target);
        }
        changed_.notify_all();
        if (observer_) {
            observer_("download " + addressText(script.address) + " table " +
                      std::to_string(table.number) + ": " + std::to_string(table.records().size()) +
                      " bytes -> " + target.string());
        }
    }
}

}  // namespace basestation
