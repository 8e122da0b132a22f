/*
 * Reads and writes the machine identifier's registry value under the current user. The read opens
 * the key through utility::RegKey, and the write goes through the platform layer's create call.
 * Both name the 64-bit registry view, so 32-bit and 64-bit builds address the same value.
 */
#include "telemetry/pcid_registry.h"

#include <string_view>

#include "platform/last_error.h"
#include "platform/registry.h"
#include "utility/log.h"
#include "utility/reg_key.h"
#include "utility/strings.h"

namespace telemetry {

namespace {

constexpr char kPcidKey[] = "Software\\zoro\\";
constexpr char kPcidValue[] = "pcmac";
// The write-back is a step of the identifier's calculation and logs as such.
constexpr std::string_view kCalcFunction = "vevo::GoogleAnalytics::calcPCID";

}  // namespace

std::string readRegistryPcid() {
    utility::RegKey key;
    std::string value;
    if (key.RegRegOpen(platform::kHkeyCurrentUser, kPcidKey,
                       platform::kKeyRead | platform::kKeyWow64_64Key) == 0) {
        key.RegRead(kPcidValue, value);
    }
    return value;
}

void saveRegistryPcid(const std::string& pcid) {
    platform::RegKeyHandle key;
    // Write access is requested on top of read. A failure is logged with the platform's last error
    // code, and the value is then left unwritten.
    if (platform::regCreateKey(platform::kHkeyCurrentUser, std::string_view(kPcidKey),
                               platform::kKeyRead | platform::kKeyWrite | platform::kKeyWow64_64Key,
                               key.receive()) != 0) {
        // Logged under the calculation's function name, so this line sits with the rest of that
        // calculation in the log.
        utility::writeLog(kCalcFunction, __LINE__, L"save rcmac error %d",
                          static_cast<int>(platform::getLastError()));
        return;
    }
    // The narrow value is widened before it is stored as a string value. The result of
    // regSetString is not checked.
    platform::regSetString(key.get(), L"pcmac", utility::ansiToWide(pcid));
}

}  // namespace telemetry
