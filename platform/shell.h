#pragma once

#include <cstdint>
#include <string_view>

// The desktop shell's verbs. Results are those of ShellExecute: greater than 32 on
// success, otherwise a Windows shell error code.
namespace platform {

enum ShellError : uint32_t {
    kShellFileNotFound = 2,  // no opener program could be started
    kShellPathNotFound = 3,
    kShellAccessDenied = 5,
    kShellBadFormat = 11,
    kShellNoAssociation = 31,  // the opener found nothing to open it with
};

// ShellExecute "open" of a URL, or of a document given by its Windows path, with the desktop's
// handler: `gio open`, else `xdg-open`; $TARVIK_OPENER names a program to use instead.
uint32_t shellOpen(std::wstring_view target);

// ShellExecute with the verb "open" or "runas": a program is started with the parameters (with
// "runas" too: there is no more than our own rights to ask for), anything else is opened as
// `shellOpen` does. `show` is the window's show state, which no window here has.
uint32_t shellExecute(std::wstring_view verb, std::wstring_view file, std::wstring_view parameters,
                      bool show);

// Starts the web browser on `url`: `sensible-browser`, else `xdg-open`; $TARVIK_BROWSER names a
// program to use instead. Anything but a "scheme:" URL is refused (kShellFileNotFound).
uint32_t openInBrowser(std::wstring_view url);

}  // namespace platform
