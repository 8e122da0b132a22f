/*
 * Finds user identities in the password database and, for the desktop shell, from the owner of the
 * local display socket. tokenOf is the shared lookup. currentUserToken falls back to the id and
 * $HOME when the lookup fails, while desktopUserToken reports failure through status instead.
 */
#include "platform/user_token.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/last_error.h"

namespace platform {
namespace {

std::optional<UserToken> tokenOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Any failure, including an entry too large for the 16384-byte buffer, counts as no such user.
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return std::nullopt;
    }
    return UserToken{uid, found->pw_gid, found->pw_name, found->pw_dir};
}

// The socket of the display named by the environment, if it is a local one.
std::string displaySocket() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // A relative Wayland name with no runtime folder falls through to DISPLAY.
    if (wayland && *wayland) {
        if (*wayland == '/') {
            return wayland;
        }
        if (runtime && *runtime) {
            return std::string(runtime) + "/" + wayland;
        }
    }
    // ":N" or ":N.S"; a display with a host part is not this machine's session.
    const char* x11 = std::getenv("DISPLAY");
    if (!x11 || x11[0] != ':') {
        return {};
    }
    std::string number(x11 + 1);
    // ":1.0" leaves "1", which gives "/tmp/.X11-unix/X1"; ":" or ":x" give empty.
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    return "/tmp/.X11-unix/X" + number;
}

}  // namespace

std::string accountName(uid_t uid) {
    const auto token = tokenOf(uid);
    return token ? token->name : std::to_string(uid);
}

UserToken currentUserToken() {
    const uid_t uid = geteuid();
    if (auto token = tokenOf(uid)) {
        return *token;
    }
    const char* home = std::getenv("HOME");
    // With no database entry, the id serves as the name, as in accountName.
    return UserToken{uid, getegid(), std::to_string(uid), home ? home : ""};
}

std::optional<UserToken> desktopUserToken(uint32_t& status) {
    const std::string socket = displaySocket();
    struct stat info {};
    if (socket.empty() || stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        status = kErrorFileNotFound;
        return std::nullopt;
    }
    // The socket's owner is taken as the session's user.
    auto token = tokenOf(info.st_uid);
    status = token ? kErrorSuccess : kErrorNoSuchUser;
    return token;
}

std::optional<UserToken> shellUserToken(uint32_t& status) {
    // Only root looks for the desktop user; any other user already is the identity to give.
    if (geteuid() != 0) {
        status = kErrorSuccess;
        return currentUserToken();
    }
    return desktopUserToken(status);
}

}  // namespace platform
