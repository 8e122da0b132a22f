#include "platform/whole_file.h"

#include <unistd.h>

#include <atomic>

#include "platform/access_rights.h"
#include "platform/file_system.h"
#include "platform/last_error.h"

namespace platform {

bool readWholeFile(std::wstring_view path, uint64_t limit, std::string& bytes) {
    FileHandle file = createFile(path, kGenericRead, Disposition::kOpenExisting);
    if (!file.valid()) {
        return false;
    }
    const int64_t size = file.size();
    if (size < 0) {
        return false;
    }
    if (static_cast<uint64_t>(size) > limit) {
        setLastError(kErrorNotEnoughMemory);
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        const int64_t got = file.read(bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;  // the file shrank meanwhile
        }
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    return true;
}

bool replaceWholeFile(std::wstring_view path, std::string_view bytes) {
    static std::atomic<unsigned> s_writes{0};
    const std::wstring temporary = std::wstring(path) + L"." + std::to_wstring(getpid()) + L"." +
                                   std::to_wstring(s_writes++) + L".tmp";
    {
        FileHandle file = createFile(temporary, kGenericWrite, Disposition::kCreateAlways);
        if (!file.valid()) {
            return false;
        }
        if (!file.write(bytes.data(), bytes.size())) {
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
