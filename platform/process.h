#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/user_token.h"

// Processes with Windows semantics. A command line is one text, split by the Windows rules; its
// program is a Windows path (a bare name is looked up in C:\windows\system32 only) and the whole
// line reaches the child in $TARVIK_CMDLINE, so our own programs see it exactly.
namespace platform {

inline constexpr uint32_t kInfinite = 0xFFFFFFFF;

enum WaitResult : uint32_t {
    kWaitObject0 = 0,
    kWaitTimeout = 258,
    kWaitFailed = 0xFFFFFFFF,
};

inline constexpr uint32_t kStillActive = 259;

// A started process. Closing the handle leaves the process running; it is reaped when it ends.
class ProcessHandle {
  public:
    ProcessHandle() = default;
    ~ProcessHandle() { close(); }
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;

    bool valid() const { return m_pid > 0; }
    uint32_t id() const { return static_cast<uint32_t>(m_pid); }

    // WaitForSingleObject: kWaitObject0 once it ended, kWaitTimeout, or kWaitFailed.
    uint32_t wait(uint32_t timeoutMs);
    // GetExitCodeProcess: kStillActive while it runs. A process ended by a signal (as taskkill
    // ends one) has exit code 1, as a forced termination leaves it on Windows.
    bool exitCode(uint32_t& code);
    void close();

  private:
    friend ProcessHandle createProcess(std::wstring_view, bool, const UserToken*);
    ProcessHandle(pid_t pid, int pidFd) : m_pid(pid), m_pidFd(pidFd) {}
    bool reap(bool block);

    pid_t m_pid = -1;
    int m_pidFd = -1;
    bool m_ended = false;
    uint32_t m_exitCode = kStillActive;
};

// CreateProcess of a command line, in a session of its own (a new console: the child's standard
// streams are not ours). With `user` set and different from ours, the process runs as that user
// (this process must be allowed to switch). An invalid handle on failure, with the last error:
// 2 when the program does not exist, 193 when it is not a program this machine can run.
ProcessHandle createProcess(std::wstring_view commandLine, bool show,
                            const UserToken* user = nullptr);

// The host path of the program a command line names, or empty (last error set).
std::string resolveProgram(std::wstring_view program);

struct ProcessEntry {
    uint32_t id = 0;
    uint32_t parentId = 0;
    std::wstring exeFile;  // the image's file name, as the program was started
};

// All processes in the order of their ids; empty when /proc cannot be read.
std::vector<ProcessEntry> snapshotProcesses();

// Waits for a child of ours in the background, so that one nobody waits for leaves no zombie.
void reapInBackground(pid_t pid);

}  // namespace platform
