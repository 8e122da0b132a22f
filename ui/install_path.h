#pragma once

#include <string>

#include "model/config_imp.h"
#include "model/install_location.h"

// The install folder the user chooses on the start page: how a chosen folder becomes the
// emulator's folder, and when the window suggests the recommended drive instead.
namespace ui {

// Appended to a bare folder ("Tarvik\Tarvik9\") and to a brand folder ("Tarvik9\").
std::wstring editionSubFolder(const ConfigImp& config);
std::wstring editionFolder(const ConfigImp& config);

// A chosen folder as it is stored: with a final "\", the edition's folders added to a drive
// root, a brand folder or a folder that names no emulator, and tidied when it is valid.
std::wstring normalizeInstallPath(std::wstring path, const ConfigImp& config);

// Forward slashes become back slashes; a leading run of them becomes one.
std::wstring backslashPath(const std::wstring& path);

enum class PathQuestion { None, Ssd, Space };

struct PathAdvice {
    PathQuestion question = PathQuestion::None;
    std::wstring target;  // the folder the space question proposes
};

// Whether `path` (as the user gave it) deserves a question, given the recommended folder.
// `previousPath` is the install folder before the change. Logs as the window does.
PathAdvice adviseInstallPath(bool userChosen, const std::wstring& path,
                             const std::wstring& previousPath, const InstallLocation& location);

// A translated text with "%s" placeholders filled in, cut to 255 characters; a text whose
// placeholders do not match comes back unformatted.
std::wstring formatBoxText(const std::wstring& format, const std::wstring& first,
                           const std::wstring& second = {});

}  // namespace ui
