#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Reads the 7z archives our executables carry (LZMA2, solid) from a caller-owned memory block.
namespace uikit {

class ArchiveExtractor {
  public:
    enum Code : int {
        kOk = 0,
        kDecoderFailure = 1000,
        kCorruptData = 1001,
        kOutOfMemory = 1002,
        kUnsupported = 1003,
        kBadParameter = 1004,
        kCrcMismatch = 1005,
        kUnexpectedEnd = 1006,
        kOutputTooSmall = 1007,
        kReadError = 1008,
        kDecoderWriteError = 1009,
        kInterrupted = 1010,
        kGeneralFailure = 1011,
        kThreadFailure = 1012,
        kMalformedArchive = 1013,
        kNotAnArchive = 1014,
        kOpenOutputFailed = 1015,
        kWriteOutputFailed = 1016,
        kStopped = 1017,
    };

    // Stored name (`/`-separated), the file's bytes (valid only during the call) and their length.
    using Sink =
        std::function<void(const std::wstring& name, const unsigned char* bytes, size_t length)>;

    // Every entry that is neither a folder nor empty, in archive order, after its CRC is checked.
    // Stops at the first failing entry: the files before it have been delivered.
    static int extractEach(const void* data, size_t size, const Sink& sink);

    // Writes every entry under `folder` (a Windows path with a trailing separator), replacing
    // existing files. A file whose CRC fails has been written when the error is returned.
    static int extractToFolder(const void* data, size_t size, const std::wstring& folder);

    // False for names that could leave the target folder: empty, absolute, with a drive or
    // stream colon, or with a ".." component under either separator. Both operations stop at
    // such an entry, and at a link, with kMalformedArchive.
    static bool isSafeEntryName(const std::wstring& name);
};

}  // namespace uikit
