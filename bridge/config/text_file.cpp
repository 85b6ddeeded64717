// Text-mode reading and writing of the bridge's configuration files.
#include "config/text_file.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace padlink {

// Splits the whole file at each "\n", dropping one "\r" directly before it; a last line with no
// "\n" is kept, and an empty file gives an empty list. Nothing is returned for a folder, a file
// that will not open, or a failed read.
std::optional<std::vector<std::string>> readTextLines(const std::filesystem::path& file) {
    std::error_code error;
    if (std::filesystem::is_directory(file, error)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // Read in binary so every "\r" survives and the loop below alone decides where lines end.
    const std::string content{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        const bool lastLine = end == std::string::npos;
        if (lastLine) {
            end = content.size();
        }
        std::size_t stop = end;
        // Only a CR right before an LF is dropped: a lone CR stays inside its line, and so does a
        // CR ending the last line.
        if (!lastLine && stop > start && content[stop - 1] == '\r') {
            --stop;
        }
        lines.emplace_back(content, start, stop - start);
        // When the "\n" was the final byte, this steps past the end, so "a\n" gives one line and
        // no trailing empty one.
        start = end + 1;
    }
    return lines;
}

// Truncates any older content and writes each "\n" as "\r\n"; a "\r\n" already in the text comes
// out as "\r\r\n".
bool writeTextFile(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        return false;
    }
    for (char c : text) {
        if (c == '\n') {
            out.put('\r');
        }
        out.put(c);
    }
    // Closing flushes the stream, so the fail check also covers the last buffered bytes.
    out.close();
    return !out.fail();
}

namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The exact name wins; otherwise the first directory entry whose name matches ignoring ASCII case,
// in the directory's own order. An iteration error or no match gives the exact path, existing or
// not.
std::filesystem::path findIgnoringCase(const std::filesystem::path& folder, std::string_view name) {
    std::filesystem::path exact = folder / std::filesystem::path(std::string(name));
    std::error_code error;
    if (std::filesystem::exists(exact, error)) {
        return exact;
    }
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (equalIgnoringAsciiCase(it->path().filename().native(), name)) {
            return it->path();
        }
    }
    return exact;
}

}  // namespace padlink
