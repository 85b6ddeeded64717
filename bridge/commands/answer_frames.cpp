// Answer builders.
#include "commands/answer_frames.h"

#include "commands/answer_text.h"
#include "link/frame.h"

namespace padlink {

namespace {

// Status answer size: 12 header bytes, three 16-bit values at bytes 12-17, four single bytes at
// 18-21 and three more at 22-24.
constexpr std::size_t kTableStatusLength = 25;
// 28 is the status head through byte 23 plus a four-byte amount at 24-27; each returned item after
// it takes 33 bytes.
constexpr std::size_t kWithItemsHeadLength = 28;
// 45 is bytes 12-33 kept from the request, single bytes at 34-42, then the high-first list-A count
// at 43-44.
constexpr std::size_t kLoginHeadLength = 45;
// The 12 header bytes followed by seven single-byte fields at bytes 12-18.
constexpr std::size_t kSevenByteLength = 19;
// The echo rewrites bytes 4 through 28, so its frame is 29 bytes long.
constexpr std::size_t kRadioTestEchoLength = 29;
constexpr std::uint8_t kRadioTestByte = 0x5A;

// Index::zero clears byte 1 of the answer and Index::keep leaves the request's byte there;
// Aux::one sets byte 4 to 1, while Aux::keep, used only by the login answer, leaves the request's
// byte 4 in place.
enum class Index { keep, zero };
enum class Aux { one, keep };

// Keeps only the low byte, so -1 becomes 255 and 300 becomes 44.
void put8(AnswerBuffer frame, std::size_t at, std::int64_t value) {
    frame[at] = static_cast<std::uint8_t>(value);
}

// Low byte first, truncated to 16 bits: 70000 is 0x11170 and goes out as 0x70 0x11, and -1 goes
// out as 0xFF 0xFF.
void put16(AnswerBuffer frame, std::size_t at, std::int64_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    frame[at] = static_cast<std::uint8_t>(v & 0xFF);
    frame[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// The first seven fields of a table status, the same in both status answers.
void putStatusHead(AnswerBuffer frame, const std::int64_t* f) {
    put16(frame, 12, f[0]);
    put16(frame, 14, f[1]);
    put16(frame, 16, f[2]);
    // Fields 3-6 go to bytes 18-21 (15 + k), right after the three 16-bit values that end at byte
    // 17; fields 1 to 7 give 01 00 02 00 03 00 04 05 06 07.
    for (std::size_t k = 3; k < 7; ++k) {
        put8(frame, 15 + k, f[k]);
    }
}

// High byte first, unlike put16: 300 goes out as 0x01 0x2C. Used for the counts at byte 12 and
// byte 43.
void put16HighFirst(AnswerBuffer frame, std::size_t at, std::int64_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    frame[at] = static_cast<std::uint8_t>(v >> 8);
    frame[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// Amounts travel as their low 24 bits and a zero byte.
void putAmount(AnswerBuffer frame, std::size_t at, std::int64_t hundredths) {
    // The cast keeps two's complement, so -1 gives FF FF FF 00, and 16777217 (0x1000001) loses its
    // top bit and gives 01 00 00 00.
    const auto v = static_cast<std::uint32_t>(hundredths) & 0xFFFFFFu;
    frame[at] = static_cast<std::uint8_t>(v & 0xFF);
    frame[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    frame[at + 2] = static_cast<std::uint8_t>(v >> 16);
    frame[at + 3] = 0;
}

// Bytes 2 and 7 (address and command) stay as the handheld sent them.
std::size_t finish(AnswerBuffer frame, std::int64_t code, Index index, Aux aux,
                   std::size_t length) {
    // Only the code's low byte is sent; bytes 2 and 7 are never touched here, so the answer reuses
    // the request's address and command.
    put8(frame, 0, code);
    if (index == Index::zero) {
        frame[1] = 0;
    }
    // Every answer built through finish carries kDataType at byte 3, and the tests require 8
    // there.
    frame[3] = kDataType;
    if (aux == Aux::one) {
        frame[4] = 1;
    }
    // Sealing runs last, once every byte up to length is in place; the tests accept each finished
    // frame through checkReply.
    sealFrame(frame, length);
    return length;
}

std::size_t countFollowsCodeAnswer(AnswerBuffer frame, std::int64_t number) {
    // The count goes high byte first right after the header: 300 gives 01 2C in a 14-byte frame
    // with byte 1 cleared.
    put16HighFirst(frame, kHeaderSize, number);
    return finish(frame, kCountFollowsCode, Index::zero, Aux::one, kHeaderSize + 2);
}

std::size_t emptyList(AnswerBuffer frame, std::int64_t code, Index index) {
    // Header only, 12 bytes, for a count the caller refused.
    return finish(frame, code, index, Aux::one, kHeaderSize);
}

// Counts of a list announced by the front end, fitted to the room left.
std::size_t fitted(std::int64_t announced, std::size_t room, std::size_t entryBytes) {
    // The announced count is first cut to 16 bits, so -1 becomes 65535, then capped by how many
    // entries fit: 3000 two-byte entries in room kMaxFrameSize - 14 come back as 2041.
    const auto count = static_cast<std::uint16_t>(announced);
    const std::size_t fit = room / entryBytes;
    return count < fit ? count : fit;
}

// List A (16-bit values on one line) and list B (one "a,b" line per entry)
// from `at`; returns the end of what was written. `lines` stands after line 1.
std::size_t putTwoLists(AnswerBuffer frame, std::size_t at, LineReader& lines, std::size_t na,
                        std::size_t nb, bool readLists) {
    if (!readLists) {
        // Nothing follows line 1: the lists are announced but hold zeros.
        for (std::size_t i = 0; i < 2 * na + 3 * nb; ++i) {
            frame[at + i] = 0;
        }
        // The end offset is the same as if the lists had been read, so the announced sizes still
        // decide the frame length: "0,1,1" gives 14 + 2 + 3 = 19 bytes.
        return at + 2 * na + 3 * nb;
    }
    if (na > 0) {
        FieldReader values(lines.next());
        for (std::size_t i = 0; i < na; ++i, at += 2) {
            put16(frame, at, values.number());
        }
    }
    // Each B entry is one line, with its first field as a 16-bit value and its second as one byte;
    // lines past the end read as empty, so they give zero entries, not a shorter frame.
    for (std::size_t i = 0; i < nb; ++i, at += 3) {
        FieldReader entry(lines.next());
        put16(frame, at, entry.number());
        put8(frame, at + 2, entry.number());
    }
    return at;
}

}  // namespace

// readInteger stops at the first non-digit, so "0|other text" yields code 0 and the rest is
// ignored; the index byte is kept.
std::size_t buildPlainAnswer(AnswerBuffer frame, std::string_view answer) {
    return finish(frame, readInteger(answer), Index::keep, Aux::one, kHeaderSize);
}

std::size_t buildValueListAnswer(AnswerBuffer frame, std::string_view answer) {
    LineReader lines(answer);
    const std::int64_t code = readInteger(lines.next());
    // Compared as the byte actually sent; code 1 means no values even when a list follows, so
    // "1|5,6" gives a 12-byte frame.
    if (static_cast<std::uint8_t>(code) == 1) {
        return finish(frame, code, Index::keep, Aux::one, kHeaderSize);
    }
    std::size_t count = 0;
    const std::size_t bar = answer.find('|');
    if (bar != std::string_view::npos) {
        // The rest of the text, later lines included, is one list of numbers.
        FieldReader values(answer.substr(bar + 1));
        // At most kMaxListValues values are taken and the rest are dropped: "0|1,2,3" gives 01 00
        // 02 00 03 00.
        for (; count < kMaxListValues && !values.atEnd(); ++count) {
            put16(frame, kHeaderSize + 2 * count, values.number());
        }
    } else if (!answer.empty()) {
        put16(frame, kHeaderSize, 0);
        count = 1;
    }
    return finish(frame, code, Index::keep, Aux::one, kHeaderSize + 2 * count);
}

std::size_t buildTableStatusAnswer(AnswerBuffer frame, std::string_view answer) {
    LineReader lines(answer);
    const std::int64_t code = readInteger(lines.next());
    FieldReader fields(lines.next());
    // The low byte is compared because that is what finish writes, so a code of 263 would also
    // take this path.
    if (static_cast<std::uint8_t>(code) == kCountFollowsCode) {
        return countFollowsCodeAnswer(frame, fields.number());
    }
    std::int64_t f[10];
    for (auto& value : f) {
        value = fields.number();
    }
    putStatusHead(frame, f);
    // Fields 8, 9 and 10 go out in reverse order: 8 9 10 become 0A 09 08 at bytes 22-24.
    put8(frame, 22, f[9]);
    put8(frame, 23, f[8]);
    put8(frame, 24, f[7]);
    return finish(frame, code, Index::zero, Aux::one, kTableStatusLength);
}

std::size_t buildTableStatusWithItemsAnswer(AnswerBuffer frame, std::string_view answer) {
    LineReader lines(answer);
    const std::int64_t code = readInteger(lines.next());
    FieldReader head(lines.next());
    if (static_cast<std::uint8_t>(code) == kCountFollowsCode) {
        return countFollowsCodeAnswer(frame, head.number());
    }
    // Nine whole-number fields, then a tenth scaled by 100 as the amount at bytes 24-27.
    std::int64_t f[9];
    for (auto& value : f) {
        value = head.number();
    }
    putStatusHead(frame, f);
    // Fields 8 and 9 swap places at bytes 22 and 23; 12.34 as field 10 gives D2 04 00 00.
    put8(frame, 22, f[8]);
    put8(frame, 23, f[7]);
    putAmount(frame, 24, head.scaled(100));

    // Every remaining line is one item of 18 fields laid out in 33 bytes after the 28-byte head;
    // lines past kMaxReturnedItems items are ignored.
    std::size_t count = 0;
    while (lines.more() && count < kMaxReturnedItems) {
        FieldReader item(lines.next());
        const std::size_t at = kWithItemsHeadLength + count * 33;
        put16(frame, at, item.number());
        item.next();  // fields 2 and 3 are replaced by the table's own
        item.next();
        // These copy bytes 12-15, the table's first two 16-bit values written by putStatusHead, so
        // the head must be filled before the items; 258 and 772 give 02 01 04 03.
        frame[at + 2] = frame[12];
        frame[at + 3] = frame[13];
        frame[at + 4] = frame[14];
        frame[at + 5] = frame[15];
        put16(frame, at + 6, item.number());
        // Field 5 in tenths: 1.5 gives 15.
        put16(frame, at + 8, item.scaled(10));
        for (std::size_t b = 10; b < 14; ++b) {
            put8(frame, at + b, item.number());
        }
        // Bytes 14-27 of the item hold fields 10-16 as seven 16-bit values.
        for (std::size_t w = 14; w < 28; w += 2) {
            put16(frame, at + w, item.number());
        }
        // Field 17 in hundredths through the 24-bit amount, then field 18 as the item's last byte
        // at offset 32.
        putAmount(frame, at + 28, item.scaled(100));
        put8(frame, at + 32, item.number());
        ++count;
    }
    return finish(frame, code, Index::zero, Aux::one, kWithItemsHeadLength + 33 * count);
}

std::size_t buildTwoListsAnswer(AnswerBuffer frame, std::string_view answer) {
    LineReader lines(answer);
    FieldReader first(lines.next());
    const std::int64_t code = first.number();
    const std::int64_t announcedA = first.number();
    const std::int64_t announcedB = first.number();
    // The head ends after the two-byte list-A count at bytes 12-13.
    constexpr std::size_t kHead = kHeaderSize + 2;
    const std::size_t na = fitted(announcedA, kMaxFrameSize - kHead, 2);
    // List B is fitted into what list A leaves, so A is served first: 3000 and 3000 give 2041 A
    // entries and no room for B.
    const std::size_t nb = fitted(announcedB, kMaxFrameSize - kHead - 2 * na, 3);
    // Only list A's count is written; list B's count is not put into the frame.
    put16HighFirst(frame, 12, static_cast<std::int64_t>(na));
    const bool readLists = lines.more();
    const std::size_t end = putTwoLists(frame, kHead, lines, na, nb, readLists);
    return finish(frame, code, Index::zero, Aux::one, end);
}

std::size_t buildEntryList3Answer(AnswerBuffer frame, std::string_view answer) {
    LineReader lines(answer);
    FieldReader first(lines.next());
    const std::int64_t code = first.number();
    const std::int64_t n = first.number();
    // Code 7 sends n back as the count without reading any entry line.
    if (static_cast<std::uint8_t>(code) == kCountFollowsCode) {
        return countFollowsCodeAnswer(frame, n);
    }
    // Counts outside 1..kMaxEntries3, 0 and negatives included, give a header-only answer; the
    // tests show 1299 accepted and 1300 refused.
    if (n < 1 || n > kMaxEntries3) {
        return emptyList(frame, code, Index::zero);
    }
    for (std::int64_t i = 0; i < n; ++i) {
        FieldReader entry(lines.next());
        const std::size_t at = kHeaderSize + 3 * static_cast<std::size_t>(i);
        put16(frame, at, entry.number());
        const std::int64_t high = entry.number();
        const std::int64_t low = entry.number();
        // Two fields packed as high and low nibble: 1 and 2 give 0x12.
        put8(frame, at + 2, static_cast<std::uint8_t>(high << 4) | static_cast<std::uint8_t>(low));
    }
    return finish(frame, code, Index::zero, Aux::one,
                  kHeaderSize + 3 * static_cast<std::size_t>(n));
}

std::size_t buildEntryList6Answer(AnswerBuffer frame, std::string_view answer) {
    LineReader lines(answer);
    FieldReader first(lines.next());
    const std::int64_t code = first.number();
    const std::int64_t n = first.number();
    // Unlike the 3-byte list, the index byte is kept and code 7 takes no special path.
    if (n < 1 || n > kMaxEntries6) {
        return emptyList(frame, code, Index::keep);
    }
    for (std::int64_t i = 0; i < n; ++i) {
        FieldReader entry(lines.next());
        const std::size_t at = kHeaderSize + 6 * static_cast<std::size_t>(i);
        put16(frame, at, entry.number());
        put16(frame, at + 2, entry.number());
        // The third field goes to byte 5 and the fourth to byte 4, so 3 and 4 give 04 03.
        put8(frame, at + 5, entry.number());
        put8(frame, at + 4, entry.number());
    }
    return finish(frame, code, Index::keep, Aux::one,
                  kHeaderSize + 6 * static_cast<std::size_t>(n));
}

std::size_t buildEntryList8Answer(AnswerBuffer frame, std::string_view answer) {
    LineReader lines(answer);
    FieldReader first(lines.next());
    const std::int64_t code = first.number();
    const std::int64_t n = first.number();
    if (n < 1 || n > kMaxEntries8) {
        return emptyList(frame, code, Index::keep);
    }
    for (std::int64_t i = 0; i < n; ++i) {
        FieldReader entry(lines.next());
        const std::size_t at = kHeaderSize + 8 * static_cast<std::size_t>(i);
        put16(frame, at, entry.number());
        put16(frame, at + 2, entry.number());
        put8(frame, at + 4, entry.number());
        // The amount in hundredths takes three bytes, without the zero fourth byte that putAmount
        // adds: 12.34 gives D2 04 00.
        const auto amount = static_cast<std::uint32_t>(entry.scaled(100));
        frame[at + 5] = static_cast<std::uint8_t>(amount & 0xFF);
        frame[at + 6] = static_cast<std::uint8_t>((amount >> 8) & 0xFF);
        frame[at + 7] = static_cast<std::uint8_t>((amount >> 16) & 0xFF);
    }
    return finish(frame, code, Index::keep, Aux::one,
                  kHeaderSize + 8 * static_cast<std::size_t>(n));
}

std::size_t buildLoginAnswer(AnswerBuffer frame, std::string_view answer) {
    LineReader lines(answer);
    FieldReader first(lines.next());
    const std::int64_t code = first.number();
    // Bytes 12-33 keep the handheld's number and digit strings.
    put8(frame, 34, first.number());
    // Byte 34 gets field 2 and byte 35 the code again, so the code appears at both byte 0 and byte
    // 35.
    put8(frame, 35, code);
    // Fields 3 to 9 fill bytes 36-42; fields 10 and 11 then announce the two lists.
    for (std::size_t at = 36; at <= 42; ++at) {
        put8(frame, at, first.number());
    }
    const std::int64_t announcedA = first.number();
    const std::int64_t announcedB = first.number();
    const std::size_t na = fitted(announcedA, kMaxFrameSize - kLoginHeadLength, 2);
    // Without list A the answer stops at the head and list B is dropped even when announced:
    // "...,0,3" gives 45 bytes.
    if (na == 0) {
        put16HighFirst(frame, 43, 0);
        return finish(frame, code, Index::keep, Aux::keep, kLoginHeadLength);
    }
    const std::size_t nb = fitted(announcedB, kMaxFrameSize - kLoginHeadLength - 2 * na, 3);
    put16HighFirst(frame, 43, static_cast<std::int64_t>(na));
    // The lists are read even with no further lines, whose entries then read as zero.
    const std::size_t end = putTwoLists(frame, kLoginHeadLength, lines, na, nb, true);
    // Aux::keep leaves byte 4 as the handheld sent it.
    return finish(frame, code, Index::keep, Aux::keep, end);
}

std::size_t buildSevenByteStatusAnswer(AnswerBuffer frame, std::string_view answer) {
    FieldReader fields(LineReader(answer).next());
    const std::int64_t code = fields.number();
    for (std::size_t at = 12; at < kSevenByteLength; ++at) {
        put8(frame, at, fields.number());
    }
    return finish(frame, code, Index::keep, Aux::one, kSevenByteLength);
}

std::size_t buildRadioTestEcho(AnswerBuffer frame) {
    // Counts how many of bytes 12-36 still hold kRadioTestByte; byte 3 gets four times that count,
    // so 25 matching bytes give 100 and 24 give 96.
    std::size_t intact = 0;
    for (std::size_t at = 12; at <= 36; ++at) {
        intact += frame[at] == kRadioTestByte ? 1 : 0;
    }
    frame[3] = static_cast<std::uint8_t>(4 * intact);
    // Bytes 4-28 are then overwritten with kRadioTestByte; finish is not called, so bytes 0-2 stay
    // as received and byte 3 keeps the count instead of kDataType.
    for (std::size_t at = 4; at < kRadioTestEchoLength; ++at) {
        frame[at] = kRadioTestByte;
    }
    return kRadioTestEchoLength;
}

std::size_t buildAnswer(AnswerKind kind, AnswerBuffer frame, std::string_view answer) {
    // Each kind maps to one builder, and only the radio echo ignores the answer text.
    switch (kind) {
        case AnswerKind::plain:
            return buildPlainAnswer(frame, answer);
        case AnswerKind::valueList:
            return buildValueListAnswer(frame, answer);
        case AnswerKind::tableStatus:
            return buildTableStatusAnswer(frame, answer);
        case AnswerKind::tableStatusWithItems:
            return buildTableStatusWithItemsAnswer(frame, answer);
        case AnswerKind::twoLists:
            return buildTwoListsAnswer(frame, answer);
        case AnswerKind::entryList3:
            return buildEntryList3Answer(frame, answer);
        case AnswerKind::entryList6:
            return buildEntryList6Answer(frame, answer);
        case AnswerKind::entryList8:
            return buildEntryList8Answer(frame, answer);
        case AnswerKind::login:
            return buildLoginAnswer(frame, answer);
        case AnswerKind::sevenByteStatus:
            return buildSevenByteStatusAnswer(frame, answer);
        case AnswerKind::radioTestEcho:
            return buildRadioTestEcho(frame);
    }
    // Reached only for a value outside AnswerKind; 0 is also the length dispatch returns when no
    // answer goes back.
    return 0;
}

}  // namespace padlink
