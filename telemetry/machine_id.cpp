/*
 * Supplies the fallback machine identifiers used when no stored one exists: text read from an
 * identifier file, and a digest of the network adapters' hardware addresses. The file is cut to
 * kMachineIdReadLimit bytes and decoded as UTF-16LE up to the first NUL. Adapters are read from a
 * sysfs-style directory with loopbacks skipped, and each address is parsed into a fixed eight-byte
 * field. adapterIdentifier then turns the usable addresses into an MD5 hex digest that does not
 * depend on their order.
 */
#include "telemetry/machine_id.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "platform/codepage.h"
#include "platform/host_file.h"
#include "platform/paths.h"
#include "telemetry/md5.h"

namespace telemetry {

namespace {

// Parsed addresses are padded or cut to this size, so "0a:1b:2c:3d:4e:5f" becomes 0a 1b 2c 3d 4e
// 5f 00 00.
constexpr size_t kAddressFieldBytes = 8;
constexpr char kLoopbackType[] = "772";  // ARPHRD_LOOPBACK

// The first line of a kernel table entry such as an adapter's address.
std::string readFirstLine(const std::filesystem::path& path) {
    constexpr uint64_t kLimit = 4096;
    std::string text = platform::readHostFile(path.string(), kLimit).bytes;
    // With no newline, find gives npos and the whole text is kept.
    return text.substr(0, text.find('\n'));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool isAllZero(const HardwareAddress& address) {
    return std::all_of(address.begin(), address.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

std::wstring machineIdFromFileBytes(std::string_view bytes) {
    bytes = bytes.substr(0, kMachineIdReadLimit);
    if (bytes.size() < kMachineIdMinBytes) {
        return {};
    }
    // An odd byte count drops its last byte, so 31 bytes decode to 15 characters.
    std::wstring text = platform::decodeUtf16Le(bytes.substr(0, bytes.size() / 2 * 2));
    const size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) {
        text.resize(zero);
    }
    return text;
}

std::wstring readMachineIdFile() {
    const std::wstring folder = platform::specialFolderPath(platform::kCsidlAppData);
    if (folder.empty()) {
        return {};
    }
    const platform::HostFile file = platform::readHostFile(
        platform::toHostPath(folder + kMachineIdFileName), kMachineIdReadLimit);
    // A file larger than the limit still counts through its first kMachineIdReadLimit bytes; any
    // other status, such as a FIFO in the file's place in the tests, gives an empty result.
    const bool usable = file.status == platform::HostFileStatus::kRead ||
                        file.status == platform::HostFileStatus::kTooLarge;
    return usable ? machineIdFromFileBytes(file.bytes) : std::wstring();
}

// Accepts only pairs of hex digits joined by single colons, after trimming trailing newlines and
// spaces; "a:b", a trailing colon or empty text give an empty result.
HardwareAddress parseHardwareAddress(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    HardwareAddress field(kAddressFieldBytes, 0);
    size_t index = 0;
    for (size_t pos = 0;; ++pos) {
        if (pos + 2 > text.size()) {
            return {};
        }
        const int high = hexValue(text[pos]);
        const int low = hexValue(text[pos + 1]);
        if (high < 0 || low < 0) {
            return {};
        }
        // Bytes past the eighth are checked for syntax but not kept.
        if (index < kAddressFieldBytes) {
            field[index] = static_cast<uint8_t>(high << 4 | low);
        }
        ++index;
        pos += 2;
        if (pos == text.size()) {
            return field;
        }
        if (text[pos] != ':') {
            return {};
        }
    }
}

std::vector<HardwareAddress> networkHardwareAddresses(const std::string& sysfsNetRoot) {
    std::error_code error;
    std::vector<std::filesystem::path> adapters;
    // With the error_code overload, an unreadable root yields no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(sysfsNetRoot, error)) {
        adapters.push_back(entry.path());
    }
    // Sorting makes the result independent of the order the directory lists its entries in.
    std::sort(adapters.begin(), adapters.end());
    std::vector<HardwareAddress> addresses;
    for (const auto& adapter : adapters) {
        if (adapter.filename() == "lo" || readFirstLine(adapter / "type") == kLoopbackType) {
            continue;
        }
        HardwareAddress address = parseHardwareAddress(readFirstLine(adapter / "address"));
        if (!address.empty()) {
            addresses.push_back(std::move(address));
        }
    }
    return addresses;
}

std::vector<HardwareAddress> networkHardwareAddresses() {
    const char* root = std::getenv("TARVIK_SYSFS_NET");
    return networkHardwareAddresses(root && *root ? root : "/sys/class/net");
}

std::string adapterIdentifier(const std::vector<HardwareAddress>& addresses) {
    std::vector<std::string> texts;
    for (const HardwareAddress& address : addresses) {
        // Only the first six bytes form the text, and an all-zero field, such as the tests'
        // 00:00:00:00:00:00 adapter gives, is skipped.
        if (address.size() < 6 || isAllZero(address)) {
            continue;
        }
        texts.push_back(fmt::format("{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}", address[0], address[1],
                                    address[2], address[3], address[4], address[5]));
    }
    if (texts.empty()) {
        return {};
    }
    std::sort(texts.begin(), texts.end());
    std::string joined;
    for (const std::string& text : texts) {
        if (!joined.empty()) {
            joined += '|';
        }
        joined += text;
    }
    const std::string digest = md5Hex(joined);
    // With several adapters the count in lowercase hex comes before the digest, so two give "2-"
    // and seventeen give "11-"; a single adapter gives the bare digest.
    return texts.size() > 1 ? fmt::format("{:x}-{}", texts.size(), digest) : digest;
}

}  // namespace telemetry
