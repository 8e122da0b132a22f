#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

// The identity a process runs as; stands in for a Windows access token.
namespace platform {

struct UserToken {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;  // the account name
    std::string home;
};

// The account this process runs as.
UserToken currentUserToken();

// The user of the graphical desktop session (the owner of the Wayland or X display this process
// is told about): the identity the desktop shell runs as. nullopt with a Windows error in
// `status` when there is no local desktop session or its owner is unknown.
std::optional<UserToken> desktopUserToken(uint32_t& status);

// The identity the desktop shell gives the programs it starts, which a program we start
// without our rights should have: as root, the desktop session's user; otherwise ourselves.
std::optional<UserToken> shellUserToken(uint32_t& status);

// The account name of a user id, or the id as text when the system has no name for it.
std::string accountName(uid_t uid);

}  // namespace platform
