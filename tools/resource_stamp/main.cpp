// tarvik-stamp: writes resources into one of our executables after it is linked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/host_file.h"
#include "platform/pe_version.h"
#include "platform/resources.h"

namespace {

// Far more than any resource we ship; a resource's size is a 32-bit field.
constexpr uint64_t kMaxResourceBytes = 256 * 1024 * 1024;

// Printed by usage(), which exits 2; the lines describe what main and parseVersion accept, so a
// change to either needs a change here.
constexpr const char* kUsage =
    "usage: tarvik-stamp EXE [--version A.B.C.D] [--resource TYPE ID FILE]...\n"
    "  --version   the file and product version (1 to 4 numbers up to 65535; missing ones 0)\n"
    "  --resource  the bytes of FILE as resource TYPE (\"ZIPRES\", \"#3\" ...) number ID\n"
    "Resources of the same type and number are replaced; the executable's others are kept.\n";

// Only plain decimal digits pass, so the sign, leading space and hex forms that strtoul would take
// are refused, as is empty text. Ten digits can exceed unsigned long, but strtoul then returns
// ULONG_MAX, which fails the check against the 0xFFFF that every caller here passes.
std::optional<unsigned long> parseNumber(const std::string& text, unsigned long max) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != text.npos) {
        return std::nullopt;
    }
    const unsigned long value = std::strtoul(text.c_str(), nullptr, 10);
    return value <= max ? std::optional(value) : std::nullopt;
}

// "1.2.3.4", or fewer parts ("1.0.0" as a project version gives 1.0.0.0).
std::optional<platform::FixedFileInfo> parseVersion(const std::string& text) {
    unsigned long parts[4] = {};
    size_t count = 0;
    for (size_t start = 0; count < 4; ++count) {
        const size_t dot = text.find('.', start);
        const auto part = parseNumber(text.substr(start, dot - start), 0xFFFF);
        if (!part) {
            return std::nullopt;
        }
        parts[count] = *part;
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    if (count == 4) {
        return std::nullopt;  // a fifth part
    }
    platform::FixedFileInfo info;
    info.fileVersionMs = static_cast<uint32_t>(parts[0] << 16 | parts[1]);
    info.fileVersionLs = static_cast<uint32_t>(parts[2] << 16 | parts[3]);
    info.productVersionMs = info.fileVersionMs;
    info.productVersionLs = info.fileVersionLs;
    return info;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    // Reads at most kMaxResourceBytes; a file that cannot be read gives nullopt.
    platform::HostFile file = platform::readHostFile(path, kMaxResourceBytes);
    return file.read() ? std::optional(std::move(file.bytes)) : std::nullopt;
}

// Runtime failures exit 1, while usage() exits 2, so callers can tell a bad command line apart.
int fail(const std::string& message) {
    std::fprintf(stderr, "tarvik-stamp: %s\n", message.c_str());
    return 1;
}

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // The executable has to come first; an option in its place is a usage error.
    if (args.empty() || args[0].rfind("--", 0) == 0) {
        return usage();
    }
    std::vector<platform::NewResource> resources;
    // Each option consumes a fixed number of arguments. An option with too few arguments left, or
    // any unknown word, falls through to usage.
    for (size_t i = 1; i < args.size();) {
        if (args[i] == "--version" && i + 1 < args.size()) {
            const auto info = parseVersion(args[i + 1]);
            if (!info) {
                return fail("'" + args[i + 1] + "' is not a version A.B.C.D");
            }
            resources.push_back({std::string(platform::kVersionResourceType),
                                 platform::kVersionResourceId,
                                 platform::encodeFixedFileInfo(*info)});
            i += 2;
        } else if (args[i] == "--resource" && i + 3 < args.size()) {
            const auto id = parseNumber(args[i + 2], 0xFFFF);
            const auto bytes = readWholeFile(args[i + 3]);
            // Both the number and the file are checked before the error is built, so the file is
            // read even when the number is bad. The message reports the number first.
            if (!id || !bytes) {
                return fail(!id ? "'" + args[i + 2] + "' is not a resource number (0 to 65535)"
                                : "cannot read " + args[i + 3]);
            }
            resources.push_back({args[i + 1], static_cast<uint32_t>(*id), *bytes});
            i += 4;
        } else {
            return usage();
        }
    }
    std::string error;
    // writeResources runs only after every argument has parsed, so a bad argument leaves the
    // executable as it was.
    return platform::writeResources(args[0], resources, &error) ? 0 : fail(error);
}
