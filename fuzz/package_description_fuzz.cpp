/*
 * Applies an arbitrary package description, then checks that each task names a url, game id or
 * package and holds no pipe or double quote, and that shortcut name and title stay one file name
 * and one line.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/campaign_settings.h"
#include "model/safe_text.h"

namespace {

bool breaksOut(const std::wstring& value) {
    return value.find_first_of(L"|\"") != std::wstring::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CampaignSettings settings;
    std::vector<ApkTask> tasks;
    applyPackageDescription(std::string_view(reinterpret_cast<const char*>(data), size), settings,
                            tasks);
    for (const ApkTask& task : tasks) {
        if (task.url.empty() && task.gameId.empty() && task.package.empty()) {
            __builtin_trap();
        }
        if (breaksOut(task.url) || breaksOut(task.package) || breaksOut(task.name) ||
            breaksOut(task.resolution) || breaksOut(task.gameId) || breaksOut(task.obbUrl)) {
            __builtin_trap();
        }
    }
    // What the settings become on disk stays one file name and one line.
    const std::wstring name = safe_text::fileName(settings.shortcutName, L"shortcut");
    // Empty, "." and ".." or any slash or colon would name another folder or drive instead of a
    // file.
    if (name.empty() || name == L"." || name == L".." ||
        name.find_first_of(L"\\/:") != std::wstring::npos) {
        __builtin_trap();
    }
    // Building the set with length 3 keeps the NUL in it; a plain literal would stop before it.
    if (safe_text::settingValue(settings.title).find_first_of(std::wstring(L"\r\n\0", 3)) !=
        std::wstring::npos) {
        __builtin_trap();
    }
    return 0;
}
