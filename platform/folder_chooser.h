#pragma once

#include <functional>
#include <string>

namespace platform {

class HostWindow;

// Opens the desktop's folder chooser over `owner` (modal to it) in the folder `startFolder` (a
// Windows path) and returns at once. `chosen` gets the Windows path of the confirmed folder;
// it is not called when the user cancels or no display can be opened.
void chooseFolder(const HostWindow* owner, const std::string& title,
                  const std::wstring& startFolder, std::function<void(const std::wstring&)> chosen);

}  // namespace platform
