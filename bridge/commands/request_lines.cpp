// Request records and request lines.
#include "commands/request_lines.h"

#include <charconv>

namespace padlink {

namespace {

// A digit string ends at this byte or after ten bytes, whichever comes first.
constexpr std::uint8_t kDigitStringEnd = 0xAA;
constexpr std::size_t kDigitStringSize = 10;

// Little-endian: the bytes 0xD2, 0x04 give 1234.
std::uint16_t u16At(RequestFrame frame, std::size_t at) {
    return static_cast<std::uint16_t>(frame[at] | (frame[at + 1] << 8));
}

// The same bytes read as signed: 0xFF, 0xFF gives -1.
std::int16_t s16At(RequestFrame frame, std::size_t at) {
    return static_cast<std::int16_t>(u16At(frame, at));
}

std::uint32_t u32At(RequestFrame frame, std::size_t at) {
    return static_cast<std::uint32_t>(frame[at]) |
           (static_cast<std::uint32_t>(frame[at + 1]) << 8) |
           (static_cast<std::uint32_t>(frame[at + 2]) << 16) |
           (static_cast<std::uint32_t>(frame[at + 3]) << 24);
}

// Fields 1-16, shared by both item layouts. Field 9 comes in already adjusted.
void appendItemFields(std::string& line, RequestFrame frame, std::size_t at, int field9) {
    // Fields 1 to 4 are signed 16-bit values at offsets 0 to 6.
    for (std::size_t offset = 0; offset < 8; offset += 2) {
        appendInteger(line, s16At(frame, at + offset));
        line += ',';
    }
    // Field 5 is in tenths: 25 prints as "2.5".
    appendTenths(line, s16At(frame, at + 8));
    line += ',';
    appendInteger(line, frame[at + 10]);
    line += ',';
    appendInteger(line, frame[at + 11]);
    line += ',';
    // Field 8 is a signed byte: 0xFF prints as -1.
    appendInteger(line, static_cast<std::int8_t>(frame[at + 12]));
    line += ',';
    appendInteger(line, field9);
    // Fields 10 to 16 are seven signed words at offsets 14 to 26. Byte 13 is field 9, which is
    // passed in.
    for (std::size_t offset = 14; offset < 28; offset += 2) {
        line += ',';
        appendInteger(line, s16At(frame, at + offset));
    }
}

void appendShortItems(std::string& line, RequestFrame frame, bool raised) {
    const std::size_t count = recordCount(frame, kShortItemRecordSize);
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t at = kHeaderSize + r * kShortItemRecordSize;
        int field9 = frame[at + 13];
        if (raised) {
            // Wraps within a byte: 200 becomes 44.
            field9 = (field9 + 100) % 256;
        }
        appendItemFields(line, frame, at, field9);
        line += '\n';
    }
}

void appendItems(std::string& line, RequestFrame frame, int orderVersion) {
    // Only whole records after the 12-byte header count; a partial tail is ignored.
    const std::size_t count = recordCount(frame, kItemRecordSize);
    for (std::size_t r = 0; r < count; ++r) {
        const std::size_t at = kHeaderSize + r * kItemRecordSize;
        int field9 = frame[at + 13];
        // Only the value 3 changes, and only while the order version is non-zero.
        if (field9 == 3 && orderVersion != 0) {
            field9 = 5;
        }
        appendItemFields(line, frame, at, field9);
        line += ',';
        // Fields 17 and 18: a 32-bit hundredths amount at offset 28 and a byte at offset 32.
        appendHundredths(line, u32At(frame, at + 28));
        line += ',';
        appendInteger(line, frame[at + 32]);
        line += '\n';
    }
}

void appendThreeNumbers(std::string& line, RequestFrame frame, const Command& command) {
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = kHeaderSize + 2 * i;
        if (i > 0) {
            line += ',';
        }
        // The three 16-bit slots at bytes 12, 14 and 16 are read as the command table says;
        // byteOnly takes the low byte alone.
        switch (command.numbers[i]) {
            case NumberField::signed16:
                appendInteger(line, s16At(frame, at));
                break;
            case NumberField::unsigned16:
                appendInteger(line, u16At(frame, at));
                break;
            case NumberField::byteOnly:
                appendInteger(line, frame[at]);
                break;
        }
    }
}

void appendDigitString(std::string& line, RequestFrame frame, std::size_t at) {
    // Each byte is printed in decimal with no separator: 1, 2, 0xAA gives "12".
    for (std::size_t i = 0; i < kDigitStringSize && frame[at + i] != kDigitStringEnd; ++i) {
        appendInteger(line, frame[at + i]);
    }
}

}  // namespace

void appendInteger(std::string& line, long long value) {
    // 24 characters hold any long long with its sign, so to_chars cannot run out of room.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    line.append(digits, result.ptr);
}

void appendTenths(std::string& line, std::int16_t tenths) {
    char digits[32];
    // One decimal place: -15 prints as "-1.5".
    const auto result =
        std::to_chars(digits, digits + sizeof digits, tenths * 0.1, std::chars_format::fixed, 1);
    line.append(digits, result.ptr);
}

void appendHundredths(std::string& line, std::uint32_t hundredths) {
    // The factor is the single-precision 0.01 and the product is taken in
    // double precision: exact to the cent up to 223,696.21, one cent low
    // above, as the front end has always seen it. A product held in single
    // precision would lose a cent from 65,536.06 on.
    const double amount = static_cast<double>(hundredths) * static_cast<double>(0.01f);
    char digits[64];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, amount, std::chars_format::fixed, 2);
    line.append(digits, result.ptr);
}

std::size_t requestLength(RequestFrame frame) {
    // Bytes 5 and 6 hold the length, high byte first (0x00, 0x19 is 25). The value is clamped to
    // the buffer so record reads stay inside it.
    const std::size_t claimed = static_cast<std::size_t>((frame[5] << 8) | frame[6]);
    return claimed < frame.size() ? claimed : frame.size();
}

std::size_t recordCount(RequestFrame frame, std::size_t recordSize) {
    const std::size_t length = requestLength(frame);
    // A length of 12 or less gives no records.
    return length > kHeaderSize ? (length - kHeaderSize) / recordSize : 0;
}

RequestLine buildRequestLine(RequestFrame frame, const Command& command, int orderVersion) {
    RequestLine request;
    std::string& line = request.text;
    // The length field is compared unclamped. A mismatch returns an empty text with a status the
    // caller acts on.
    const auto claimedLength = static_cast<std::uint16_t>((frame[5] << 8) | frame[6]);
    if (command.record == RequestRecord::checkOut && claimedLength != kCheckOutFrameLength) {
        request.status = RequestStatus::checkOutLength;
        return request;
    }
    if (command.record == RequestRecord::startNow && claimedLength != kStartNowFrameLength) {
        request.status = RequestStatus::startNowLength;
        return request;
    }
    line.reserve(64);
    // For none and empty, the line is the prefix alone.
    line += command.prefix;
    switch (command.record) {
        case RequestRecord::none:
        case RequestRecord::empty:
            break;
        case RequestRecord::shortItems:
            appendShortItems(line, frame, false);
            break;
        case RequestRecord::shortItemsRaised:
            appendShortItems(line, frame, true);
            break;
        case RequestRecord::items:
            appendItems(line, frame, orderVersion);
            break;
        case RequestRecord::threeNumbers:
            appendThreeNumbers(line, frame, command);
            break;
        case RequestRecord::checkOut:
            // Check-out: a word at 12, hundredths at 14 to 17 and a signed word at 18.
            appendInteger(line, u16At(frame, 12));
            line += ',';
            appendHundredths(line, u32At(frame, 14));
            line += ',';
            appendInteger(line, s16At(frame, 18));
            break;
        case RequestRecord::startNow:
            appendInteger(line, s16At(frame, 12));
            line += ',';
            appendInteger(line, u16At(frame, 14));
            line += ',';
            appendInteger(line, s16At(frame, 16));
            break;
        // The digit string starts after the signed word; the second one in loginTwoStrings starts
        // ten bytes later, at 24.
        case RequestRecord::loginOneString:
            appendInteger(line, s16At(frame, 12));
            line += ',';
            appendDigitString(line, frame, 14);
            break;
        case RequestRecord::loginTwoStrings:
            appendInteger(line, s16At(frame, 12));
            line += ',';
            appendDigitString(line, frame, 14);
            line += ',';
            appendDigitString(line, frame, 24);
            break;
        case RequestRecord::radioTest:
            // 25 bytes (12 to 36), each printed in decimal with no separators.
            for (std::size_t at = 12; at <= 36; ++at) {
                appendInteger(line, frame[at]);
            }
            break;
    }
    return request;
}

}  // namespace padlink
