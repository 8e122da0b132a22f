/*
 * Wraps the platform layer with path-style helpers. The calls that change files return the
 * platform result and, on failure, write one log line with the last error. Path splitting is pure
 * string work around the last separator. File holds one platform::FileHandle: each open call
 * assigns a fresh handle to m_handle, and read, write and seekEnd check that handle first, so
 * calls on a closed File simply fail. Besides that handle, nothing here keeps state between calls.
 */
#include "utility/ufile.h"

#include "platform/last_error.h"
#include "platform/paths.h"
#include "utility/log.h"

namespace utility::ufile {
namespace {

// A module or special-folder path of this length or longer is treated as a failure and comes back
// as an empty string.
constexpr size_t kMaxPath = 260;

// Backslashes win: '/' is searched for only when the path has no '\\' at all, so "mixed\\a/b.exe"
// splits after "mixed\\".
size_t lastSeparator(const std::wstring& path) {
    const size_t back = path.rfind(L'\\');
    return back != std::wstring::npos ? back : path.rfind(L'/');
}

// This is called while writeLog's arguments are evaluated, which is before writeLog runs, so it
// still sees the error of the failed platform call.
int lastError() {
    return static_cast<int>(platform::getLastError());
}

}  // namespace

bool exists(const std::wstring& path) {
    return platform::pathExists(path);
}

bool makeDir(const std::wstring& path) {
    // An already existing folder counts as success; the test also passes the same folder again in
    // other case with forward slashes and expects no log line.
    const uint32_t status = platform::createDirectoryTree(path);
    if (status == platform::kErrorSuccess || status == platform::kErrorAlreadyExists) {
        return true;
    }
    writeLog("utility::ufile::makeDir", __LINE__, L"make dir failed! error = %d.",
             static_cast<int>(status));
    return false;
}

bool moveFile(const std::wstring& from, const std::wstring& to, unsigned flags) {
    // The flags go to the platform unchanged and are printed in the failure line as a number.
    if (platform::moveFile(from, to, flags)) {
        return true;
    }
    writeLog("utility::ufile::moveFile", __LINE__,
             L"move file from [ %s ] to [ %s ] flag = %d failed! error = %d.", from, to,
             static_cast<int>(flags), lastError());
    return false;
}

bool removeFile(const std::wstring& path) {
    if (platform::deleteFile(path)) {
        return true;
    }
    writeLog("utility::ufile::removeFile", __LINE__, L"removeFile file from [ %s ] error = %d.",
             path, lastError());
    return false;
}

// The caller's size is written only on success, so a failing lookup leaves the caller's earlier
// value as it was. A handle that opens but reports a negative size also fails.
bool getFileSize(const std::wstring& path, int64_t& size) {
    const platform::FileHandle file =
        platform::createFile(path, platform::kGenericRead, platform::Disposition::kOpenExisting);
    const int64_t bytes = file.valid() ? file.size() : -1;
    if (bytes < 0) {
        return false;
    }
    size = bytes;
    return true;
}

// Paths shorter than two characters give empty. One trailing separator is dropped first so that a
// folder yields its parent: "C:\\a\\b\\" becomes "C:\\a\\b", is cut after the last '\\' and gives
// "C:\\a\\". With no separator, as in "bare.exe", the result is empty.
std::wstring getDirectory(const std::wstring& path) {
    if (path.size() < 2) {
        return {};
    }
    std::wstring copy = path;
    if (copy.back() == L'\\' || copy.back() == L'/') {
        copy.pop_back();
    }
    const size_t at = lastSeparator(copy);
    return at == std::wstring::npos ? std::wstring() : copy.substr(0, at + 1);
}

// The name is what follows the last separator, so a path without one gives an empty name even for
// "bare.exe". Without the extension only the final dot is cut, so "setup.tar.gz" becomes
// "setup.tar".
std::wstring getFileName(const std::wstring& path, bool withExtension) {
    const size_t at = lastSeparator(path);
    if (at == std::wstring::npos) {
        return {};
    }
    std::wstring name = path.substr(at + 1);
    if (!withExtension) {
        if (const size_t dot = name.rfind(L'.'); dot != std::wstring::npos) {
            name.erase(dot);
        }
    }
    return name;
}

std::wstring getExtension(const std::wstring& path) {
    // Only the last dot counts, and the dot is kept: "setup.tar.gz" gives ".gz".
    const size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot);
}

std::wstring getModuleDir() {
    const std::wstring module = platform::modulePath();
    return module.size() < kMaxPath ? getDirectory(module) : std::wstring();
}

std::wstring getAppDataDir() {
    const std::wstring folder = platform::specialFolderPath(platform::kCsidlAppData);
    return folder.size() < kMaxPath ? folder : std::wstring();
}

// When the size check fails, the handle is closed again, so the call returns false and the File is
// left closed.
bool File::openRead(const std::wstring& path) {
    m_handle =
        platform::createFile(path, platform::kGenericRead, platform::Disposition::kOpenExisting);
    // A file too large for a 32-bit size is refused as the reader expects.
    if (m_handle.valid() && (m_handle.size() < 0 || m_handle.size() > 0xFFFFFFFELL)) {
        m_handle.close();
    }
    return m_handle.valid();
}

// With openAlways a missing file is created and an existing one is opened with its content kept;
// without it a missing file fails.
bool File::openReadWrite(const std::wstring& path, bool openAlways) {
    m_handle = platform::createFile(
        path, platform::kGenericRead | platform::kGenericWrite,
        openAlways ? platform::Disposition::kOpenAlways : platform::Disposition::kOpenExisting);
    return m_handle.valid();
}

// An existing file is cut to zero length, as the test's last check of an empty file shows.
bool File::create(const std::wstring& path) {
    m_handle = platform::createFile(path, platform::kGenericRead | platform::kGenericWrite,
                                    platform::Disposition::kCreateAlways);
    return m_handle.valid();
}

// A negative platform result, zero bytes read and a closed File all come back as 0.
uint32_t File::read(void* buffer, uint32_t count) {
    const int64_t n = m_handle.valid() ? m_handle.read(buffer, count) : -1;
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

bool File::write(const void* buffer, uint32_t count) {
    return m_handle.valid() && m_handle.write(buffer, count);
}

// The new position must be above 0, so an empty file returns false even though the seek itself
// worked.
bool File::seekEnd() {
    return m_handle.valid() && m_handle.seekEnd() > 0;
}

}  // namespace utility::ufile
