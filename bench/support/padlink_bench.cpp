/*
 * Starts and ends the padlink bridge for the benchmarks. readCommandLine picks the executable and
 * a number. Scratch makes a temporary folder and sets environment variables that point a bridge
 * started afterwards into it. startBridge forks and runs the executable in a working folder, and
 * endBridge asks the bridge's window to close before killing it. A Scratch has to exist before
 * startBridge, since the child takes the environment it has at fork. cpuSecondsOf reads CPU time
 * from a /proc stat file.
 */
#include "padlink_bench.h"

#include "app/gbk_text.h"
#include "logs/program_log.h"
#include "platform/window_messages.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace padlink::bench {

// read is tried on every argument other than a "--padlink PATH" pair; a later number replaces an
// earlier one. A trailing "--padlink" with no path gets the usage message.
std::optional<CommandLine> readCommandLine(int argc, char** argv, double number,
                                           double (*read)(const char*), const char* usage) {
    CommandLine line{programFolder() / "padlink", number};
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--padlink" && a + 1 < argc) {
            line.padlink = argv[++a];
        } else if (read(arg.c_str()) > 0) {
            line.number = read(arg.c_str());
        } else {
            std::fprintf(stderr, "usage: %s\n", usage);
            return std::nullopt;
        }
    }
    return line;
}

// mkdtemp replaces the XXXXXX in place. When it fails, path_ stays empty, ok() is false, no
// environment is set and the destructor removes nothing.
Scratch::Scratch(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    path_ = pattern;
    std::filesystem::create_directories(path_ / "run");
    std::filesystem::create_directories(path_ / "ipc");
    // run is narrowed to owner-only permissions (0700) before it becomes XDG_RUNTIME_DIR.
    std::filesystem::permissions(path_ / "run", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (path_ / "run").c_str(), 1);
    setenv("PADLINK_IPC_DIR", (path_ / "ipc").c_str(), 1);
    setenv("PADLINK_TRAFFIC_LOG", (path_ / "Log.txt").c_str(), 1);
    // The last argument 1 overwrites any value the caller already had.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("PADLINK_AUTO_ANSWER", "ok", 1);
}

Scratch::~Scratch() {
    if (ok()) {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
}

void writeGbk(const std::filesystem::path& file, const std::string& utf8) {
    std::ofstream out(file, std::ios::binary);
    out << toGbk(QString::fromStdString(utf8));
}

// In the child, a failed chdir or exec ends it with status 127 through _exit, which skips the
// parent's atexit handlers. The parent gets the child's pid, or -1 when fork fails.
pid_t startBridge(const std::filesystem::path& padlink, const std::filesystem::path& work,
                  const char* front) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(work.c_str()) != 0) {
            _exit(127);
        }
        execl(padlink.c_str(), padlink.c_str(), front, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// waitpid is polled every 1 ms for up to 10000 tries, about 10 s. After that the bridge is killed
// with SIGKILL and reaped with a blocking wait, so no zombie is left.
bool endBridge(pid_t pid) {
    if (const auto window = findWindow("Padlink")) {
        sendCopyData(*window, 0, "TC");
    }
    for (int i = 0; i < 10000; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

// The fields are read from two characters past the last ')', so values[0] is field 3 and field n
// is values[n - 3]: utime 14 is values[11] and stime 15 is values[12]. The clock ticks are divided
// by the ticks per second, so 250 ticks at 100 per second give 2.5 s.
double cpuSecondsOf(const std::string& statPath) {
    std::ifstream stat(statPath);
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name in parentheses may hold spaces: the fields start after it.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;) {
        values.push_back(field);
    }
    if (values.size() <= 13) {
        return 0;
    }
    // utime and stime are fields 14 and 15.
    return (std::stod(values[11]) + std::stod(values[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace padlink::bench
