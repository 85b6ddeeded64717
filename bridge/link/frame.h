// The bytes on a base station's serial line: the 7-byte poll, the 12-byte
// link-frame header with its big-endian fields, the payload checksum and the
// rules that decide whether a reply to a poll is handed on. Everything here
// is a pure function of its arguments; nothing touches a port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace padlink {

inline constexpr std::size_t kPollFrameSize = 7;
inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kMaxFrameSize = 4096;

// Command byte of a reply that carries the radio test record; such replies
// carry no checksum the bridge can rely on.
inline constexpr std::uint8_t kRadioTestCommand = 0x38;
// Byte 3 of a link frame, its type, as the bridge, the handhelds and the
// simulators all read it. A handheld's "ready for the next packet" means
// nothing as a reply to a poll and is dropped.
inline constexpr std::uint8_t kReadyType = 4;
inline constexpr std::uint8_t kEndOfTableType = 6;
inline constexpr std::uint8_t kAcknowledgeType = 7;
// From the bridge: an answer, a download's list or a table packet.
inline constexpr std::uint8_t kDataType = 8;
inline constexpr std::uint8_t kSendCurrentType = 9;
// Byte 7 of a handheld's request that opens a download.
inline constexpr std::uint8_t kManualDownloadCommand = 0x81;
inline constexpr std::uint8_t kUpdateDownloadCommand = 0x82;

// "0a 1b ff ": bytes as the traffic log and the port's display lines show them.
std::string hexBytes(std::span<const std::uint8_t> bytes);

// CRC-16/XMODEM (poly 0x1021, init 0, no reflection, no final XOR).
std::uint16_t frameCrc(std::span<const std::uint8_t> payload);

enum class PollKind : std::uint8_t {
    normal = 0x0A,
    download = 0x0C,
};

using PollFrame = std::array<std::uint8_t, kPollFrameSize>;

// Address bytes as kept in the handheld table; the frame sends low byte first.
PollFrame pollFrame(std::uint8_t addressLow, std::uint8_t addressMiddle, std::uint8_t addressHigh,
                    PollKind kind);

struct LinkHeader {
    std::uint8_t code = 0;
    std::uint8_t index = 0;
    std::uint8_t address = 0;
    std::uint8_t type = 0;
    std::uint8_t aux = 0;
    std::uint16_t length = 0;
    std::uint8_t command = 0;
    std::uint16_t crc = 0;
    std::uint16_t length2 = 0;

    friend bool operator==(const LinkHeader&, const LinkHeader&) = default;
};

// Both need at least kHeaderSize bytes; they return false (and leave their
// output alone) when given fewer.
bool readHeader(std::span<const std::uint8_t> frame, LinkHeader& header);
bool writeHeader(std::span<std::uint8_t> frame, const LinkHeader& header);

// Stamps the length fields and the payload checksum of a frame whose first
// `length` bytes are built. Fails without touching the frame when the length
// is below the header, above kMaxFrameSize or beyond the buffer.
bool sealFrame(std::span<std::uint8_t> frame, std::size_t length);

enum class ReplyVerdict {
    deliver,  // hand the reply on
    drop,     // a valid read that carries nothing for the caller
    reject,   // failed the checks; its bytes are discarded
};

// The acceptance rules for a reply to a poll, in their fixed order.
ReplyVerdict checkReply(std::span<const std::uint8_t> received);

}  // namespace padlink
