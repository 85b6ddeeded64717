// What the benchmarks on the padlink executable share: their command line, the scratch
// folder the bridge runs in, starting and ending the bridge, and CPU time from /proc.
// For benchmarks only; the bridge it starts must never write outside the scratch folder
// (but for the debug.log beside its executable).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace padlink::bench {

struct CommandLine {
    std::filesystem::path padlink;
    double number = 0;
};

// "[NUMBER] [--padlink PATH]": the number as `read` reads it, taken when above 0, else
// `number`; the padlink executable beside this one unless given. nullopt (with `usage`
// on standard error) for anything else.
std::optional<CommandLine> readCommandLine(int argc, char** argv, double number,
                                           double (*read)(const char*), const char* usage);

// A folder of its own in the temporary folder, removed with this: the environment
// points the bridge's lock, window, IPC and traffic log into it, and offscreen, and
// makes the bridge answer its own questions "ok".
class Scratch {
  public:
    explicit Scratch(const std::string& prefix);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The bridge's text files are GBK.
void writeGbk(const std::filesystem::path& file, const std::string& utf8);

// The bridge started in `work`, its front end the window named `front`.
pid_t startBridge(const std::filesystem::path& padlink, const std::filesystem::path& work,
                  const char* front);

// "TC" to the bridge's window, then up to 10 s for it to end; after that it is killed
// and the answer is false.
bool endBridge(pid_t pid);

// User and system CPU seconds of a /proc stat file (a process's or a thread's); 0 when
// it cannot be read.
double cpuSecondsOf(const std::string& statPath);

}  // namespace padlink::bench
