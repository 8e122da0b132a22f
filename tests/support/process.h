#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::test {

struct ProcessResult {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
    std::string err;
};

// Runs a program to its end with extra environment variables, capturing both outputs.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment = {});

// A program started by a fixture: asked to stop (SIGTERM, then SIGKILL after a while) and reaped
// when the object goes. It also gets SIGTERM when the thread that started it ends, so a crashed
// test leaves no servers behind: start it from the thread that outlives it.
class ChildProcess {
  public:
    ChildProcess() = default;
    // Throws std::runtime_error when the program cannot be started; an `argv[0]` that cannot be
    // run shows as an exit with status 127.
    ChildProcess(const std::vector<std::string>& argv, bool discardStdout);
    ~ChildProcess() { stop(); }
    ChildProcess(ChildProcess&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    pid_t pid() const { return m_pid; }
    // Empty while it runs; otherwise how it ended, e.g. "exited with status 1".
    std::string exitDescription();
    void stop();

  private:
    pid_t m_pid = -1;
    std::string m_exit;
};

// The path of a program built in this build tree, e.g. "tools/tarvik-diag".
std::string builtProgram(const std::string& relative);

}  // namespace tarvik::test
