#include "platform/shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"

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

// Reaps a child that outlives the wait, so that it leaves no zombie behind.
void reapLater(pid_t pid) {
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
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
    reapLater(pid);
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

}  // namespace

uint32_t shellOpen(std::wstring_view target) {
    const std::string argument = isUrl(target) ? encodeUtf8(target) : toHostPath(target);
    if (argument.empty()) {
        return kShellFileNotFound;
    }
    return runFirst(commandsFrom("TARVIK_OPENER", {{"gio", "open"}, {"xdg-open"}}), argument);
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
