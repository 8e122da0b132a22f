#pragma once

#include <string>

// Font files registered for this process only (fontconfig application fonts): other programs
// never see them, and they go with the process.
namespace uikit {

// The number of faces added from the file at that Windows path; 0 when it is not a font.
int addPrivateFont(const std::wstring& path);
// Removes a file added before; the other private fonts stay.
bool removePrivateFont(const std::wstring& path);

}  // namespace uikit
