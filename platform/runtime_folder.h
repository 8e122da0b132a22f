#pragma once

#include <string>
#include <string_view>

// Where the session's named objects (mutexes, IPC windows) live as files.
namespace platform {

// $XDG_RUNTIME_DIR/tarvik, else /tmp/tarvik-<uid>, created when missing. False (errno set) when
// it cannot be made or is not ours alone: anyone who can write into it could take our names.
bool userRuntimeFolder(std::string* folder);

// A file name for the object `name` of a kind: distinct names give distinct file names. Bytes
// other than letters, digits and "-_{}" are written %XX; a name encoded longer than `maxEncoded`
// keeps its start and a hash of the whole.
std::string runtimeFileName(std::string_view kind, std::wstring_view name, size_t maxEncoded);

}  // namespace platform
