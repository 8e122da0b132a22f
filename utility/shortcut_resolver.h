#pragma once

#include <cstdint>
#include <string>

#include "platform/byte_source.h"

namespace utility::usystem {

inline constexpr uint32_t kResolveFail = 0x80004005;  // E_FAIL
inline constexpr uint32_t kResolveInvalidParameter = 87;

// The local target path stored in a shell link file. 0 with `target` set; kResolveFail for a
// path shorter than 5 characters or without the extension ".lnk" (any case);
// kResolveInvalidParameter when the file cannot be read or names no local path. A stored path
// longer than the 516-byte buffer gives 0 and an empty target.
uint32_t resolveShortcutFromFile(const std::wstring& path, std::wstring& target);

// The same over the link's bytes.
uint32_t resolveShortcutFromBytes(const platform::ByteSource& link, std::wstring& target);

}  // namespace utility::usystem
