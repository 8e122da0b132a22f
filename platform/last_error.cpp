/*
 * Keeps one last-error code per thread and translates POSIX errno values into the Windows codes
 * stored there.
 */
#include "platform/last_error.h"

#include <cerrno>

namespace platform {
namespace {
// thread_local gives every thread its own code, starting at 0.
thread_local uint32_t t_lastError = kErrorSuccess;
}

uint32_t getLastError() {
    return t_lastError;
}

void setLastError(uint32_t code) {
    t_lastError = code;
}

// Several errno values share a code: EACCES, EPERM and EISDIR all give 5. EEXIST gives 183, and
// any value not listed gives 87, the same as EINVAL.
uint32_t winErrorFromErrno(int error) {
    switch (error) {
        case 0:
            return kErrorSuccess;
        case ENOENT:
            return kErrorFileNotFound;
        case ENOTDIR:
            return kErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
            return kErrorAccessDenied;
        case EROFS:
            return kErrorWriteProtect;
        case EMFILE:
        case ENFILE:
            return kErrorTooManyOpenFiles;
        case EBADF:
            return kErrorInvalidHandle;
        case ENOMEM:
            return kErrorNotEnoughMemory;
        case EXDEV:
            return kErrorNotSameDevice;
        case EBUSY:
        case ETXTBSY:
            return kErrorSharingViolation;
        case EEXIST:
            return kErrorAlreadyExists;
        case EINVAL:
            return kErrorInvalidParameter;
        case EPIPE:
            return kErrorBrokenPipe;
        case ENOSPC:
        case EDQUOT:
            return kErrorDiskFull;
        case ENAMETOOLONG:
            return kErrorFilenameExcedRange;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case ENOEXEC:
            return kErrorBadExeFormat;
        case ETIMEDOUT:
            return kErrorTimeout;
        default:
            return kErrorInvalidParameter;
    }
}

uint32_t setLastErrorFromErrno() {
    // errno is read before setLastError runs, so nothing in between can change it.
    const uint32_t code = winErrorFromErrno(errno);
    setLastError(code);
    return code;
}

}  // namespace platform
