#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Small files read and replaced whole, by Windows path.
namespace platform {

// The whole file; false (last error set) when it cannot be read, is no regular file
// (kErrorAccessDenied) or is larger than `limit` (kErrorNotEnoughMemory).
bool readWholeFile(std::wstring_view path, uint64_t limit, std::string& bytes);

// Replaces the file's contents: written beside it and moved into place, so a reader sees the
// old contents or the new, never a part.
bool replaceWholeFile(std::wstring_view path, std::string_view bytes);

}  // namespace platform
