#pragma once

#include <optional>
#include <string>

#include "model/apk_task.h"

// The emulator's parameters for the first app when the emulator fetches it; none when the
// installer installs the apps itself (an app with a download URL, or one without a package).
std::optional<std::wstring> playerHandover(const ApkTask& first);
