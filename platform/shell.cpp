#include "platform/shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/process.h"

extern char** environ;

namespace platform {
namespace {

using Command = std::vector<std::string>;

constexpr uint32_t kShellSuccess = 42;
// Openers hand the target over and end; one still running after this is a browser that runs
// in the foreground, which counts as opened.
constexpr auto kOpenerWait = std::chrono::seconds(3);

// "scheme:..." with a scheme of two or more characters that starts with a letter, so that a
// URL never reads as an option of the opener; "C:\..." is a path.
bool isUrl(std::wstring_view target) {
    const size_t colon = target.find(L':');
    const auto letter = [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    };
    if (colon == std::wstring_view::npos || colon < 2 || !letter(target[0])) {
        return false;
    }
    for (wchar_t c : target.substr(0, colon)) {
        const bool schemeChar = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') ||
                                (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
        if (!schemeChar) {
            return false;
        }
    }
    return true;
}

std::vector<Command> commandsFrom(const char* overrideVariable, std::vector<Command> defaults) {
    const char* chosen = std::getenv(overrideVariable);
    return chosen && *chosen ? std::vector<Command>{{chosen}} : defaults;
}

uint32_t waitForOpener(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kOpenerWait;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kShellSuccess
                                                                 : kShellNoAssociation;
        }
        if (done < 0 && errno != EINTR) {
            return kShellNoAssociation;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reapInBackground(pid);
    return kShellSuccess;
}

// Runs the first command that can be started, in a session of its own so that it outlives us.
uint32_t runFirst(const std::vector<Command>& commands, const std::string& argument) {
    for (const Command& command : commands) {
        std::vector<std::string> words = command;
        words.push_back(argument);
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        pid_t pid = -1;
        const int failed = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        if (failed == 0) {
            return waitForOpener(pid);
        }
    }
    return kShellFileNotFound;
}

bool isProgramFile(const std::string& hostPath) {
    char magic[4] = {};
    std::FILE* file = std::fopen(hostPath.c_str(), "rb");
    if (!file) {
        return false;
    }
    const size_t got = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    return (got == 4 && std::memcmp(magic,
                                    "\x7f"
                                    "ELF",
                                    4) == 0) ||
           (got >= 2 && magic[0] == '#' && magic[1] == '!') ||
           (got >= 2 && magic[0] == 'M' && magic[1] == 'Z');
}

uint32_t shellErrorFrom(uint32_t error) {
    switch (error) {
        case kErrorFileNotFound:
            return kShellFileNotFound;
        case kErrorPathNotFound:
            return kShellPathNotFound;
        case kErrorAccessDenied:
            return kShellAccessDenied;
        case kErrorBadExeFormat:
            return kShellBadFormat;
        default:
            return kShellNoAssociation;
    }
}

}  // namespace

uint32_t shellOpen(std::wstring_view target) {
    std::string argument = isUrl(target) ? encodeUtf8(target) : toHostPath(target);
    if (argument.empty()) {
        return kShellFileNotFound;
    }
    // A relative path is rooted at the working folder, the one Windows would open it in, so a
    // name such as "--version" never reads as an option: not every opener knows "--".
    if (!isUrl(target) && argument[0] != '/') {
        std::error_code error;
        argument = (std::filesystem::current_path(error) / argument).string();
        if (error) {
            return kShellFileNotFound;
        }
    }
    return runFirst(commandsFrom("TARVIK_OPENER", {{"gio", "open"}, {"xdg-open"}}), argument);
}

uint32_t shellExecute(std::wstring_view verb, std::wstring_view file, std::wstring_view parameters,
                      bool show) {
    if (verb != L"open" && verb != L"runas") {
        setLastError(kErrorNoAssociation);
        return kShellNoAssociation;
    }
    if (isUrl(file)) {
        return shellOpen(file);
    }
    const std::string hostPath = toHostPath(file);
    struct stat info {};
    if (hostPath.empty() || stat(hostPath.c_str(), &info) != 0) {
        setLastError(kErrorFileNotFound);
        return kShellFileNotFound;
    }
    if (!S_ISREG(info.st_mode) || !isProgramFile(hostPath)) {
        return shellOpen(file);
    }
    std::wstring commandLine = L"\"" + std::wstring(file) + L"\"";
    if (!parameters.empty()) {
        commandLine += L" " + std::wstring(parameters);
    }
    ProcessHandle process = createProcess(commandLine, show);
    return process.valid() ? kShellSuccess : shellErrorFrom(getLastError());
}

uint32_t openInBrowser(std::wstring_view url) {
    // The address may come from a remote document; one that is not a URL could pass as an
    // option of the browser.
    if (!isUrl(url)) {
        return kShellFileNotFound;
    }
    return runFirst(commandsFrom("TARVIK_BROWSER", {{"sensible-browser"}, {"xdg-open"}}),
                    encodeUtf8(url));
}

}  // namespace platform
