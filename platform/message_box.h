#pragma once

#include <string>

namespace platform {

// A system message box with only an OK button and no owner: a GTK dialog when a display can be
// opened, otherwise "caption: text" on standard error.
void showSystemMessageBox(const std::wstring& text, const std::wstring& caption);

}  // namespace platform
