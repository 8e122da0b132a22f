/*
 * Starts other programs and lists running ones through the platform layer, logging each call.
 * shell passes a verb and the arguments to platform::shellExecute. create builds a quoted command
 * line for platform::createProcess. execute calls create and then, when a timeout is given, waits
 * and judges the exit code. enumProcesses turns a process snapshot into a name-to-id map.
 */
#include "utility/process.h"

#include <cstdio>

#include "platform/last_error.h"
#include "platform/shell.h"
#include "utility/log.h"
#include "utility/usystem.h"

namespace utility::process {

bool shell(const std::wstring& file, const std::wstring& parameters, bool runAs, bool show) {
    TLOG(L"shell filename = [%s], param = [%s], runas = %d, show = %d", file, parameters,
         runAs ? 1 : 0, show ? 1 : 0);
    // A runAs request on a system older than Vista gets the "open" verb.
    const wchar_t* verb = runAs && usystem::isVistaOrLater() ? L"runas" : L"open";
    const uint32_t result = platform::shellExecute(verb, file, parameters, show);
    TLOG(L"shellEx ret . lastError = %d", platform::getLastError());
    // Results above 32 count as success, and 32 or below as failure; the last error is logged
    // either way.
    if (result > 32) {
        return true;
    }
    TLOG(L"shellEx failed!!! lastError = %d", platform::getLastError());
    return false;
}

platform::ProcessHandle create(const std::wstring& file, const std::wstring& parameters, bool show,
                               uint32_t* processId) {
    TLOG(L"createProcess filename = [%s], param = [%s], show = %d", file, parameters, show ? 1 : 0);
    // The file is quoted so that blanks in its path keep it one token. Parameters follow after one
    // blank, unquoted and unchanged, and with empty parameters the line is just the quoted file.
    std::wstring commandLine = L"\"" + file + L"\"";
    if (!parameters.empty()) {
        commandLine += L" " + parameters;
    }
    platform::ProcessHandle process = platform::createProcess(commandLine, show);
    if (!process.valid()) {
        TLOG(L"createProcess failed!!! lastError = %d", platform::getLastError());
        // On failure `processId` is left untouched.
        return process;
    }
    if (processId) {
        *processId = process.id();
    }
    return process;
}

bool execute(const std::wstring& file, const std::wstring& parameters, bool show,
             unsigned timeoutMs) {
    platform::ProcessHandle process = create(file, parameters, show, nullptr);
    if (!process.valid()) {
        TLOG(L"execute failed!!! last error = %d", platform::getLastError());
        return false;
    }
    if (timeoutMs == 0) {
        // With a timeout of 0, execute does not wait, so the child's own exit code is never seen.
        return true;
    }
    switch (process.wait(timeoutMs)) {
        case platform::kWaitObject0: {
            // Preset to all ones, so if reading the exit code fails the result stays false.
            uint32_t exitCode = static_cast<uint32_t>(-1);
            process.exitCode(exitCode);
            TLOG(L"execute exitcode = %d lastError = %d", static_cast<int>(exitCode),
                 platform::getLastError());
            return exitCode == 0;
        }
        // Only the wait ends here; the child is not ended.
        case platform::kWaitTimeout:
            TLOG(L"execute timeout!!!");
            return false;
        default:
            TLOG(L"execute failed!!! lastError = %d", platform::getLastError());
            return false;
    }
}

std::map<std::wstring, uint32_t> enumProcesses() {
    std::map<std::wstring, uint32_t> table;
    const std::vector<platform::ProcessEntry> snapshot = platform::snapshotProcesses();
    if (snapshot.empty()) {
        // An empty snapshot is taken as failure: a line goes to stdout and the map is empty.
        std::puts("CreateToolhelp32Snapshot (of processes)");
        return table;
    }
    for (const platform::ProcessEntry& entry : snapshot) {
        // emplace does not replace an existing key, so the first entry of a name in the snapshot
        // wins; names are compared exactly, letter case included.
        table.emplace(entry.exeFile, entry.id);
    }
    return table;
}

}  // namespace utility::process
