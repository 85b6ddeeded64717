// List frames, the version file and the short frames.
#include "download/list_frames.h"

#include "config/text_file.h"
#include "download/download_texts.h"
#include "link/frame.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace padlink {
namespace {

// Looked up in the folder without regard to case.
constexpr std::string_view kVersionFileName = "数据库版本.txt";
// Every list row, in a request, the version file or an answer, is seven bytes with the table
// number first.
constexpr std::size_t kRowBytes = 7;

// Only bytes 0, 3 and 4 of the header are set; the rest of the header, such as the address in byte
// 2, is kept from the frame already in the buffer. Everything after the header is zeroed.
void startListFrame(DownloadBuffer buffer) {
    std::fill(buffer.begin() + kHeaderSize, buffer.end(), 0);
    buffer[0] = 1;
    buffer[3] = kDataType;
    buffer[4] = 1;
}

// Keeps the low eight bits: 300 gives 44, 2025 gives 233.
std::uint8_t lowByte(int value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace

// localtime_r fills tm with years since 1900 and months from 0; both are shifted back, so a
// tm_year of 125 becomes 2025.
LocalTime currentLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

// A missing file gives all-zero rows. Lines past the last row are ignored, values missing from a
// line stay 0, and text strtol cannot read counts as 0. Example: "2,9" gives {2,9,0,0,0,0,0}.
VersionRows readVersionFile(const std::filesystem::path& folder) {
    VersionRows rows{};
    const auto lines = readTextLines(findIgnoringCase(folder, kVersionFileName));
    if (!lines) {
        return rows;
    }
    for (std::size_t r = 0; r < rows.size() && r < lines->size(); ++r) {
        const std::string& line = (*lines)[r];
        std::size_t at = 0;
        for (std::size_t v = 0; v < kRowBytes && at <= line.size(); ++v) {
            // find returns npos after the last comma; clamping makes the last value run to the
            // line's end, and the next start then passes the end and ends the row.
            const std::size_t comma = std::min(line.find(',', at), line.size());
            const std::string value = line.substr(at, comma - at);
            rows[r][v] = lowByte(static_cast<int>(std::strtol(value.c_str(), nullptr, 10)));
            at = comma + 1;
        }
    }
    return rows;
}

// A length of 0 means nothing to send: nothing chosen, no slot set, or a missing file. Slots are
// walked in slot order, so rows come out in table number order.
TableListBuild buildTableList(DownloadBuffer buffer, LinkSession& session,
                              const std::filesystem::path& folder, ManualChoice choice,
                              const LocalTime& now) {
    TableListBuild build;
    startListFrame(buffer);
    if (choice.count.load() <= 0) {
        return build;
    }
    // Only the low four bits of the year are sent: 2024 gives 8.
    const std::array<std::uint8_t, 6> stamp{lowByte(now.year & 0x0F), lowByte(now.month),
                                            lowByte(now.day),         lowByte(now.hour),
                                            lowByte(now.minute),      lowByte(now.second)};
    std::size_t rows = 0;
    for (auto& slot : choice.tables) {
        const std::uint8_t table = slot.load();
        if (table == 0) {
            continue;
        }
        LoadResult load = loadTable(session, table, folder, choice);
        // The first missing file ends the list with one notice and a length of 0, even if tables
        // before it were already loaded.
        if (load.code == kTableMissing) {
            build.notices.push_back({std::move(load.message), {}});
            return build;
        }
        // Rows sit back to back after the header: the second table's row starts at 12 + 7 = 19.
        std::uint8_t* row = buffer.data() + kHeaderSize + rows * kRowBytes;
        row[0] = table;
        std::copy(stamp.begin(), stamp.end(), row + 1);
        ++rows;
    }
    if (rows == 0) {
        return build;
    }
    build.length = kHeaderSize + rows * kRowBytes;
    sealFrame(buffer, build.length);
    return build;
}

// The request's rows are read from this same buffer, so the comparison must finish before
// startListFrame clears them.
UpdateListBuild buildUpdateList(DownloadBuffer buffer, LinkSession& session,
                                const std::filesystem::path& folder, ManualChoice choice) {
    UpdateListBuild build;
    const VersionRows versions = readVersionFile(folder);
    // Bytes 5-6 hold the request length, high byte first. A request of 26 bytes carries (26 - 12)
    // / 7 = 2 rows.
    const std::size_t requestLength = (std::size_t{buffer[5]} << 8) | buffer[6];
    const std::size_t requestRows =
        requestLength > kHeaderSize ? (requestLength - kHeaderSize) / kRowBytes : 0;

    // The version file has 11 rows, so later request rows have nothing to be
    // compared with and are passed over.
    std::vector<VersionRow> listed;
    for (std::size_t j = 0; j < requestRows && j < kVersionRows; ++j) {
        const std::uint8_t* asked = buffer.data() + kHeaderSize + j * kRowBytes;
        const VersionRow& held = versions[j];
        // Row j of the request is compared only with version row j. A table number of 0xFF matches
        // any row; the whole seven bytes must then be equal for the row to be left out.
        const bool sameTable = asked[0] == held[0] || asked[0] == 0xFF;
        if (sameTable && !std::equal(held.begin(), held.end(), asked)) {
            listed.push_back(held);
        }
    }

    startListFrame(buffer);
    build.differing = static_cast<int>(listed.size());
    if (listed.empty()) {
        return build;
    }
    std::size_t written = 0;
    for (const VersionRow& row : listed) {
        // Rows of table 0 count in differing but are not written. The length below still covers
        // them, so their room stays zeroed at the end.
        if (row[0] == 0) {
            continue;
        }
        std::copy(row.begin(), row.end(), buffer.begin() + kHeaderSize + written * kRowBytes);
        ++written;
        // Tables above kTableCount are written, but not counted or loaded.
        if (row[0] > kTableCount) {
            continue;
        }
        ++build.tablesToSend;
        // Two rows may name one table; loading it twice would double its records.
        if (session.recordCount(row[0]) > 0) {
            continue;
        }
        LoadResult load = loadTable(session, row[0], folder, choice);
        // A missing file gives two notices and clears both counts, leaving the length at 0.
        if (load.code == kTableMissing) {
            build.notices.push_back({std::move(load.message), {}});
            std::string text(gbk::kReadFileErrorPrefix);
            text += tableFile(row[0])->fileNameGbk;
            text += gbk::kReadFileErrorSuffix;
            build.notices.push_back({std::move(text), std::string(gbk::kReadFileErrorCaption)});
            build.differing = 0;
            build.tablesToSend = 0;
            return build;
        }
    }
    build.length = kHeaderSize + listed.size() * kRowBytes;
    sealFrame(buffer, build.length);
    return build;
}

// Rewrites only bytes 0, 3 and 4 of the request already in the buffer, so its address and other
// header bytes are kept. The frame is header-only and is not sealed here.
std::size_t noUpdateFrame(DownloadBuffer buffer) {
    buffer[0] = 0;
    buffer[3] = kDataType;
    buffer[4] = 1;
    return kHeaderSize;
}

std::size_t endOfTableFrame(DownloadBuffer buffer, std::uint8_t table) {
    // Read before the copy overwrites byte 2. The length byte 0x0C appears at both byte 6 and byte
    // 11, with the table at byte 7.
    const std::uint8_t address = buffer[2];
    const std::array<std::uint8_t, kHeaderSize> frame{
        1, 0, address, kEndOfTableType, 1, 0, 0x0C, table, 0, 0, 0, 0x0C};
    std::copy(frame.begin(), frame.end(), buffer.begin());
    return kHeaderSize;
}

}  // namespace padlink
