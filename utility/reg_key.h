#pragma once

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace utility {

// One open registry key whose string values are read with narrow (ANSI) names. Failures are
// logged and returned as the registry status.
class RegKey {
  public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Opens `subKey` below `root` with `access` (KEY_READ | KEY_WOW64_64KEY reads the 64-bit
    // view), closing a key opened before. Returns the registry status.
    int32_t RegRegOpen(platform::RegHandle root, const std::string& subKey, uint32_t access);

    // Reads the value `name` as a zero-terminated narrow string of at most 1023 bytes. Returns
    // the registry status, or -1 when no key is open; `out` changes only on success.
    int32_t RegRead(const std::string& name, std::string& out);

    void close() { m_hKey.close(); }

  private:
    platform::RegKeyHandle m_hKey;
};

}  // namespace utility
