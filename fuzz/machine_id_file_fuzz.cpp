/*
 * Feeds arbitrary bytes to the machine-id reader, whose id must hold no NUL and at most half the
 * read limit in characters, and to the hardware address parser, which yields none or eight.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "telemetry/machine_id.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring id = telemetry::machineIdFromFileBytes(bytes);
    if (id.size() > telemetry::kMachineIdReadLimit / 2 || id.find(L'\0') != std::wstring::npos) {
        __builtin_trap();
    }
    const telemetry::HardwareAddress address = telemetry::parseHardwareAddress(bytes);
    if (!address.empty() && address.size() != 8) {
        __builtin_trap();
    }
    return 0;
}
