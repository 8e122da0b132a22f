#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz {

// A folder of the run's own, removed when the process ends, so a target that needs files
// leaves nothing behind.
class TempFolder {
  public:
    explicit TempFolder(
        const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "tarvik-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            m_path = pattern;
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

// Points the Windows layer at a prefix of the run's own, unless one was named.
inline void usePrivatePrefix() {
    static TempFolder prefix;
    setenv("TARVIK_PREFIX", prefix.path().c_str(), 0);
}

}  // namespace fuzz
