#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

// The program's file-system vocabulary over Windows paths. Failures are results (false or an
// empty string) and, for the changing operations, one log line.
namespace utility::ufile {

bool exists(const std::wstring& path);
// Creates the folder and its missing parents; an existing folder is success.
bool makeDir(const std::wstring& path);
bool moveFile(const std::wstring& from, const std::wstring& to, unsigned flags);
bool removeFile(const std::wstring& path);
bool getFileSize(const std::wstring& path, int64_t& size);

// Both separators count. The folder keeps its trailing separator.
std::wstring getDirectory(const std::wstring& path);
std::wstring getFileName(const std::wstring& path, bool withExtension);
std::wstring getExtension(const std::wstring& path);

// The executable's folder with a trailing separator, and the roaming application-data folder.
std::wstring getModuleDir();
std::wstring getAppDataDir();

// One open file for raw reads and writes.
class File {
  public:
    bool openRead(const std::wstring& path);
    bool openReadWrite(const std::wstring& path, bool openAlways);
    bool create(const std::wstring& path);
    // Bytes read; 0 on failure.
    uint32_t read(void* buffer, uint32_t count);
    bool write(const void* buffer, uint32_t count);
    // True when the end is not at position 0.
    bool seekEnd();
    void close() { m_handle.close(); }
    bool isOpen() const { return m_handle.valid(); }

  private:
    platform::FileHandle m_handle;
};

}  // namespace utility::ufile
