// The handheld peer: protocol state and its pseudo-terminal runner.
#include "handheld_peer.h"

#include "link/frame.h"
#include "link/link_session.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <numeric>

namespace handheld {
namespace {

using padlink::kAcknowledgeType;
using padlink::kDataType;
using padlink::kEndOfTableType;
using padlink::kManualDownloadCommand;
using padlink::kReadyType;
using padlink::kSendCurrentType;
using padlink::kUpdateDownloadCommand;

// Data packets carry the table's declared size in bytes 12-14 and their records from byte 15 on;
// shorter frames carry neither.
constexpr std::size_t kPacketHead = 15;

// A poll is recognised only by the fixed bytes EF 7B CD at positions 4-6, once at least a poll's
// worth of bytes is buffered; bytes 0-2 hold the address that handlePoll compares.
bool isPoll(const Bytes& bytes) {
    return bytes.size() >= padlink::kPollFrameSize && bytes[4] == 0xEF && bytes[5] == 0x7B &&
           bytes[6] == 0xCD;
}

// Reads two bytes, most significant first: 0x01 0x2C at `at` gives 300. The caller must make sure
// at + 1 is in range.
std::size_t bigEndian16(const Bytes& bytes, std::size_t at) {
    return (std::size_t{bytes[at]} << 8) | bytes[at + 1];
}

}  // namespace

// The layout is fixed, so both length fields (bytes 5-6 and 10-11) are always 0x000C, and byte 0
// is zero. Index goes in byte 1, type in byte 3 and table in byte 7.
Bytes statusFrame(std::uint8_t type, std::uint8_t index, std::uint8_t table) {
    return {0x00, index, 0x00, type, 0x01, 0x00, 0x0C, table, 0x00, 0x00, 0x00, 0x0C};
}

// A table that declares no packets never counts as complete, even once ended. Every index from 0
// to declared-1 must be present. Indexes beyond the declared count still go into records(), so
// they make the size check fail.
bool ReceivedTable::complete() const {
    if (!ended || declaredPackets < 1) {
        return false;
    }
    for (int k = 0; k < declaredPackets; ++k) {
        if (!packets.contains(k)) {
            return false;
        }
    }
    return records().size() == declaredSize;
}

// std::map walks its keys in ascending order, so records come out in packet-index order whatever
// order the packets arrived in. A repeated index holds only its last copy.
Bytes ReceivedTable::records() const {
    Bytes all;
    for (const auto& [index, bytes] : packets) {
        all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
}

HandheldConversation::HandheldConversation(PeerScript script) : script_(std::move(script)) {}

// The first address byte goes at offset 2, fixed 1s at offsets 3 and 4, and the command at offset
// 7. An update request appends each 7-byte version row after the header before sealFrame is given
// the final length.
Bytes HandheldConversation::request() const {
    Bytes frame(padlink::kHeaderSize, 0);
    frame[2] = script_.address[0];
    frame[3] = 1;
    frame[4] = 1;
    if (script_.wants == Wants::manual) {
        frame[7] = kManualDownloadCommand;
    } else {
        frame[7] = kUpdateDownloadCommand;
        for (const VersionRow& row : script_.versionRows) {
            frame.insert(frame.end(), row.begin(), row.end());
        }
    }
    padlink::sealFrame(frame, frame.size());
    return frame;
}

// Bytes accumulate in pending_ across calls, so a frame split over several reads is handled once
// its last byte arrives. The loop peels off as many complete polls and frames as the buffer holds
// and stops at the first partial one, leaving it for the next call.
std::vector<Bytes> HandheldConversation::receive(std::span<const std::uint8_t> bytes) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    std::vector<Bytes> out;
    for (;;) {
        if (pending_.size() < padlink::kPollFrameSize) {
            break;
        }
        // A link frame never has EF 7B CD at bytes 4-6: its length would be 0x7BCD.
        if (isPoll(pending_)) {
            auto replies = handlePoll(std::span(pending_.data(), padlink::kPollFrameSize));
            out.insert(out.end(), replies.begin(), replies.end());
            pending_.erase(pending_.begin(), pending_.begin() + padlink::kPollFrameSize);
            continue;
        }
        if (pending_.size() < padlink::kHeaderSize) {
            break;
        }
        // The no-update answer keeps the request's length fields but is 12 bytes.
        std::size_t length = pending_[0] == 0 ? padlink::kHeaderSize : bigEndian16(pending_, 5);
        // An impossible length means the buffer is out of step. Dropping one byte at a time
        // resynchronises on the next plausible poll or header, and each discarded byte counts as a
        // bad frame.
        if (length < padlink::kHeaderSize || length > padlink::kMaxFrameSize) {
            ++badFrames_;
            pending_.erase(pending_.begin());
            continue;
        }
        // A declared frame that is not fully here yet consumes nothing.
        if (pending_.size() < length) {
            break;
        }
        // The frame is copied out and erased from pending_ before handleFrame runs.
        const Bytes frame(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(length));
        auto replies = handleFrame(frame);
        out.insert(out.end(), replies.begin(), replies.end());
    }
    return out;
}

// Only a status held back by answer() is resent, and only once, because the copy is cleared here.
// handleFrame also clears it whenever any new bridge frame arrives.
std::vector<Bytes> HandheldConversation::quiet() {
    if (!lost_) {
        return {};
    }
    std::vector<Bytes> out{*lost_};
    lost_.reset();
    return out;
}

// Only a poll whose first three bytes equal the script's address is answered, and only the first
// such poll: once requested_ is set, later polls get no reply. A manual handheld also requires
// byte 3 to be 0x0C; an update handheld answers any matching poll.
std::vector<Bytes> HandheldConversation::handlePoll(std::span<const std::uint8_t> poll) {
    if (!std::equal(script_.address.begin(), script_.address.end(), poll.begin()) || requested_) {
        return {};
    }
    if (script_.wants == Wants::manual && poll[3] != 0x0C) {
        return {};
    }
    requested_ = true;
    return {request()};
}

// Finds the entry for a table number or appends a new one. The returned reference points into
// tables_, so a later push_back may invalidate it; callers must not hold it across another table()
// call.
ReceivedTable& HandheldConversation::table(int number) {
    for (ReceivedTable& t : tables_) {
        if (t.number == number) {
            return t;
        }
    }
    tables_.push_back({});
    tables_.back().number = number;
    return tables_.back();
}

// Moves current_ to the given list position and asks the bridge for that table with a send-current
// status at index 0. Past the end there is nothing to ask for, so the conversation finishes with
// no frame: with listed_ {3, 5}, position 2 finishes.
std::vector<Bytes> HandheldConversation::startTable(std::size_t position) {
    current_ = position;
    if (position >= listed_.size()) {
        finished_ = true;
        return {};
    }
    return {statusFrame(kSendCurrentType, 0, static_cast<std::uint8_t>(listed_[position]))};
}

// Every status goes out through here, so the scripted faults apply the same way to all of them.
// index is the number, from 0, of the bridge frame being answered; frames_ is not empty here
// because handleFrame records the frame before any call to answer.
std::vector<Bytes> HandheldConversation::answer(Bytes status) {
    const std::size_t index = frames_.size() - 1;
    // With silentAfter 3, frames 0-2 are answered, and every status from frame 3 on is suppressed,
    // including one that would have been dropped and resent.
    if (script_.silentAfter >= 0 && index >= static_cast<std::size_t>(script_.silentAfter)) {
        return {};
    }
    // The dropped status is kept in lost_ rather than sent, so quiet() can send it later; dropped_
    // limits this to once.
    if (static_cast<int>(index) == script_.dropStatusAt && !dropped_) {
        dropped_ = true;
        lost_ = std::move(status);
        return {};
    }
    return {std::move(status)};
}

// Every frame is recorded first, so the frame numbers seen by answer() and the observer count
// ignored frames too. Resetting lost_ means a resend happens only when the line stays quiet after
// a drop.
std::vector<Bytes> HandheldConversation::handleFrame(const Bytes& frame) {
    frames_.push_back(frame);
    lost_.reset();
    const std::uint8_t type = frame[3];
    const std::uint8_t command = frame[7];

    // Once finished, a repeated end for a table already ended gets no answer.
    if (type == kEndOfTableType) {
        ReceivedTable& ended = table(command);
        if (ended.ended && finished_) {
            return {};  // the closing repeat of the last end
        }
        ended.ended = true;
        // With listed_ {3, 5} and current_ 0, an end for table 3 asks for table 5. The end for
        // table 5 reaches startTable(2), which finishes and returns nothing, so control falls
        // through to the choice between a ready frame and silence. An end for an unlisted table
        // also finishes the conversation.
        if (current_ < listed_.size() && listed_[current_] == command) {
            auto next = startTable(current_ + 1);
            if (!next.empty()) {
                return answer(std::move(next.front()));
            }
        }
        finished_ = true;
        if (script_.answerLastEnd) {
            return answer(statusFrame(kReadyType, 0, command));
        }
        return {};
    }
    // Frames that are neither an end nor data stay recorded but get no answer.
    if (type != kDataType) {
        return {};
    }
    // A data frame with a zero first byte is the no-update answer; the conversation ends without a
    // reply.
    if (frame[0] == 0) {
        noUpdate_ = true;
        finished_ = true;
        return {};
    }
    // The download answer lists tables in 7-byte rows after the header, with the table number in
    // each row's first byte. Numbers outside 1..kTableCount are skipped, and the at + 7 bound
    // ignores a trailing partial row. The list replaces any earlier one and its first table is
    // asked for at once; an empty list finishes immediately.
    if (command == kManualDownloadCommand || command == kUpdateDownloadCommand) {
        listed_.clear();
        for (std::size_t at = padlink::kHeaderSize; at + 7 <= frame.size(); at += 7) {
            const int number = frame[at];
            if (number >= 1 && number <= padlink::kTableCount) {
                listed_.push_back(number);
            }
        }
        auto first = startTable(0);
        return first.empty() ? std::vector<Bytes>{} : answer(std::move(first.front()));
    }
    // Otherwise the command byte is the table number of a data packet; an out-of-range number is
    // dropped with no reply.
    if (command < 1 || command > padlink::kTableCount) {
        return {};
    }

    // The checksum in bytes 8-9 covers everything after the header, and bytes 10-11 must equal the
    // actual frame length. On a mismatch the packet is asked for again (acknowledge, index 0xFF)
    // and is not stored.
    const auto payload = std::span(frame).subspan(padlink::kHeaderSize);
    const std::uint16_t crc = static_cast<std::uint16_t>((frame[8] << 8) | frame[9]);
    if (padlink::frameCrc(payload) != crc || bigEndian16(frame, 10) != frame.size()) {
        ++badFrames_;
        return answer(statusFrame(kAcknowledgeType, 0xFF, command));
    }
    ReceivedTable& received = table(command);
    // Each packet restates the packet count (byte 4), and the last packet's values win. Bytes
    // 12-14 of 00 01 F4 declare 500 bytes of records.
    received.declaredPackets = frame[4];
    ++received.packetsReceived;
    if (frame.size() >= kPacketHead) {
        received.declaredSize =
            (std::uint32_t{frame[12]} << 16) | (std::uint32_t{frame[13]} << 8) | frame[14];
        // A repeated index replaces its earlier copy, so retransmissions never duplicate records,
        // while packetsReceived still counts them.
        received.packets[frame[1]] = Bytes(frame.begin() + kPacketHead, frame.end());
    } else {
        received.declaredSize = 0;
        received.packets[frame[1]] = {};
    }
    // The scripted faults are tried in this order and the first that applies wins: endless
    // repeats, then one repeat on the first listed table, then one stray acknowledgement with the
    // scripted index. The packet is stored before any of them.
    if (script_.repeatForeverFrom >= 0 && frame[1] >= script_.repeatForeverFrom) {
        return answer(statusFrame(kAcknowledgeType, 0xFF, command));
    }
    if (script_.repeatPacket == frame[1] && !repeated_ && !listed_.empty() &&
        listed_.front() == command) {
        repeated_ = true;
        return answer(statusFrame(kAcknowledgeType, 0xFF, command));
    }
    if (script_.strayAcknowledge >= 0 && !strayed_) {
        strayed_ = true;
        return answer(statusFrame(kAcknowledgeType,
                                  static_cast<std::uint8_t>(script_.strayAcknowledge), command));
    }
    // In the normal case a manual handheld answers each packet with ready and an update handheld
    // with acknowledge, both echoing the packet index.
    const std::uint8_t reply = script_.wants == Wants::manual ? kReadyType : kAcknowledgeType;
    return answer(statusFrame(reply, frame[1], command));
}

// A failure before the slave name is known closes the master and returns the default RawPty, whose
// master of -1 signals failure. If opening the slave or changing its settings fails, the master is
// still returned, with slaveKeeper -1 when the open failed.
RawPty openRawPty() {
    RawPty pty;
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; O_CLOEXEC
    // keeps the descriptors out of any program this process executes.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        if (master >= 0) {
            ::close(master);
        }
        return pty;
    }
    pty.master = master;
    pty.slavePath = name;
    pty.slaveKeeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty.slaveKeeper >= 0) {
        termios settings{};
        if (tcgetattr(pty.slaveKeeper, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(pty.slaveKeeper, TCSANOW, &settings);
        }
    }
    return pty;
}

// On any failure master_ stays -1, so ok() is false and start() does nothing. The descriptors
// opened so far are closed here because the members the destructor closes are not yet set.
PtyHandheld::PtyHandheld(PeerScript script) : conversation_(std::move(script)) {
    RawPty pty = openRawPty();
    int pipeFds[2];
    // The non-blocking pipe lets stop() wake run() out of its poll by making wakeRead_ readable.
    if (pty.master < 0 || pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        for (int fd : {pty.master, pty.slaveKeeper}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return;
    }
    slavePath_ = pty.slavePath;
    slaveKeeper_ = pty.slaveKeeper;
    master_ = pty.master;
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
}

// The thread is joined before any descriptor is closed, so run() never polls or reads a closed
// descriptor.
PtyHandheld::~PtyHandheld() {
    stop();
    for (int fd : {master_, slaveKeeper_, wakeRead_, wakeWrite_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Does nothing when the terminal could not be made or the thread already runs. Delays and the
// observer must be set before this call, because run() and send() read them without the mutex.
void PtyHandheld::start() {
    if (ok() && !thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
}

// One byte is enough to make run() return on its next poll. The write result is ignored: a full
// pipe is already readable.
void PtyHandheld::stop() {
    if (thread_.joinable()) {
        const char wake = 1;
        [[maybe_unused]] const auto n = ::write(wakeWrite_, &wake, 1);
        thread_.join();
    }
}

// All replies to one chunk wait one reply delay together and then go out in order. A partial write
// resumes where it stopped and an interrupted write is retried; any other failure or a zero-byte
// write abandons this frame and the rest.
void PtyHandheld::send(const std::vector<Bytes>& frames) {
    if (frames.empty()) {
        return;
    }
    std::this_thread::sleep_for(replyDelay_);
    for (const Bytes& frame : frames) {
        std::size_t written = 0;
        while (written < frame.size()) {
            const ssize_t n = ::write(master_, frame.data() + written, frame.size() - written);
            if (n > 0) {
                written += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                return;
            }
        }
    }
}

// Each pass polls the master and the wake pipe for up to 10 ms, feeds what arrives to the
// conversation under the mutex, reports new frames outside the lock and sends replies. The mutex
// guards only the conversation and lastFrameAt_, so the snapshot getters never wait on a write or
// the reply delay.
void PtyHandheld::run() {
    using Clock = std::chrono::steady_clock;
    std::array<std::uint8_t, 8192> chunk{};
    auto lastTraffic = Clock::now();
    // Counts the recorded frames already passed to the observer, so each frame is reported once.
    std::size_t framesSeen = 0;
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, 10);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        // On stop, one non-blocking read drains whatever is already buffered on the master into
        // the conversation so snapshots include it. Its replies are discarded and the loop ends.
        if (fds[1].revents != 0) {
            // What the bridge wrote before the stop still counts.
            const int left = ::poll(fds, 1, 0) > 0 && (fds[0].revents & POLLIN)
                                 ? static_cast<int>(::read(master_, chunk.data(), chunk.size()))
                                 : 0;
            if (left > 0) {
                std::lock_guard lock(mutex_);
                conversation_.receive(std::span(chunk.data(), static_cast<std::size_t>(left)));
            }
            return;
        }
        std::vector<Bytes> replies;
        std::vector<std::pair<std::size_t, Bytes>> newFrames;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, chunk.data(), chunk.size());
            if (n > 0) {
                lastTraffic = Clock::now();
                std::lock_guard lock(mutex_);
                replies =
                    conversation_.receive(std::span(chunk.data(), static_cast<std::size_t>(n)));
                const auto& frames = conversation_.framesReceived();
                // One read can complete several frames, and all of them get this read's timestamp.
                for (; framesSeen < frames.size(); ++framesSeen) {
                    newFrames.emplace_back(framesSeen, frames[framesSeen]);
                    lastFrameAt_ = lastTraffic;
                }
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // No bridge holds the line at the moment; wait for one.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (Clock::now() - lastTraffic > resendAfter_) {
            // After resendAfter_ without traffic, a held-back status is resent; resetting
            // lastTraffic restarts the quiet period from now.
            std::lock_guard lock(mutex_);
            replies = conversation_.quiet();
            lastTraffic = Clock::now();
        }
        // The observer runs without the mutex held, so it can call the snapshot getters;
        // std::mutex is not recursive.
        if (observer_) {
            for (const auto& [number, frame] : newFrames) {
                observer_(number, frame);
            }
        }
        // Idle passes reach send() with an empty list and return at once, so the reply delay
        // applies only when something is answered.
        send(replies);
    }
}

// Each getter copies under the mutex, so callers on other threads never see a vector while run()
// changes it.
std::vector<ReceivedTable> PtyHandheld::tables() const {
    std::lock_guard lock(mutex_);
    return conversation_.tables();
}

std::vector<Bytes> PtyHandheld::framesReceived() const {
    std::lock_guard lock(mutex_);
    return conversation_.framesReceived();
}

bool PtyHandheld::finished() const {
    std::lock_guard lock(mutex_);
    return conversation_.finished();
}

bool PtyHandheld::noUpdate() const {
    std::lock_guard lock(mutex_);
    return conversation_.noUpdate();
}

int PtyHandheld::badFrames() const {
    std::lock_guard lock(mutex_);
    return conversation_.badFrames();
}

// Holds a default-constructed time point until the first bridge frame is read.
std::chrono::steady_clock::time_point PtyHandheld::lastFrameAt() const {
    std::lock_guard lock(mutex_);
    return lastFrameAt_;
}

}  // namespace handheld
