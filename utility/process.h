#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/process.h"

// Starting other programs, each call logged. Nothing here ends a process.
namespace utility::process {

// Hands `file` to the shell: verb "runas" when `runAs` is true on Vista or later, else "open";
// true when the shell reports success.
bool shell(const std::wstring& file, const std::wstring& parameters, bool runAs, bool show);

// Starts "\"file\" parameters" (no blank when the parameters are empty); the handle is the
// caller's. `processId` receives the id when not null. Invalid handle on failure.
platform::ProcessHandle create(const std::wstring& file, const std::wstring& parameters, bool show,
                               uint32_t* processId);

// `create`, then, unless `timeoutMs` is 0, waits up to `timeoutMs` (platform::kInfinite: no
// limit); true only for a process that ended with exit code 0, or at once for a time-out of 0.
// A process that outlives the wait keeps running.
bool execute(const std::wstring& file, const std::wstring& parameters, bool show,
             unsigned timeoutMs);

// Executable file name (case as reported) to process id; the first process of a name wins.
std::map<std::wstring, uint32_t> enumProcesses();

}  // namespace utility::process
