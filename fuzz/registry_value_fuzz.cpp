#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_temp_folder.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "telemetry/pcid_registry.h"
#include "utility/usystem.h"

namespace {

void store(platform::RegHandle root, std::wstring_view key, std::wstring_view name,
           std::string_view bytes) {
    platform::RegKeyHandle handle;
    if (platform::regCreateKey(root, key, platform::kKeyAllAccess, handle.receive()) == 0) {
        platform::regSetValue(handle.get(), name, platform::kRegSz, bytes.data(),
                              static_cast<uint32_t>(bytes.size()));
    }
}

}  // namespace

// Registry string data is written by other programs: any bytes may sit where text is expected.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::usePrivatePrefix();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    store(platform::kHkeyCurrentUser, L"Software\\zoro", L"pcmac", bytes);
    store(platform::kHkeyLocalMachine, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
          L"CurrentBuild", bytes);

    // The value is read into a 1024-byte buffer; one that fills it needs no terminator.
    const std::string pcid = telemetry::readRegistryPcid();
    if (pcid.size() > 1024 || pcid.find('\0') != std::string::npos || !platform::decodeUtf8(pcid)) {
        __builtin_trap();
    }
    (void)utility::usystem::checkWindows11();
    return 0;
}
