#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The sources of the machine identifier other than the registry: the identifier file another
// program of the maker leaves in the roaming folder, and the network adapters' hardware
// addresses. The registry value and its write-back belong to vevo::GoogleAnalytics.
namespace telemetry {

// The identifier file's name below the roaming application-data folder.
inline constexpr wchar_t kMachineIdFileName[] = L"\\quorbine_brisca.data";
// Only the file's first bytes are looked at, and a file that short holds no identifier.
inline constexpr size_t kMachineIdReadLimit = 128;
inline constexpr size_t kMachineIdMinBytes = 31;

// The identifier held by the first bytes of the file (UTF-16LE, no terminator, no byte-order
// mark): empty when too short. The text ends at an embedded zero, as the reader of a C string
// would see it.
std::wstring machineIdFromFileBytes(std::string_view bytes);

// Reads the identifier file of the current user; empty when it is missing or unusable.
std::wstring readMachineIdFile();

// The hardware address fields of the network adapters, loopback excluded, in listing order:
// eight bytes each, zero-padded. The adapters are read from $TARVIK_SYSFS_NET when set, from
// /sys/class/net otherwise.
using HardwareAddress = std::vector<uint8_t>;
std::vector<HardwareAddress> networkHardwareAddresses();
std::vector<HardwareAddress> networkHardwareAddresses(const std::string& sysfsNetRoot);

// "aa:bb:..." as the kernel prints it, into the eight-byte field (longer addresses are cut);
// empty when the text is not such an address.
HardwareAddress parseHardwareAddress(std::string_view text);

// MD5 of the sorted twelve-digit addresses joined by "|", as 32 lower-case digits, prefixed by
// the count in hexadecimal and "-" when there is more than one address. Addresses whose field is
// all zero are skipped; empty when none is left.
std::string adapterIdentifier(const std::vector<HardwareAddress>& addresses);

}  // namespace telemetry
