// A private temporary folder for tests that need real files, removed after.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace padlink::testing {

// mkdtemp replaces the XXXXXX with a unique name; when it fails, path_ stays empty, which tests
// check before relying on it.
class TestFolder {
  public:
    TestFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "padlink-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    // remove_all takes an error_code so that a failed removal never throws from the destructor.
    ~TestFolder() {
        std::error_code ignored;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ignored);
        }
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace padlink::testing
