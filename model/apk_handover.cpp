/*
 * Builds the pipe-separated handover string for the first app. App-store apps carry their URL,
 * name and icon. Otherwise an app with a game id carries that id, and an app with a package but no
 * URL carries only the package. Every value passes through parameterValue.
 */
#include "model/apk_handover.h"

#include "model/safe_text.h"

std::optional<std::wstring> playerHandover(const ApkTask& first) {
    using safe_text::parameterValue;
    const std::wstring package = parameterValue(first.package);
    const std::wstring head = L"apk=|show=true|package=" + package;
    if (first.fromAppStore) {
        return head + L"|downloadapkurl=" + parameterValue(first.url) + L";S.package=" + package +
               L";S.appname=" + parameterValue(first.name) + L";S.appicon=" +
               parameterValue(first.selectUrl) + L";S.appsize=96";
    }
    if (!first.gameId.empty()) {
        return head + L"|downloadgameid=" + parameterValue(first.gameId);
    }
    // An empty package, or a URL set on a non-store app without a game id, returns none.
    if (first.package.empty() || !first.url.empty()) {
        return std::nullopt;
    }
    return head + L"|downloadpackage=" + package;
}
