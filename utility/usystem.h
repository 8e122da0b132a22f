#pragma once

#include <string>

#include "platform/named_mutex.h"

// Small questions about the machine and small shell actions. None of them logs; failures are
// false, an invalid handle, 0 or an empty string.
namespace utility::usystem {

// The reported major version is greater than 5.
bool isVistaOrLater();
// The native processor architecture is x64 (9) or Itanium (6).
bool is64BitOS();

// A new random GUID as "%08X_%04X_%04x_%02X%02X_%02X%02X%02X%02X%02X%02X" (36 characters, the
// third group in lower case); empty if the system gave no random bytes.
std::wstring newGuidString();

// The named mutex of the session; invalid when `failIfExists` is true and the name was already
// taken (last error 183), or when it could not be created. With `failIfExists` false an
// existing mutex's handle comes back with last error 183. Ownership matters only to waits,
// which this program never does on it, so `initialOwner` changes nothing.
platform::MutexHandle createNamedMutex(const std::wstring& name, bool initialOwner,
                                       bool failIfExists);

// Opens `address` with the desktop's handler, else in the web browser; non-zero on success.
int openUrl(const std::wstring& address);

// "%d.%d.%d.%d" of the file version of the file at the Windows path `path`; empty when the file
// has no version block.
void getFileVersion(const std::wstring& path, std::string& version);

// Windows 11: the reported version is 6.2, the true major version is 10 and the current build
// number is greater than 21999. Computed on the first call.
bool isWindows11();
// The same check without the cache.
bool checkWindows11();

}  // namespace utility::usystem
