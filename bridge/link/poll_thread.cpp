// The poll cycle.
#include "link/poll_thread.h"

#include "link/frame.h"
#include "link/result_codes.h"
#include "link/stop_pause.h"
#include "logs/program_log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace padlink {

namespace {

// 点菜机下载数量为0，请重启软件从新下载
constexpr std::string_view kNoHandhelds{
    "\xb5\xe3\xb2\xcb\xbb\xfa\xcf\xc2\xd4\xd8\xca\xfd\xc1\xbf\xce\xaa\x30\xa3\xac\xc7\xeb\xd6\xd8"
    "\xc6\xf4\xc8\xed\xbc\xfe\xb4\xd3\xd0\xc2\xcf\xc2\xd4\xd8"};
// 点菜机数量不正确，不应该大于总体的数量！
constexpr std::string_view kIndexBeyondCount{
    "\xb5\xe3\xb2\xcb\xbb\xfa\xca\xfd\xc1\xbf\xb2\xbb\xd5\xfd\xc8\xb7\xa3\xac\xb2\xbb\xd3\xa6\xb8"
    "\xc3\xb4\xf3\xd3\xda\xd7\xdc\xcc\xe5\xb5\xc4\xca\xfd\xc1\xbf\xa3\xa1"};
// 打开失败！
constexpr std::string_view kOpenFailedSuffix{"\xb4\xf2\xbf\xaa\xca\xa7\xb0\xdc\xa3\xa1"};
// 串口已断开，每隔几秒重新打开
constexpr const char* kLineLostText =
    "\xb4\xae\xbf\xda\xd2\xd1\xb6\xcf\xbf\xaa\xa3\xac\xc3\xbf\xb8\xf4\xbc\xb8\xc3\xeb\xd6\xd8"
    "\xd0\xc2\xb4\xf2\xbf\xaa";
// 串口已恢复
constexpr const char* kLineBackText = "\xb4\xae\xbf\xda\xd2\xd1\xbb\xd6\xb8\xb4";
// Sent with the station id through notifyFrontEnd when the line is lost.
constexpr std::string_view kLineFailedNotice = "COMFL";

// A station flag counts as set when its atomic holds anything but 0.
bool isSet(const StationFlags& flags, std::size_t station) {
    return flags[station].load() != 0;
}

}  // namespace

// Returning 0 means runPollThread writes no answer, since it writes only answers longer than 11
// bytes.
std::size_t UnansweredRequests::dispatchRequest(FrameBuffer buffer, LinkSession& session) {
    std::fprintf(stderr, "padlink: station %d: request 0x%02x left unanswered (no command layer)\n",
                 session.stationId(), buffer[7]);
    return 0;
}

int UnservedDownloads::manualDownload(SerialPort&, FrameBuffer, LinkSession& session, int,
                                      const std::string& label) {
    std::fprintf(stderr,
                 "padlink: station %d: manual download for %s not served (no download procedure)\n",
                 session.stationId(), label.c_str());
    // runPollThread does not look at the result of either download call.
    return -2;
}

int UnservedDownloads::versionDownload(SerialPort&, FrameBuffer, LinkSession& session, int,
                                       const std::string& label) {
    std::fprintf(stderr,
                 "padlink: station %d: update download for %s not served (no download procedure)\n",
                 session.stationId(), label.c_str());
    return 1;
}

namespace {

// The port has gone (a pulled adapter, a device that fails): tell it once,
// then open the same name again every few seconds until it is back. True
// once it is open again, false when the stop flag ended the wait.
bool waitForLine(SerialPort& port, const PollThreadParams& params, const PollServices& services) {
    port.close();
    logEntry("warn0", "%s %s", params.portName.c_str(), kLineLostText);
    if (services.notifyFrontEnd) {
        services.notifyFrontEnd(static_cast<std::uint32_t>(params.stationId), kLineFailedNotice);
    }
    std::string lastReason;
    for (;;) {
        // The pause comes before each try, so a lost line is not reopened at once. A stop during
        // the pause ends the wait with false.
        if (!pauseUnlessStopped(services.reopenIntervalMs, services.state.stopRequested)) {
            return false;
        }
        if (port.open(params.portName, params.readTimeout, params.readInterval) == kSuccess) {
            logEntry("warn0", "%s %s", params.portName.c_str(), kLineBackText);
            return true;
        }
        // Said once a reason, not once a try: a port away for hours must not fill the log.
        if (port.openError() != lastReason) {
            lastReason = port.openError();
            logEntry("warn0", "%s %s", params.portName.c_str(), lastReason.c_str());
        }
    }
}

}  // namespace

int runPollThread(std::unique_ptr<PollThreadParams> params, const PollServices& services) {
    // Without a host there is nowhere to show an error, so this check comes before every other.
    if (services.host == nullptr) {
        return kThreadSetupFailed;  // nobody to tell
    }
    PollHost& host = *services.host;
    // params may be null. The station index selects the table row and the flags, so it must be
    // below kMaxStations.
    const bool stationInRange = params && params->stationIndex >= 0 &&
                                static_cast<std::size_t>(params->stationIndex) < kMaxStations;
    if (!stationInRange || services.requests == nullptr || services.downloads == nullptr) {
        host.showMessage("returnvalue error");
        return kThreadSetupFailed;
    }
    const LinkState& state = services.state;
    const auto station = static_cast<std::size_t>(params->stationIndex);
    // The count is a byte; the row holds 50, and nothing past the row is ever read.
    const int count = std::clamp(params->handheldCount, 0, static_cast<int>(kMaxHandhelds));

    PollFrame poll{};
    // Sized for the largest frame. An answer to a request is built in this same buffer and written
    // from it.
    std::array<std::uint8_t, kMaxFrameSize> reply{};
    std::uint32_t replyLength = 0;
    // Kept across passes: the mark of the last entry polled in download mode. A manual download
    // needs it to be nonzero.
    std::uint8_t downloadMark = 0;

    SerialPort port;
    // Constructing the session also stores this station id in lastSessionId.
    LinkSession session(params->folder, params->stationId);
    if (services.traffic) {
        port.setTrafficSink(services.traffic);
    }
    if (services.afterPurge) {
        port.setAfterPurge(services.afterPurge);
    }
    // On failure the port's reason is logged, the host is told, and the port's own code is
    // returned.
    if (const int rc = port.open(params->portName, params->readTimeout, params->readInterval);
        rc != kSuccess) {
        logEntry("warn0", "%s %s", params->portName.c_str(), port.openError().c_str());
        host.showMessage(params->portName + std::string(kOpenFailedSuffix));
        return rc;
    }

    // Read anew at each use, since the flags are atomics that may change while the loop runs.
    auto displayed = [&] {
        return isSet(state.stationSelected, station) && isSet(state.stationDisplay, station);
    };
    // i is the next entry to poll; skippedInARow counts unmarked entries passed over since the
    // last poll.
    int i = 0;
    int skippedInARow = 0;
    for (;;) {
        // Only the value 1 stops the thread, and it is checked once per pass before polling.
        if (state.stopRequested.load() == 1) {
            port.close();
            return kPollStopped;
        }
        // With no handhelds, the message repeats on every pass while entry 0 keeps being polled.
        if (count == 0) {
            host.showMessage(kNoHandhelds);
        }
        // With count 3 the entries go 0, 1, 2, then back to 0.
        if (i == count) {
            i = 0;
        } else if (i > count) {
            host.showMessage(kIndexBeyondCount);
            port.close();
            return kPollIndexBeyondCount;
        }
        const HandheldEntry& entry = state.table.rows[station][static_cast<std::size_t>(i)];
        PollKind kind = PollKind::normal;
        // In download mode on a selected station, only entries carrying kDownloadMark are polled,
        // and they are polled with the download kind.
        if (isSet(state.stationSelected, station) && state.downloadMode.load() != 0) {
            const std::uint8_t mark = entry.mark.load();
            if (mark != kDownloadMark) {
                ++i;
                // A whole pass without a marked entry would otherwise spin the
                // processor until the download ends.
                if (++skippedInARow >= std::max(count, 1)) {
                    // With count 3 and no marked entry, every third skip pauses for one poll
                    // interval.
                    skippedInARow = 0;
                    pauseUnlessStopped(params->pollInterval, state.stopRequested);
                }
                continue;
            }
            kind = PollKind::download;
            downloadMark = mark;
        }
        skippedInARow = 0;
        poll = pollFrame(entry.addressLow, entry.addressMiddle, entry.addressHigh, kind);
        // With no handhelds the empty entry 0 is polled again and again, between
        // the messages; only a skipped entry can carry the index past the count.
        if (count > 0) {
            ++i;
        }

        port.write(poll);  // a failed write is not acted on: the read follows as usual
        if (displayed()) {
            host.postDisplayLine("TX:" + hexBytes(poll) + "\r\n");
        }

        // Zeroed before each read, so after a failed read the display shows only bytes this read
        // left. An all-zero header then shows as "RX:".
        reply.fill(0);
        replyLength = 0;
        const int rc = port.readReply(reply, replyLength);
        if (displayed()) {
            std::string line;
            if (rc == kSuccess) {
                line = hexBytes(std::span(reply.data(), replyLength));
            } else {
                // A failed read shows the first 12 bytes, whatever replyLength says.
                const auto head = std::span<const std::uint8_t>(reply.data(), kHeaderSize);
                line = std::all_of(head.begin(), head.end(), [](auto b) { return b == 0; })
                           ? std::string("RX:")
                           : hexBytes(head);
            }
            host.postDisplayLine(line + "\r\n");
        }

        // Only a successful read of at least a header is acted on, and byte 7 chooses the path.
        if (rc == kSuccess && replyLength >= kHeaderSize) {
            const std::uint8_t command = reply[7];
            if (command == kManualDownloadCommand) {
                // A manual download needs download mode, a selected station and a marked entry
                // polled at least once; otherwise the request is ignored.
                if (state.downloadMode.load() != 0 && isSet(state.stationSelected, station) &&
                    downloadMark != 0) {
                    // The label comes from the low address byte at reply byte 2. It is empty when
                    // no entry within count matches.
                    const std::string label =
                        handheldLabel(state.table, reply[2], count, params->stationIndex);
                    services.downloads->manualDownload(port, reply, session, params->stationIndex,
                                                       label);
                }
            } else if (command == kUpdateDownloadCommand) {
                // An update download is served in any mode.
                const std::string label =
                    handheldLabel(state.table, reply[2], count, params->stationIndex);
                services.downloads->versionDownload(port, reply, session, params->stationIndex,
                                                    label);
            } else {
                // Any other command is a request, and its answer starts from a cleared data area.
                session.clearDataArea();
                // The returned length is clamped to the buffer. An answer is written only when it
                // holds at least a 12-byte header.
                const std::size_t n =
                    std::min(services.requests->dispatchRequest(reply, session), reply.size());
                if (n > 11) {
                    const auto answer = std::span<const std::uint8_t>(reply.data(), n);
                    port.write(answer);
                    if (displayed()) {
                        host.postDisplayLine(hexBytes(answer) + "\r\n");
                    }
                }
                // After a request the next poll waits an extra interval, and the answer is wiped
                // from the buffer.
                pauseUnlessStopped(params->pollInterval, state.stopRequested);
                reply.fill(0);
            }
        }
        // A silent handheld and a port that has gone look alike to the
        // reads; the port tells them apart.
        if (port.lineLost() && !waitForLine(port, *params, services)) {
            // The stop flag ended the wait for the line.
            port.close();
            return kPollStopped;
        }
        // One poll interval passes between polls. A stop request cuts it short and is then seen at
        // the top of the loop.
        pauseUnlessStopped(params->pollInterval, state.stopRequested);
    }
}

}  // namespace padlink
