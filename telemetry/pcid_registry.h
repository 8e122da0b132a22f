#pragma once

#include <string>

// The machine identifier's registry value: HKEY_CURRENT_USER "Software\zoro\" "pcmac".
namespace telemetry {

// The value as a zero-terminated narrow string; empty when the key or value cannot be read.
std::string readRegistryPcid();

// Writes the value as REG_SZ; a failure is logged and otherwise ignored.
void saveRegistryPcid(const std::string& pcid);

}  // namespace telemetry
