#pragma once

#include <string>

// One Android application to fetch and install into the emulator after it is installed.
struct ApkTask {
    std::wstring url;
    std::wstring package;
    std::wstring name;
    std::wstring selectUrl;
    std::wstring resolution;
    std::wstring gameId;
    std::wstring icon;
    std::wstring obbUrl;
    bool fromAppStore = false;
    bool isXapk = false;

    bool operator==(const ApkTask&) const = default;
};
