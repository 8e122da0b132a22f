/*
 * Creates private temporary folders with mkdtemp under the system temp directory and removes them
 * on destruction. TempPrefix sets up a "prefix" path inside such a folder beside a "runtime"
 * folder, points TARVIK_PREFIX and XDG_RUNTIME_DIR at them and reloads the platform prefix, so it
 * changes process-wide state for its lifetime. Its destructor removes the whole parent folder.
 */
#include "tests/support/temp_prefix.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/prefix.h"

namespace tarvik::test {
namespace {

std::string makeTempFolder() {
    // mkdtemp replaces the six X characters in place, which is why it writes through data().
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    return pattern;
}

}  // namespace

// Only the parent folder exists at this point; the "prefix" folder itself is not created here.
TempPrefix::TempPrefix() : m_root(makeTempFolder() + "/prefix") {
    setenv("TARVIK_PREFIX", m_root.c_str(), 1);
    // A session of its own: installers started by parallel tests must not meet each other's
    // single-instance lock, and their named objects go with the folder.
    const std::string runtime = std::filesystem::path(m_root).parent_path() / "runtime";
    std::filesystem::create_directory(runtime);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Reloaded only after both variables are set.
    platform::reloadPrefix();
}

TempPrefix::~TempPrefix() {
    std::error_code ignored;
    // Removes the parent, runtime folder included; errors are ignored so the destructor never
    // throws.
    std::filesystem::remove_all(std::filesystem::path(m_root).parent_path(), ignored);
}

std::string TempPrefix::driveC(const std::string& relative) const {
    return m_root + "/drive_c/" + relative;
}

TempDir::TempDir() : m_path(makeTempFolder()) {}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string readHostFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeHostFile(const std::string& path, const std::string& bytes) {
    // Truncates, so existing contents are replaced; write errors are not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace tarvik::test
