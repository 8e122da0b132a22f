/*
 * Starts host programs for Windows callers and follows them through ProcessHandle. createProcess
 * splits the command line, resolves the program and marks it runnable. It spawns the program in a
 * new session with /dev/null as standard streams, through posix_spawn as ourselves or through fork
 * and execve for another user's token. The Windows command line reaches the child in
 * TARVIK_CMDLINE. A pidfd opened right after spawning lets wait() poll, and reap caches the exit
 * status. A child outliving its handle goes to a detached reaper thread. snapshotProcesses lists
 * processes from /proc.
 */
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/last_error.h"
#include "platform/paths.h"

extern char** environ;

namespace platform {
namespace {

bool isRegularFile(const std::string& hostPath) {
    struct stat info {};
    return stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Windows runs any file of a program's format; a downloaded one here lacks the execute bits.
void makeRunnable(const std::string& hostPath) {
    struct stat info {};
    // Each read bit becomes the execute bit of its class: 0644 becomes 0755 and 0640 becomes 0750.
    // Files whose owner can already execute them are left alone.
    if (stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IXUSR)) {
        chmod(hostPath.c_str(), (info.st_mode & 07777) | ((info.st_mode & 0444) >> 2));
    }
}

// Drops the variables set below, so no name appears twice. HOME, USER and LOGNAME are replaced
// only when user is given, which createProcess does only for another uid.
std::vector<std::string> childEnvironment(std::wstring_view commandLine, const UserToken* user) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = name == "TARVIK_CMDLINE" ||
                              (user && (name == "HOME" || name == "USER" || name == "LOGNAME"));
        if (!replaced) {
            variables.emplace_back(text);
        }
    }
    variables.push_back("TARVIK_CMDLINE=" + encodeHostText(commandLine));
    if (user) {
        variables.push_back("HOME=" + user->home);
        variables.push_back("USER=" + user->name);
        variables.push_back("LOGNAME=" + user->name);
    }
    return variables;
}

// The pointers point into words, which must outlive the spawn unchanged; the final null ends the
// list, as exec requires.
std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    for (std::string& word : words) {
        out.push_back(word.data());
    }
    out.push_back(nullptr);
    return out;
}

int spawnAsUs(pid_t& pid, const std::string& program, char** argv, char** envp) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    // No handle of ours is inherited: an open lock or log would outlive us in the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // An empty mask and default handling for every signal keep our blocked or ignored signals from
    // passing on. SETSID gives the child its own session, away from our terminal.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return failed;
}

// Closes every descriptor above the standard ones but `kept` (which closes itself on exec).
bool closeAllBut(int kept) {
    const unsigned k = static_cast<unsigned>(kept);
    return (k <= 3 || close_range(3, k - 1, 0) == 0) && close_range(k + 1, ~0u, 0) == 0;
}

// posix_spawn cannot change the user; the child reports a failed exec through a pipe.
int spawnAsUser(pid_t& pid, const std::string& program, char** argv, char** envp,
                const UserToken& user) {
    // When 64 entries are too few, getgrouplist returns -1 and stores the needed count, so the
    // second call fits; the resize trims the list to what was found.
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<size_t>(count));
        getgrouplist(user.name.c_str(), user.gid, groups.data(), &count);
    }
    groups.resize(static_cast<size_t>(std::max(count, 0)));
    int report[2];
    // O_CLOEXEC lets a successful execve close the write end, so the parent reads end of file; a
    // failing child writes its errno instead.
    if (pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    pid = fork();
    if (pid == 0) {
        int error = 0;
        const int null = open("/dev/null", O_RDWR);
        // Groups, then gid, then uid: once setuid gives up root, the other two calls would be
        // refused. Any failure skips the exec and is reported through the pipe.
        if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
            !closeAllBut(report[1]) || setsid() < 0 ||
            setgroups(groups.size(), groups.data()) != 0 || setgid(user.gid) != 0 ||
            setuid(user.uid) != 0) {
            error = errno;
        } else {
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int signal = 1; signal < NSIG; ++signal) {
                ::signal(signal, SIG_DFL);
            }
            execve(program.c_str(), argv, envp);
            error = errno;
        }
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    const int forkError = pid < 0 ? errno : 0;
    // The parent closes its write end, or the read would never see end of file. After a failed
    // fork no writer exists, and the read returns at once.
    close(report[1]);
    int childError = 0;
    ssize_t got = 0;
    do {
        got = read(report[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    if (forkError != 0) {
        return forkError;
    }
    // A whole errno means the program never ran: the child is exiting with 127, so it is reaped
    // here and the error returned.
    if (got == sizeof childError) {
        waitpid(pid, nullptr, 0);
        return childError;
    }
    return 0;
}

// The image name of a running process: the file it was started from, else its kernel name.
std::wstring imageName(const std::string& procFolder) {
    std::string name;
    char target[4096];
    // readlink adds no terminator, so length bounds the copy. The link is unreadable for kernel
    // threads and for processes we may not inspect, and comm names those.
    const ssize_t length = readlink((procFolder + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string path(target, static_cast<size_t>(length));
        if (path.ends_with(" (deleted)")) {
            path.resize(path.size() - 10);
        }
        name = path.substr(path.rfind('/') + 1);
    }
    if (name.empty()) {
        std::ifstream comm(procFolder + "/comm");
        std::getline(comm, name);
    }
    return decodeHostText(name);
}

uint32_t parentOf(const std::string& procFolder) {
    std::ifstream statFile(procFolder + "/stat");
    std::string text((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid ..."; the name may hold blanks and parentheses.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    char state = 0;
    unsigned parent = 0;
    // For "42 (a) b) S 7 ...", the last ')' skips the name, and sscanf reads state S and parent 7;
    // anything unreadable gives 0.
    return std::sscanf(text.c_str() + close + 1, " %c %u", &state, &parent) == 2 ? parent : 0;
}

}  // namespace

// The source keeps -1 for pid and pidfd, so its close() neither closes the descriptor nor reaps
// the child now owned here.
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_pidFd(std::exchange(other.m_pidFd, -1)),
      m_ended(other.m_ended),
      m_exitCode(other.m_exitCode) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        close();
        m_pid = std::exchange(other.m_pid, -1);
        m_pidFd = std::exchange(other.m_pidFd, -1);
        m_ended = other.m_ended;
        m_exitCode = other.m_exitCode;
    }
    return *this;
}

// Collects the status at most once, then answers from the cache. Without blocking, waitid returns
// 0 but leaves si_pid 0 while the child runs, hence the si_pid check.
bool ProcessHandle::reap(bool block) {
    if (m_ended) {
        return true;
    }
    siginfo_t info{};
    int result = 0;
    do {
        result = waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | (block ? 0 : WNOHANG));
    } while (result != 0 && errno == EINTR);
    if (result != 0 || info.si_pid != m_pid) {
        return false;
    }
    m_ended = true;
    // A child ended by a signal has no exit status and reports 1.
    m_exitCode = info.si_code == CLD_EXITED ? static_cast<uint32_t>(info.si_status) : 1;
    return true;
}

uint32_t ProcessHandle::wait(uint32_t timeoutMs) {
    if (!valid()) {
        setLastError(kErrorInvalidHandle);
        return kWaitFailed;
    }
    if (m_ended) {
        return kWaitObject0;
    }
    // poll takes an int; longer waits go round in slices.
    constexpr uint32_t kSlice = 1u << 30;
    uint32_t left = timeoutMs;
    while (true) {
        // A timeout of 3000 polls one 3000 ms slice, and 2^31 ms goes round as two slices of 2^30.
        // A timeout of 0 polls once without waiting and returns kWaitTimeout unless the child has
        // exited. EINTR repeats the same slice.
        const int slice = timeoutMs == kInfinite ? -1 : static_cast<int>(std::min(left, kSlice));
        pollfd watched{m_pidFd, POLLIN, 0};
        const int ready = poll(&watched, 1, slice);
        if (ready > 0) {
            return reap(true) ? kWaitObject0 : (setLastErrorFromErrno(), kWaitFailed);
        }
        if (ready < 0 && errno != EINTR) {
            setLastErrorFromErrno();
            return kWaitFailed;
        }
        if (ready == 0 && timeoutMs != kInfinite) {
            left -= static_cast<uint32_t>(slice);
            if (left == 0) {
                return kWaitTimeout;
            }
        }
    }
}

bool ProcessHandle::exitCode(uint32_t& code) {
    if (!valid()) {
        setLastError(kErrorInvalidHandle);
        return false;
    }
    reap(false);
    code = m_ended ? m_exitCode : kStillActive;
    return true;
}

// A child still running is not waited for. The detached reaper collects it later, so it does not
// stay a zombie.
void ProcessHandle::close() {
    if (m_pidFd >= 0) {
        ::close(m_pidFd);
        m_pidFd = -1;
    }
    if (m_pid > 0 && !m_ended && !reap(false)) {
        reapInBackground(m_pid);
    }
    m_pid = -1;
}

void reapInBackground(pid_t pid) {
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

std::string resolveProgram(std::wstring_view program) {
    if (program.empty()) {
        setLastError(kErrorFileNotFound);
        return {};
    }
    // A bare name never comes from our own folder or the working one: a program planted there
    // would run with our rights.
    const bool bare = program.find_first_of(L"\\/:") == std::wstring_view::npos;
    // A bare "notepad" becomes the system folder path plus \notepad; a name with a separator or
    // drive colon stays as written.
    const std::wstring windowsPath =
        bare ? specialFolderPath(kCsidlSystem) + L"\\" + std::wstring(program)
             : std::wstring(program);
    std::string path = toHostPath(windowsPath);
    if (!path.empty() && isRegularFile(path)) {
        return path;
    }
    // Only the last component counts: "tools.d\run" has no dot in "run", so "run.exe" is tried
    // too, while "app.bin" is tried only as written.
    const std::wstring_view name = program.substr(program.find_last_of(L"\\/") + 1);
    if (name.find(L'.') == std::wstring_view::npos) {
        path = toHostPath(windowsPath + L".exe");
        if (!path.empty() && isRegularFile(path)) {
            return path;
        }
    }
    setLastError(kErrorFileNotFound);
    return {};
}

ProcessHandle createProcess(std::wstring_view commandLine, bool show, const UserToken* user) {
    (void)show;  // no window of a child is ours to show or hide
    const std::vector<std::wstring> arguments = splitCommandLine(commandLine);
    if (arguments.empty()) {
        setLastError(kErrorFileNotFound);
        return {};
    }
    const std::string program = resolveProgram(arguments[0]);
    if (program.empty()) {
        return {};
    }
    makeRunnable(program);
    // argv[0] is the resolved host path, not the name the caller wrote.
    std::vector<std::string> words{program};
    for (size_t i = 1; i < arguments.size(); ++i) {
        words.push_back(encodeHostText(arguments[i]));
    }
    // A token for our own uid spawns as us and keeps HOME, USER and LOGNAME.
    const bool switchUser = user && user->uid != geteuid();
    std::vector<std::string> variables = childEnvironment(commandLine, switchUser ? user : nullptr);
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(variables);
    pid_t pid = -1;
    const int failed = switchUser ? spawnAsUser(pid, program, argv.data(), envp.data(), *user)
                                  : spawnAsUs(pid, program, argv.data(), envp.data());
    if (failed != 0) {
        setLastError(winErrorFromErrno(failed));
        return {};
    }
    // The C library of this system declares pidfd_open without C linkage.
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        setLastErrorFromErrno();
        reapInBackground(pid);
        return {};
    }
    setLastError(kErrorSuccess);
    return ProcessHandle(pid, pidFd);
}

std::vector<ProcessEntry> snapshotProcesses() {
    std::vector<ProcessEntry> entries;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) {
        setLastErrorFromErrno();
        return entries;
    }
    while (const dirent* entry = readdir(proc.get())) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string folder = "/proc/" + name;
        ProcessEntry process;
        process.id = static_cast<uint32_t>(std::stoul(name));
        process.parentId = parentOf(folder);
        process.exeFile = imageName(folder);
        // A process that ended while we looked has no name left to report.
        if (!process.exeFile.empty()) {
            entries.push_back(std::move(process));
        }
    }
    // readdir gives no order, so entries are sorted by id.
    std::sort(entries.begin(), entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.id < b.id; });
    return entries;
}

}  // namespace platform
