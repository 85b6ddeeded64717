// Text-mode line ends and case-blind file names.
#include "config/text_file.h"

#include "test_support/test_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace padlink {
namespace {

// Raw bytes with no line-end handling, so the test sees exactly what writeTextFile wrote.
std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read.
    std::ofstream(file, std::ios::binary) << bytes;
}

TEST(TextFile, ReadsCrLfAndBareLfAsLineEnds) {
    testing::TestFolder folder;
    const auto file = folder.path() / "lines.txt";
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // Covers CRLF, a bare LF with no final end, an empty line between two, a lone CR kept in its
    // line, non-ASCII bytes passed through unchanged, and an empty file giving no lines.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},       {"a\nb", {"a", "b"}},
        {"a\r\n\r\nb\n", {"a", "", "b"}}, {"a\rb\r\n", {"a\rb"}},  // a lone CR is part of the line
        {"\xbb\xf9\r\n", {"\xbb\xf9"}},   {"", {}},
    };
    for (const auto& c : cases) {
        writeBytes(file, c.bytes);
        const auto lines = readTextLines(file);
        ASSERT_TRUE(lines.has_value());
        EXPECT_EQ(*lines, c.lines) << "for " << ::testing::PrintToString(c.bytes);
    }
    EXPECT_FALSE(readTextLines(folder.path() / "missing.txt").has_value());
    EXPECT_FALSE(readTextLines(folder.path()).has_value()) << "a folder is not a file";
}

TEST(TextFile, WritesCrLf) {
    testing::TestFolder folder;
    const auto file = folder.path() / "out.txt";
    // Starting with longer content checks that writeTextFile truncates.
    writeBytes(file, "much longer content that must be truncated away");
    ASSERT_TRUE(writeTextFile(file, "a:1\nb:2"));
    EXPECT_EQ(readBytes(file), "a:1\r\nb:2");
    // The open fails in a folder that does not exist, so false comes back.
    EXPECT_FALSE(writeTextFile(folder.path() / "no-such-folder" / "x.txt", "x"));
}

TEST(TextFile, FindsNamesIgnoringAsciiCase) {
    testing::TestFolder folder;
    std::filesystem::create_directory(folder.path() / "txt");
    // Only "txt" exists, so the case-blind scan has to find it.
    EXPECT_EQ(findIgnoringCase(folder.path(), "TXT"), folder.path() / "txt");
    std::filesystem::create_directory(folder.path() / "TXT");
    EXPECT_EQ(findIgnoringCase(folder.path(), "TXT"), folder.path() / "TXT") << "exact first";
    // With no match, the joined path comes back, not an empty one.
    EXPECT_EQ(findIgnoringCase(folder.path(), "none"), folder.path() / "none");
}

}  // namespace
}  // namespace padlink
