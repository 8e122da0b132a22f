/*
 * Answers questions about the machine from the current prefix and its registry, and runs a few
 * shell actions through the platform layer. Version and architecture checks read
 * platform::currentPrefix on every call, so a reloaded prefix changes their answers. The exception
 * is isWindows11, which keeps the first result of checkWindows11 in a function-local static. GUIDs
 * are built from getrandom bytes.
 */
#include "utility/usystem.h"

#include <sys/random.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cwchar>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/pe_version.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace utility::usystem {
namespace {

// Shell-open results follow the ShellExecute rule: values above 32 mean success, and 32 or below
// are error codes.
constexpr uint32_t kShellSuccessAbove = 32;
// CurrentBuild is read as raw UTF-16LE bytes, so this holds 16 wide characters; the test expects a
// longer value to make the check false.
constexpr uint32_t kCurrentBuildBufferBytes = 32;
constexpr long kFirstWindows11Build = 22000;

// getrandom may return fewer bytes than asked for, so the loop moves on and asks again until all
// have arrived. Any error or zero return gives up.
bool randomBytes(unsigned char* out, size_t count) {
    while (count > 0) {
        const ssize_t got = getrandom(out, count, 0);
        if (got <= 0) {
            return false;
        }
        out += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

// _wtoi: leading blanks, a sign, digits up to the first other character; clamped to int.
long leadingInteger(const std::wstring& text) {
    // Empty text or text of only whitespace gives 0.
    size_t at = text.find_first_not_of(L" \t\n\v\f\r");
    if (at == std::wstring::npos) {
        return 0;
    }
    const bool negative = text[at] == L'-';
    if (text[at] == L'-' || text[at] == L'+') {
        ++at;
    }
    // The value is built in long long and capped at INT_MAX+1 at each step, so long digit runs
    // cannot overflow. "999999999999999" stops at 2147483648 and is then clamped to INT_MAX, while
    // "-2147483648" keeps INT_MIN exactly.
    long long value = 0;
    for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
        value = std::min<long long>(value * 10 + (text[at] - L'0'), INT_MAX + 1LL);
    }
    return static_cast<long>(negative ? std::max(-value, static_cast<long long>(INT_MIN))
                                      : std::min(value, static_cast<long long>(INT_MAX)));
}

// Returns false when the key or the value cannot be read; *build is written only on success.
bool readCurrentBuild(long* build) {
    platform::RegKeyHandle key;
    if (platform::regOpenKey(platform::kHkeyLocalMachine,
                             std::wstring_view(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                             platform::kKeyRead, key.receive()) != 0) {
        return false;
    }
    // The buffer is zeroed first, and only the size bytes that the query reports are decoded.
    char data[kCurrentBuildBufferBytes] = {};
    uint32_t size = sizeof data;
    if (platform::regQueryValue(key.get(), std::wstring_view(L"CurrentBuild"), nullptr, data,
                                &size) != 0) {
        return false;
    }
    *build = leadingInteger(platform::decodeUtf16Le(std::string_view(data, size)));
    return true;
}

}  // namespace

bool isVistaOrLater() {
    return platform::currentPrefix().versionMajor > 5;
}

bool is64BitOS() {
    const uint16_t architecture = platform::currentPrefix().processorArchitecture();
    return architecture == 9 || architecture == 6;
}

std::wstring newGuidString() {
    // The 16 random bytes become the groups: bytes 0-3 big-endian as data1, bytes 4-5 and 6-7 as
    // data2 and data3, and bytes 8-15 printed one at a time.
    unsigned char bytes[16];
    if (!randomBytes(bytes, sizeof bytes)) {
        return std::wstring();
    }
    // A version 4 GUID, as the system creates them.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become binary 10, so the fourth group starts with 8, 9, A or B.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    const uint32_t data1 =
        uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
    const uint32_t data2 = uint32_t{bytes[4]} << 8 | bytes[5];
    const uint32_t data3 = uint32_t{bytes[6]} << 8 | bytes[7];
    wchar_t text[64];
    std::swprintf(text, 64, L"%08X_%04X_%04x_%02X%02X_%02X%02X%02X%02X%02X%02X", data1, data2,
                  data3, bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14],
                  bytes[15]);
    return text;
}

platform::MutexHandle createNamedMutex(const std::wstring& name, bool /*initialOwner*/,
                                       bool failIfExists) {
    // No ownership is requested. The already-exists check reads the last error left by
    // createMutex, so it must come directly after that call.
    platform::MutexHandle handle = platform::createMutex(name);
    if (handle.valid() && failIfExists &&
        platform::getLastError() == platform::kErrorAlreadyExists) {
        // Closing leaves an invalid handle while the last error still says already-exists, which
        // the test reads after a refused call.
        handle.close();
    }
    return handle;
}

// Tries the desktop handler first and asks the browser only when the handler reports an error
// code.
int openUrl(const std::wstring& address) {
    if (platform::shellOpen(address) > kShellSuccessAbove) {
        return 1;
    }
    // A shell error code is not zero either: only a started browser counts as success.
    return platform::openInBrowser(address) > kShellSuccessAbove ? 1 : 0;
}

void getFileVersion(const std::wstring& path, std::string& version) {
    // A Windows path with no host mapping gives an empty version without reading any file; a file
    // without fixed version info gives one too.
    const std::string hostPath = platform::toHostPath(path);
    const auto info = hostPath.empty() ? std::nullopt : platform::readFixedFileInfo(hostPath);
    version = info ? platform::fileVersionText(*info) : std::string();
}

bool checkWindows11() {
    const platform::Prefix& prefix = platform::currentPrefix();
    long build = 0;
    // The prefix checks come first, so the registry is read only for a 6.2 prefix whose true major
    // version is 10.
    return prefix.versionMajor == 6 && prefix.versionMinor == 2 && prefix.trueVersionMajor == 10 &&
           readCurrentBuild(&build) && build >= kFirstWindows11Build;
}

bool isWindows11() {
    // The function-local static is initialised once, thread-safely, on the first call; later
    // registry or prefix changes are never seen.
    static const bool answer = checkWindows11();
    return answer;
}

}  // namespace utility::usystem
