#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The emulated Windows environment on disk: a host folder holding drive C:, the drive map,
// the registry and the facts Windows would report about itself.
namespace platform {

struct DriveMapping {
    wchar_t letter = L'C';       // upper case
    std::string hostRoot;        // absolute host folder, no trailing slash except "/"
    std::string type = "fixed";  // fixed, removable, network, cdrom, ramdisk
    // Facts set instead of measured (tests, unusual hosts).
    std::optional<std::string> fileSystem;
    std::optional<uint64_t> freeBytes;
    std::optional<bool> solidState;
};

struct Prefix {
    std::string root;  // host folder of the prefix
    std::string userName;
    std::vector<DriveMapping> drives;  // ordered by letter
    uint32_t versionMajor = 6;
    uint32_t versionMinor = 2;
    uint32_t build = 19045;
    // The version the kernel reports to a program that asks past the compatibility layer.
    uint32_t trueVersionMajor = 10;
    std::string architecture = "x64";  // x64, x86 or ia64
    uint16_t uiLanguage = 0x0409;

    const DriveMapping* drive(wchar_t letter) const;
    // PROCESSOR_ARCHITECTURE_*: x64 9, ia64 6, x86 0, anything else 0xFFFF (unknown).
    uint16_t processorArchitecture() const;
    std::string registryPath() const { return root + "/registry.db"; }
};

// The prefix named by $TARVIK_PREFIX (default $XDG_DATA_HOME/tarvik/prefix), created with its
// folders and prefix.json on first use. Safe from any thread.
const Prefix& currentPrefix();

// Applies the settings of a prefix.json text over `prefix`; unknown or ill-typed entries are
// ignored, so a damaged file leaves the defaults.
void applyPrefixSettings(std::string_view json, Prefix& prefix);

// Reads $TARVIK_PREFIX again; for tests that switch prefixes between cases.
void reloadPrefix();

// The Windows language id for a POSIX locale name such as "de_DE.UTF-8" (0x0409 if unknown).
uint16_t languageIdFromLocaleName(const std::string& name);

}  // namespace platform
