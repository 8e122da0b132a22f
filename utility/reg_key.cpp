/*
 * Opens one registry key into the member handle and reads string values from it through a fixed
 * 1024-byte stack buffer. RegRead works only after a successful RegRegOpen and returns -1 without
 * one. Both methods log the platform's last error on failure and hand back the registry status
 * unchanged.
 */
#include "utility/reg_key.h"

#include <cstring>

#include "platform/last_error.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace utility {
namespace {
constexpr uint32_t kReadBufferBytes = 1024;
}

int32_t RegKey::RegRegOpen(platform::RegHandle root, const std::string& subKey, uint32_t access) {
    const auto status =
        static_cast<int32_t>(platform::regOpenKey(root, subKey, access, m_hKey.receive()));
    if (status != 0) {
        TLOG(L"open reg = %s, lastError = %d", ansiToWide(subKey),
             static_cast<int>(platform::getLastError()));
    }
    return status;
}

int32_t RegKey::RegRead(const std::string& name, std::string& out) {
    if (!m_hKey.valid()) {
        TLOG(L"m_hKey is null, query reg = %s", ansiToWide(name));
        return -1;
    }
    char buffer[kReadBufferBytes];
    // The size goes in as the buffer's capacity and comes back as the byte count written. A value
    // of 1024 narrow bytes plus its terminator does not fit, so the query fails rather than
    // cutting the value short.
    uint32_t size = kReadBufferBytes;
    const auto status =
        static_cast<int32_t>(platform::regQueryValue(m_hKey.get(), name, nullptr, buffer, &size));
    if (status != 0) {
        TLOG(L"read reg lastError = %d", static_cast<int>(platform::getLastError()));
        return status;
    }
    // Data stored without a terminator ends where the data ends.
    out.assign(buffer, strnlen(buffer, size));
    return status;
}

}  // namespace utility
