// Program log and traffic log on real files, including writers in several
// processes at once.
#include "logs/program_log.h"

#include "link/result_codes.h"
#include "test_support/test_folder.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

namespace padlink {
namespace {

// Reads the whole file in binary, so CR LF pairs stay as written.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// 错误的命令行参数 in GBK.
const std::string kBadCommandLine{
    "\xb4\xed\xce\xf3\xb5\xc4\xc3\xfc\xc1\xee\xd0\xd0\xb2\xce\xca\xfd"};

TEST(ProgramLog, EntryStampIsBlankPaddedAndCategoryBracketed) {
    // tm_mon counts from zero, so 11 prints as 12, and one-digit fields get a leading blank: day 9
    // prints " 9", minute 5 " 5".
    std::tm at{};
    at.tm_mon = 11;
    at.tm_mday = 9;
    at.tm_hour = 16;
    at.tm_min = 5;
    at.tm_sec = 3;
    EXPECT_EQ(formatLogEntry(at, "warn0", kBadCommandLine),
              "[12- 9 16: 5: 3][warn0]" + kBadCommandLine);
    at.tm_mon = 0;
    at.tm_mday = 31;
    at.tm_hour = 0;
    // Month 0 prints " 1", hour 0 prints " 0", and an empty category leaves out its brackets
    // altogether.
    EXPECT_EQ(formatLogEntry(at, "", "x"), "[ 1-31  0: 5: 3]x");
}

TEST(ProgramLog, NamesResolveBesideTheProgramUnlessAbsolute) {
    const std::filesystem::path folder = programFolder();
    // Relative names, including "" and ":odd.log", resolve under programFolder(), with "" becoming
    // log.log; a drive-letter path and a POSIX absolute path are kept as they stand.
    const std::pair<std::string, std::filesystem::path> cases[] = {
        {"a.log", folder / "a.log"},          {"", folder / "log.log"},
        {":odd.log", folder / ":odd.log"},    {"C:\\logs\\a.log", "C:\\logs\\a.log"},
        {"/var/tmp/a.log", "/var/tmp/a.log"},
    };
    for (const auto& [name, path] : cases) {
        setLogFile(name);
        EXPECT_EQ(logFile(), path) << name;
    }
}

TEST(ProgramLog, EntriesStartWithALineBreakAndSurviveConcurrentProcesses) {
    testing::TestFolder folder;
    const auto file = folder.path() / "debug.log";
    setLogFile(file.string());
    logEntry("warn0", "%s", kBadCommandLine.c_str());
    // An entry is CR LF, the padded stamp, the bracketed category, then the text, with nothing
    // after it.
    const std::regex first(
        "\r\n\\[[ 1][0-9]-[ 123][0-9] [ 12][0-9]:[ 0-5][0-9]:[ 0-5][0-9]\\]"
        "\\[warn0\\]" +
        kBadCommandLine);
    EXPECT_TRUE(std::regex_match(contents(file), first)) << contents(file);

    // Writers in other processes: every entry must arrive whole.
    constexpr int kWriters = 4;
    constexpr int kEntries = 50;
    // Four child processes each append fifty 200-character entries to the same file.
    for (int w = 0; w < kWriters; ++w) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int e = 0; e < kEntries; ++e) {
                logEntry("w", "writer %d entry %d %s", w, e, std::string(200, 'x').c_str());
            }
            // _exit leaves the child without running exit handlers or flushing stdio buffers it
            // inherited from the test process.
            _exit(0);
        }
    }
    for (int w = 0; w < kWriters; ++w) {
        int status = 0;
        wait(&status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = contents(file);
    // Exactly 200 matches means no entry was split or interleaved with another.
    const std::regex entry("\r\n\\[[^\\]]*\\]\\[w\\]writer [0-9] entry [0-9]+ x{200}");
    const auto count = std::distance(std::sregex_iterator(text.begin(), text.end(), entry),
                                     std::sregex_iterator());
    EXPECT_EQ(count, kWriters * kEntries);
    // Entries begin with their line break, so the file ends with entry text, not a newline.
    EXPECT_NE(text.back(), '\n');
}

// Lost, and quietly: nothing on the standard streams a front end may be reading, no
// file made anywhere else, and the next log that opens gets its entries as before.
TEST(ProgramLog, UnopenableLogLosesTheEntryQuietly) {
    testing::TestFolder folder;
    const auto unopenable = folder.path() / "missing-folder" / "debug.log";
    // The file's folder does not exist.
    setLogFile(unopenable.string());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    logEntry("warn0", "lost");  // must neither crash nor hang
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The log must not create the missing folder, and the test folder stays empty.
    EXPECT_FALSE(std::filesystem::exists(unopenable.parent_path()));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    const auto good = folder.path() / "debug.log";
    setLogFile(good.string());
    logEntry("warn0", "kept");
    const std::string text = contents(good);
    EXPECT_TRUE(text.starts_with("\r\n[") && text.ends_with("[warn0]kept")) << text;
    EXPECT_EQ(text.find("lost"), std::string::npos);
}

TEST(TrafficLog, LinesAppendWithCrLfAndFailureIsReported) {
    testing::TestFolder folder;
    const auto file = folder.path() / "Log.txt";
    // PADLINK_TRAFFIC_LOG names the traffic log file; the final 1 overwrites any value already
    // set.
    ASSERT_EQ(setenv("PADLINK_TRAFFIC_LOG", file.c_str(), 1), 0);
    EXPECT_EQ(trafficLogPath(), file);
    EXPECT_EQ(appendTrafficLog("TX:0c 0b 0a 0a ef 7b cd "), kSuccess);
    EXPECT_EQ(appendTrafficLog("RX:"), kSuccess);
    // Each appended line gets CR LF after it, unlike program log entries, which start with one.
    EXPECT_EQ(contents(file), "TX:0c 0b 0a 0a ef 7b cd \r\nRX:\r\n");

    ASSERT_EQ(setenv("PADLINK_TRAFFIC_LOG", "/nonexistent-folder/Log.txt", 1), 0);
    // An unopenable traffic log is reported as kTrafficLogFailed (1010) rather than lost quietly.
    EXPECT_EQ(appendTrafficLog("RX:"), kTrafficLogFailed);
    ASSERT_EQ(unsetenv("PADLINK_TRAFFIC_LOG"), 0);
    // With the variable unset, the traffic log is Log.txt beside the program.
    EXPECT_EQ(trafficLogPath(), programFolder() / "Log.txt");
}

}  // namespace
}  // namespace padlink
