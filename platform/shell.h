#pragma once

#include <cstdint>
#include <string_view>

// The desktop shell's "open" verb. Results are those of ShellExecute: greater than 32 on
// success, otherwise a Windows shell error code.
namespace platform {

enum ShellError : uint32_t {
    kShellFileNotFound = 2,    // no opener program could be started
    kShellNoAssociation = 31,  // the opener found nothing to open it with
};

// ShellExecute "open" of a URL, or of a document given by its Windows path, with the desktop's
// handler: `gio open`, else `xdg-open`; $TARVIK_OPENER names a program to use instead.
uint32_t shellOpen(std::wstring_view target);

// Starts the web browser on `url`: `sensible-browser`, else `xdg-open`; $TARVIK_BROWSER names a
// program to use instead. Anything but a "scheme:" URL is refused (kShellFileNotFound).
uint32_t openInBrowser(std::wstring_view url);

}  // namespace platform
