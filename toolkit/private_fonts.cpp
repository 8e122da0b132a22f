/*
 * Registers font files as fontconfig application fonts of the current configuration and removes
 * them again. Both directions read the configuration's list of application font files. Adding
 * compares the list's length before and after to count the faces the file brought. Removing
 * rebuilds the list without the file, because fontconfig can only clear all application fonts at
 * once.
 */
#include "toolkit/private_fonts.h"

#include <fontconfig/fontconfig.h>

#include <string_view>
#include <vector>

#include "platform/last_error.h"
#include "platform/paths.h"

namespace uikit {

namespace {

// One entry per face, so a file with several faces can appear several times.
std::vector<std::string> applicationFontFiles(FcConfig* config) {
    std::vector<std::string> files;
    const FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
    for (int i = 0; fonts != nullptr && i < fonts->nfont; ++i) {
        FcChar8* file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
            files.emplace_back(reinterpret_cast<const char*>(file));
        }
    }
    return files;
}

bool addFile(FcConfig* config, const std::string& hostPath) {
    return FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(hostPath.c_str()));
}

}  // namespace

int addPrivateFont(const std::wstring& path) {
    const std::string hostPath = platform::toHostPath(path);
    FcConfig* config = FcConfigGetCurrent();
    if (hostPath.empty() || config == nullptr) {
        platform::setLastError(platform::kErrorFileNotFound);
        return 0;
    }
    // The number of faces added is how much this list grows.
    const size_t before = applicationFontFiles(config).size();
    if (!addFile(config, hostPath)) {
        platform::setLastError(platform::kErrorFileNotFound);
        return 0;
    }
    platform::setLastError(platform::kErrorSuccess);
    return static_cast<int>(applicationFontFiles(config).size() - before);
}

bool removePrivateFont(const std::wstring& path) {
    const std::string hostPath = platform::toHostPath(path);
    FcConfig* config = FcConfigGetCurrent();
    if (config == nullptr) {
        return false;
    }
    const std::vector<std::string> files = applicationFontFiles(config);
    bool found = false;
    std::vector<std::string> kept;
    for (const std::string& file : files) {
        const bool match = file == hostPath;
        found = found || match;
        // Consecutive repeats of a kept file are one file with several faces, so it is added back
        // only once.
        if (!match && (kept.empty() || kept.back() != file)) {
            kept.push_back(file);
        }
    }
    if (!found) {
        return false;
    }
    // Application fonts can only be cleared together, so the others are added back.
    FcConfigAppFontClear(config);
    for (const std::string& file : kept) {
        addFile(config, file);
    }
    return true;
}

}  // namespace uikit
