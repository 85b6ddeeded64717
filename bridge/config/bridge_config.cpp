// Reading the timing, station and handheld files, and turning them into the
// handheld table and the poll threads' parameters.
#include "config/bridge_config.h"

#include "config/decimal_text.h"
#include "config/gbk_texts.h"
#include "config/text_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string_view>

namespace padlink {

// Starts at 0, so item records keep field 9 = 3 until a nonzero order version is stored.
std::atomic<int> orderVersion{0};

namespace {

// File names on disk; the file system carries them as UTF-8.
constexpr std::string_view kTimingFileName = "系统时间.txt";
constexpr std::string_view kStationFileName = "基站.txt";
constexpr std::string_view kHandheldFileName = "点菜机.txt";

// Used when the timing file is missing, and for any pause or time-out that parses to zero or less.
// All three timings share it.
constexpr int kDefaultTiming = 30;

// atoi, but saturating instead of overflowing.
int parseInt(std::string_view text) {
    // Digits are collected into a long long and capped at INT_MAX + 1, not INT_MAX, so
    // "-2147483648" still reaches INT_MIN after negation. Reading stops at the first non-digit, so
    // "15ms" gives 15 and "abc" gives 0.
    bool negative = false;
    std::size_t i = skipBlanksAndSign(text, &negative);
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL + INT_MAX);
    }
    value = negative ? -value : value;
    // The clamp only changes the positive cap: "99999999999" stops at 2,147,483,648 and comes back
    // as INT_MAX.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Zero, no digits and negative values all mean the default: a negative pause
// or time-out would otherwise wrap to weeks.
int timingValue(std::string_view text) {
    // For example, "-5" parses to -5 and "" parses to 0, and both give 30.
    const int value = parseInt(text);
    return value > 0 ? value : kDefaultTiming;
}

// strtoul(text, nullptr, 16) cut to a byte.
std::uint8_t hexByte(std::string_view text) {
    bool negative = false;
    std::size_t i = skipBlanksAndSign(text, &negative);
    // A "0x" or "0X" prefix is skipped only when a hex digit follows it, so "0x" alone reads its
    // '0', stops at 'x' and gives 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hexDigitValue(text[i + 2]) >= 0) {
        i += 2;
    }
    unsigned long value = 0;
    // Reading stops at the first non-hex character, so "zz" gives 0 and so does "0g". Unsigned
    // arithmetic wraps on long texts, but the low byte, the only part kept, is still the low byte
    // of the full value.
    for (; i < text.size() && hexDigitValue(text[i]) >= 0; ++i) {
        value = value * 16 + static_cast<unsigned long>(hexDigitValue(text[i]));
    }
    // Negation modulo 2^n keeps the two's-complement low byte, so "-1" gives 0xFF.
    if (negative) {
        value = 0UL - value;
    }
    return static_cast<std::uint8_t>(value & 0xFF);
}

// Left, middle and right parts of a text; parts beyond its end are shorter.
std::string_view leftOf(std::string_view s, std::size_t n) {
    return s.substr(0, n);
}
// A start past the end yields an empty view, which hexByte reads as 0, so "7" has a middle byte of
// 0.
std::string_view midOf(std::string_view s, std::size_t at, std::size_t n) {
    return at >= s.size() ? std::string_view{} : s.substr(at, n);
}
// For texts of two characters or fewer the whole text is the right part, so "7" also gives 0x07 as
// its low byte.
std::string_view rightOf(std::string_view s, std::size_t n) {
    return s.size() <= n ? s : s.substr(s.size() - n);
}

Message stationFailure() {
    return {std::string(gbk::kStationLoadFailureCaption), std::string(gbk::kStationLoadFailure)};
}

// Returns 0 on success, -1 when the file is missing or holds a malformed line.
int readHandhelds(const std::filesystem::path& folder,
                  std::array<StationConfig, kMaxStations>& stations) {
    // A missing file gives no lines and -1, whatever the station file held.
    const auto lines = readTextLines(findIgnoringCase(folder, kHandheldFileName));
    if (!lines) {
        return -1;
    }
    // This is checked before each line. As soon as any one station holds kMaxHandhelds addresses,
    // the rest of the file is not read, not even its malformed lines or its lines for other
    // stations.
    const auto someStationFull = [&] {
        return std::any_of(stations.begin(), stations.end(), [](const StationConfig& s) {
            return s.handheldAddresses.size() >= kMaxHandhelds;
        });
    };
    for (const std::string& line : *lines) {
        if (someStationFull()) {
            break;
        }
        if (line.empty()) {
            continue;
        }
        // A line with no comma, or with an empty id, fails the whole file, even after good lines.
        const std::size_t comma = line.find(',');
        if (comma == std::string::npos || comma == 0) {
            return -1;
        }
        // The id is compared byte for byte with the station id whose leading zeros were stripped,
        // so a handheld line "007" matches no station loaded from "007". A line whose id no
        // station has is dropped. Stations past the count have empty ids, and this id is never
        // empty, so those stations receive nothing.
        const std::string_view id = std::string_view(line).substr(0, comma);
        for (StationConfig& station : stations) {
            if (station.stationId == id) {
                station.handheldAddresses.push_back(line.substr(comma + 1));
                break;
            }
        }
    }
    // handheldCount is written only after the whole file is read, so on the -1 paths it stays 0.
    for (StationConfig& station : stations) {
        station.handheldCount = static_cast<int>(station.handheldAddresses.size());
    }
    return 0;
}

}  // namespace

std::filesystem::path txtFolder(const std::filesystem::path& base) {
    return findIgnoringCase(base, "TXT");
}

// When the file is missing, the three timings get 30 and a file holding those defaults is written.
// fileCreated is whatever the write returns, so a missing folder still yields the defaults with
// fileCreated false. When the file exists, keys it does not name keep their zero defaults.
TimingResult loadTiming(const std::filesystem::path& folder) {
    TimingResult result;
    const std::filesystem::path file = findIgnoringCase(folder, kTimingFileName);
    const auto lines = readTextLines(file);
    if (!lines) {
        result.timing.pollInterval = kDefaultTiming;
        result.timing.readTimeout = kDefaultTiming;
        result.timing.readInterval = kDefaultTiming;
        char content[128];
        std::snprintf(content, sizeof content, "%.*s:%d\n%.*s:%d\n%.*s:%d",
                      static_cast<int>(gbk::kKeyPollInterval.size()), gbk::kKeyPollInterval.data(),
                      kDefaultTiming, static_cast<int>(gbk::kKeyReadTimeout.size()),
                      gbk::kKeyReadTimeout.data(), kDefaultTiming,
                      static_cast<int>(gbk::kKeyReadInterval.size()), gbk::kKeyReadInterval.data(),
                      kDefaultTiming);
        result.fileCreated = writeTextFile(file, content);
        return result;
    }
    for (const std::string& line : *lines) {
        const std::size_t colon = line.find(':');
        // A line with no colon or an empty key adds one message with the default caption and is
        // skipped. An empty line counts as malformed too.
        if (colon == std::string::npos || colon == 0) {
            result.messages.push_back({{}, std::string(gbk::kTimingFormatError)});
            continue;
        }
        // Key and value are not trimmed, so " 轮循间隔" or "轮循间隔 " matches no key and the line is
        // ignored without a message. A later line with the same key overwrites an earlier one.
        const std::string_view key = std::string_view(line).substr(0, colon);
        const std::string_view value = std::string_view(line).substr(colon + 1);
        if (key == gbk::kKeyPollInterval) {
            result.timing.pollInterval = timingValue(value);
        } else if (key == gbk::kKeyReadTimeout) {
            result.timing.readTimeout = timingValue(value);
        } else if (key == gbk::kKeyReadInterval) {
            result.timing.readInterval = timingValue(value);
        } else if (key == gbk::kKeyTrafficLog) {
            // Any nonzero number turns the traffic log on.
            result.timing.trafficLogEnabled = parseInt(value) != 0;
        } else if (key == gbk::kKeyOrderVersion) {
            // The order version gets no default: zero, negative and absent values stay as parsed.
            result.timing.orderVersion = parseInt(value);
        }
    }
    return result;
}

StationsResult loadStations(const std::filesystem::path& folder) {
    StationsResult result;
    int count = 0;
    if (const auto lines = readTextLines(findIgnoringCase(folder, kStationFileName))) {
        for (const std::string& line : *lines) {
            // Lines after the eighth station are not read, so a ninth station is ignored without
            // failing the load.
            if (count >= static_cast<int>(kMaxStations)) {
                break;
            }
            if (line.empty()) {
                continue;
            }
            const std::size_t comma = line.find(',');
            // One malformed station line ends loading at once with result 0, before the handheld
            // file is opened.
            if (comma == std::string::npos || comma == 0) {
                result.result = 0;
                result.message = stationFailure();
                return result;
            }
            StationConfig& station = result.stations[static_cast<std::size_t>(count)];
            station.portName = line.substr(0, comma);
            // Leading '0' characters of the id are dropped: "007" becomes "7", and "00" becomes
            // empty, which no handheld line can match.
            const std::size_t firstNonZero = line.find_first_not_of('0', comma + 1);
            station.stationId =
                firstNonZero == std::string::npos ? std::string{} : line.substr(firstNonZero);
            result.portNames.push_back(station.portName);
            ++count;
        }
    }
    // The handheld file is read even when no station line was found. Its failure (-1) outranks the
    // station count; otherwise the count is the result, so 0 stations also give the failure
    // message.
    const int handhelds = readHandhelds(folder, result.stations);
    result.result = handhelds != 0 ? handhelds : count;
    if (result.result <= 0) {
        result.message = stationFailure();
    }
    return result;
}

std::array<std::uint8_t, kMaxStations> buildHandheldTable(
    const std::array<StationConfig, kMaxStations>& stations, int stationCount,
    HandheldTable& table) {
    std::array<std::uint8_t, kMaxStations> counts{};
    // Clearing first leaves empty both the rows of skipped stations and the rows past
    // stationCount.
    table.clear();
    const int rows = std::clamp(stationCount, 0, static_cast<int>(kMaxStations));
    for (int i = 0; i < rows; ++i) {
        const StationConfig& station = stations[static_cast<std::size_t>(i)];
        const auto& addresses = station.handheldAddresses;
        // A station is skipped when its first address is empty, even if later ones are not, or
        // when its count is 0. Its count byte then stays 0.
        if (addresses.empty() || addresses.front().empty() || station.handheldCount == 0) {
            continue;
        }
        // The count is bounded three ways, so a station with 60 addresses and count 60 gets 50
        // entries.
        const std::size_t limit =
            std::min({static_cast<std::size_t>(std::max(station.handheldCount, 0)),
                      addresses.size(), kMaxHandhelds});
        HandheldRow& row = table.rows[static_cast<std::size_t>(i)];
        for (std::size_t j = 0; j < limit; ++j) {
            const std::string_view address = addresses[j];
            // The address text splits into the right two characters, the two from index 2, and the
            // left two. "123456" gives low 0x56, middle 0x34 and high 0x12; "abc" gives 0xbc, 0x0c
            // and 0xab.
            row[j].addressLow = hexByte(rightOf(address, 2));
            row[j].addressMiddle = hexByte(midOf(address, 2, 2));
            row[j].addressHigh = hexByte(leftOf(address, 2));
        }
        counts[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(limit);
    }
    return counts;
}

PollThreadParams pollThreadParams(const StationConfig& station, int stationIndex,
                                  std::uint8_t handheldCount, const Timing& timing,
                                  const std::filesystem::path& folder) {
    PollThreadParams params;
    params.handheldCount = handheldCount;
    params.portName = station.portName;
    params.folder = folder;
    params.stationIndex = stationIndex;
    // An id emptied by zero stripping parses to 0.
    params.stationId = parseInt(station.stationId);
    params.pollInterval = timing.pollInterval;
    params.readTimeout = timing.readTimeout;
    params.readInterval = timing.readInterval;
    return params;
}

}  // namespace padlink
