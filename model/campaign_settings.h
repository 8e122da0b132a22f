#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/apk_task.h"

// What a campaign's package description asks of the installed emulator.
struct CampaignSettings {
    std::wstring launchImageLandscapeUrl;
    std::wstring launchImagePortraitUrl;
    std::wstring title;
    bool adShow = true;
    std::wstring runApp;
    bool runAppStore = true;
    std::wstring qqLink;
    std::wstring shortcutName;
    std::wstring shortcutIconUrl;
    bool cleanModel = false;
    std::wstring heapSize;
    int32_t useRoot = -1;  // -1 unset, 0 or 1

    bool operator==(const CampaignSettings&) const = default;
};

// Applies a package description: settings members of the right type replace their fields, and
// each usable "result" element appends a task. A text that is not a JSON object changes nothing.
void applyPackageDescription(std::string_view json, CampaignSettings& settings,
                             std::vector<ApkTask>& tasks);
