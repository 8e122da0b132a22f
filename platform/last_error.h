#pragma once

#include <cstdint>

// The thread's last-error code, as the Windows code of this program expects to read it.
namespace platform {

enum WinError : uint32_t {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorTooManyOpenFiles = 4,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorInvalidData = 13,
    kErrorNotSameDevice = 17,
    kErrorWriteProtect = 19,
    kErrorSharingViolation = 32,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorBrokenPipe = 109,
    kErrorDiskFull = 112,
    kErrorInvalidName = 123,
    kErrorDirNotEmpty = 145,
    kErrorAlreadyExists = 183,
    kErrorBadExeFormat = 193,
    kErrorNoAssociation = 1155,
    kErrorFilenameExcedRange = 206,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
    kErrorNoSuchUser = 1317,
    kErrorTimeout = 1460,
};

uint32_t getLastError();
void setLastError(uint32_t code);

// The Windows code for a POSIX errno value.
uint32_t winErrorFromErrno(int error);

// Sets the last error from errno and returns it.
uint32_t setLastErrorFromErrno();

}  // namespace platform
