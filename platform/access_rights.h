#pragma once

#include <cstdint>

namespace platform {

// The generic rights, shared by files and registry keys as on Windows.
enum GenericAccess : uint32_t {
    kGenericAll = 0x10000000u,
    kGenericWrite = 0x40000000u,
    kGenericRead = 0x80000000u,
};

}  // namespace platform
