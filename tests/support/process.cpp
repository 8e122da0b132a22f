/*
 * Starts and tracks child programs for tests in two ways. runProcess spawns a program with stdin
 * from /dev/null and its stdout and stderr written to files in a temporary folder, waits for it to
 * end, then reads both files back; the child's environment is the current one with the given
 * variables added or replaced. ChildProcess forks a long-running program and keeps its pid until
 * exitDescription sees it end. On stop or destruction it sends SIGTERM, then SIGKILL after ten
 * seconds. builtProgram builds paths in the build tree from TARVIK_BUILD_DIR.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <sys/prctl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/temp_prefix.h"

extern char** environ;

namespace tarvik::test {
namespace {
constexpr auto kStopTimeout = std::chrono::seconds(10);
}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& environment) {
    // The folder and both capture files are removed on return, after their contents have been
    // read.
    TempDir outputs;
    const std::string outPath = outputs.file("out");
    const std::string errPath = outputs.file("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Files rather than pipes, so the child can write any amount of output while the parent only
    // waits.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);

    std::map<std::string, std::string> merged;
    // Collects the inherited environment into a map, so the caller's entries replace variables
    // with the same name; an entry without '=' becomes a name with an empty value.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        merged[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : environment) {
        merged[name] = value;
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : merged) {
        envText.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& text : envText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    // A private copy gives the non-const char pointers posix_spawn takes; the strings stay alive
    // until the spawn call returns.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does no PATH search, so argv[0] must be a path; if spawning fails, exitCode
    // stays -1 and err says so.
    const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ProcessResult result;
    if (spawned != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal reports -1, not a status.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readHostFile(outPath);
    result.err = readHostFile(errPath);
    return result;
}

std::string builtProgram(const std::string& relative) {
    const char* buildDir = std::getenv("TARVIK_BUILD_DIR");
    if (!buildDir) {
        throw std::runtime_error("TARVIK_BUILD_DIR is not set; run the tests through ctest");
    }
    return std::string(buildDir) + "/" + relative;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, bool discardStdout) {
    // The pointer array is built before fork, so the child only sets the death signal, redirects
    // stdout and calls exec.
    std::vector<char*> pointers;
    for (const std::string& argument : argv) {
        pointers.push_back(const_cast<char*>(argument.c_str()));
    }
    pointers.push_back(nullptr);
    // The parent's pid is taken before fork so the child can tell whether its parent was already
    // gone when the death signal was set.
    pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // A test that dies without its destructors must not leave servers behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // A child whose parent ended before prctl took effect has been reparented and would never
        // get SIGTERM, so it exits at once.
        if (getppid() != parent) {
            _exit(127);
        }
        // Only stdout can be discarded; stderr is always inherited.
        int devNull = discardStdout ? open("/dev/null", O_WRONLY) : -1;
        if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
        }
        execv(pointers[0], pointers.data());
        // Reached only when exec fails; status 127 then shows up through exitDescription.
        _exit(127);
    }
    if (m_pid < 0) {
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(errno));
    }
}

// Stops and reaps whatever this object was running before taking over the other's pid and exit
// text; the source is left with pid -1, so its destructor does nothing.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        stop();
        m_pid = std::exchange(other.m_pid, -1);
        m_exit = std::move(other.m_exit);
    }
    return *this;
}

std::string ChildProcess::exitDescription() {
    int status = 0;
    // WNOHANG polls without blocking; once the child is reaped, the pid becomes -1 and the
    // description is kept, so later calls return the same text instead of waiting on a pid that no
    // longer exists.
    if (m_pid > 0 && waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_pid = -1;
        m_exit = WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                     : "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return m_exit;
}

void ChildProcess::stop() {
    // Nothing to stop for a default-constructed object, a moved-from one, or one already reaped.
    if (m_pid <= 0) {
        return;
    }
    kill(m_pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    // Polls every 5 ms; a normal exit sets m_pid to -1 through exitDescription.
    while (exitDescription().empty()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // After ten seconds the child is killed and waited for; on this path m_exit stays
            // empty.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace tarvik::test
