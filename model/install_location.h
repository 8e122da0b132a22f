#pragma once

#include <string>

// Existing installations and the folder the install goes to.
struct InstallLocation {
    // TarvikX install folder; ends with "\" except when the main window replaced it.
    std::wstring installPath;
    bool compatible9 = false;         // a Tarvik9 of a recent enough version is installed
    bool isNewPlayer = true;          // no earlier installation was found
    std::wstring defaultInstallPath;  // set only when no earlier TarvikX was found
    bool defaultDriveIsSsd = false;
};
