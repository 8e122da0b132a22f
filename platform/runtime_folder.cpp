/*
 * Chooses a private per-user folder for runtime files and builds file names from arbitrary wide
 * names. userRuntimeFolder creates the folder, or accepts an existing one only after checking it.
 * runtimeFileName percent-encodes the UTF-8 form of the name and caps its length with a hash
 * suffix.
 */
#include "platform/runtime_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"

namespace platform {

namespace {

// 64-bit FNV-1a over the bytes, used to tell long names apart after truncation.
uint64_t fnv1a(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    return hash;
}

}  // namespace

bool userRuntimeFolder(std::string* folder) {
    // A relative XDG_RUNTIME_DIR is ignored in favour of /tmp/tarvik-<euid>.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    *folder = runtime && runtime[0] == '/' ? std::string(runtime) + "/tarvik"
                                           : "/tmp/tarvik-" + std::to_string(geteuid());
    if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info = {};
    // lstat does not follow symlinks, so a link in the folder's place fails the directory check.
    if (lstat(folder->c_str(), &info) != 0) {
        return false;
    }
    // The folder must be a directory owned by the effective user with no group or other permission
    // bits; otherwise errno is set to EACCES.
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

std::string runtimeFileName(std::string_view kind, std::wstring_view name, size_t maxEncoded) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = encodeUtf8(name);
    std::string encoded;
    for (unsigned char c : utf8) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '{' || c == '}';
        if (plain) {
            encoded.push_back(static_cast<char>(c));
        } else {
            // Any other byte becomes %XX in upper-case hex, so "a b" gives "a%20b".
            encoded += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    // A longer result keeps maxEncoded characters and appends "~" plus 16 hex digits hashed from
    // the full UTF-8 name, so it is at most maxEncoded + 17 characters.
    if (encoded.size() > maxEncoded) {
        char hash[20];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(utf8)));
        encoded = encoded.substr(0, maxEncoded) + hash;
    }
    return std::string(kind) + "." + encoded;
}

}  // namespace platform
