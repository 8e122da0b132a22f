/*
 * Reads and replaces whole files by Windows path, mapping host outcomes to Windows errors.
 * readWholeFile leaves `bytes` untouched unless it succeeds. replaceWholeFile writes a temporary
 * file beside the target and moves it over the target.
 */
#include "platform/whole_file.h"

#include <unistd.h>

#include <atomic>
#include <utility>

#include "platform/access_rights.h"
#include "platform/file_system.h"
#include "platform/host_file.h"
#include "platform/last_error.h"

namespace platform {

bool readWholeFile(std::wstring_view path, uint64_t limit, std::string& bytes) {
    FileHandle file = createFile(path, kGenericRead, Disposition::kOpenExisting);
    if (!file.valid()) {
        return false;
    }
    HostFile read = readOpenFile(file, limit);
    switch (read.status) {
        case HostFileStatus::kRead:
            bytes = std::move(read.bytes);
            return true;
        case HostFileStatus::kTooLarge:
            setLastError(kErrorNotEnoughMemory);
            return false;
        case HostFileStatus::kCannotOpen:
            // A FIFO or a device in a file's place: never read, it could block for good.
            setLastError(kErrorAccessDenied);
            return false;
        // This case sets no error of its own.
        case HostFileStatus::kReadFailed:
            break;
    }
    return false;
}

bool replaceWholeFile(std::wstring_view path, std::string_view bytes) {
    static std::atomic<unsigned> s_writes{0};
    // For example, "C:\a.lnk" in process 77 on its third call gives "C:\a.lnk.77.2.tmp". The pid
    // and the atomic counter keep concurrent writers, whether in other processes or in threads of
    // this one, off each other's temporary file.
    const std::wstring temporary = std::wstring(path) + L"." + std::to_wstring(getpid()) + L"." +
                                   std::to_wstring(s_writes++) + L".tmp";
    {
        // The enclosing block closes the handle before the move.
        FileHandle file = createFile(temporary, kGenericWrite, Disposition::kCreateAlways);
        if (!file.valid()) {
            return false;
        }
        if (!file.write(bytes.data(), bytes.size())) {
            // The error is saved before cleanup, since deleteFile may set its own, and is restored
            // for the caller.
            const uint32_t error = getLastError();
            file.close();
            deleteFile(temporary);
            setLastError(error);
            return false;
        }
    }
    if (!moveFile(temporary, path, kMoveReplaceExisting)) {
        const uint32_t error = getLastError();
        deleteFile(temporary);
        setLastError(error);
        return false;
    }
    return true;
}

}  // namespace platform
