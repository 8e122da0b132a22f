// taskkill.exe: the layer's process terminator. Understands the forced form the installer
// uses, "/F /IM name [/T]", and "/PID id"; names match without regard to case, as on Windows.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/process.h"
#include "standins/standin.h"
#include "utility/strings.h"

namespace {

// The targets from the command line: image names kept lowercased for matching, process ids, and
// whether /T asked for descendants too.
struct Request {
    std::vector<std::wstring> names;
    std::vector<uint32_t> ids;
    bool tree = false;
};

std::wstring lower(std::wstring text) {
    utility::toLowerAscii(text);
    return text;
}

// Reads options from arguments[1] on, arguments[0] being the program, and matches option words in
// any case. An unknown word, or /IM or /PID with no value after it, makes the whole line invalid,
// and so does a line naming no target. For example "/F /IM Setup.EXE /T" gives names {"setup.exe"}
// with tree set.
bool parse(const std::vector<std::wstring>& arguments, Request& request) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::wstring option = lower(arguments[i]);
        if (option == L"/f") {
            continue;  // every termination here is forced
        }
        if (option == L"/t") {
            request.tree = true;
        } else if (option == L"/im" && i + 1 < arguments.size()) {
            request.names.push_back(lower(arguments[++i]));
        } else if (option == L"/pid" && i + 1 < arguments.size()) {
            const std::string digits = platform::encodeUtf8(arguments[++i]);
            // Nine digits at most keeps the value no larger than 999999999, below the uint32_t
            // limit, so stoul cannot overflow and the cast loses nothing.
            if (!utility::isAllDigits(digits) || digits.size() > 9) {
                return false;
            }
            request.ids.push_back(static_cast<uint32_t>(std::stoul(digits)));
        } else {
            return false;
        }
    }
    return !request.names.empty() || !request.ids.empty();
}

// The process and, with /T, everything it started, children first.
void collect(const std::vector<platform::ProcessEntry>& snapshot, uint32_t id, bool tree,
             std::vector<uint32_t>& out, std::set<uint32_t>& seen) {
    // The set is shared across all targets, so a process reached twice, as a named target inside
    // another target's tree or through a parentage loop, is listed and killed only once.
    if (!seen.insert(id).second) {
        return;
    }
    if (tree) {
        for (const platform::ProcessEntry& entry : snapshot) {
            if (entry.parentId == id) {
                collect(snapshot, entry.id, tree, out, seen);
            }
        }
    }
    // Added after the recursion, so descendants come before the process itself and are killed
    // first.
    out.push_back(id);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::wstring> arguments =
        platform::splitCommandLine(standin::commandLine(argc, argv));
    Request request;
    if (!parse(arguments, request)) {
        std::puts("ERROR: Invalid syntax. Type \"TASKKILL /?\" for usage.");
        return 1;
    }
    const std::vector<platform::ProcessEntry> snapshot = platform::snapshotProcesses();
    std::vector<std::pair<uint32_t, std::wstring>> targets;
    // A process is a target when its image name matches a given name without regard to case, or
    // its id is a given id; this process itself is never targeted.
    for (const platform::ProcessEntry& entry : snapshot) {
        bool wanted = false;
        for (const std::wstring& name : request.names) {
            wanted = wanted || lower(entry.exeFile) == name;
        }
        for (uint32_t id : request.ids) {
            wanted = wanted || entry.id == id;
        }
        if (wanted && entry.id != static_cast<uint32_t>(getpid())) {
            targets.emplace_back(entry.id, entry.exeFile);
        }
    }
    // A given id or name that is absent from the snapshot is not reported on its own; the run ends
    // with code 128 only when nothing matched at all.
    if (targets.empty()) {
        std::puts("ERROR: The process not found.");
        return 128;
    }
    int failures = 0;
    std::set<uint32_t> seen;
    for (const auto& [id, name] : targets) {
        std::vector<uint32_t> doomed;
        collect(snapshot, id, request.tree, doomed, seen);
        for (uint32_t pid : doomed) {
            // A process that exited after the snapshot fails here and makes the exit code 1.
            if (kill(static_cast<pid_t>(pid), SIGKILL) == 0) {
                std::printf("SUCCESS: The process with PID %u has been terminated.\n", pid);
            } else {
                std::printf("ERROR: The process with PID %u could not be terminated.\n", pid);
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
