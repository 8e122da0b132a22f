#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/byte_source.h"
#include "platform/codepage.h"
#include "platform/shell_link.h"
#include "utility/shortcut_resolver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::wstring target;
    const uint32_t status =
        utility::usystem::resolveShortcutFromBytes(platform::MemoryByteSource(bytes), target);
    if (status != 0 && status != utility::usystem::kResolveInvalidParameter) {
        __builtin_trap();
    }
    // The input as a drive path: what the writer stores, the resolver reads back.
    const auto text = platform::decodeUtf8(bytes);
    // Input that does not decode, or that holds a NUL, is left out of the round trip.
    if (!text || text->find(L'\0') != std::wstring::npos) {
        return 0;
    }
    platform::ShellLink link;
    link.target = L"C:\\" + *text;
    link.arguments = *text;
    const std::string written = platform::encodeShellLink(link, {});
    if (written.empty()) {
        return 0;
    }
    // Starting from "-" means a resolver that leaves the string untouched fails the check below,
    // because "-" is neither empty nor starts with C:\.
    std::wstring resolved = L"-";
    if (utility::usystem::resolveShortcutFromBytes(platform::MemoryByteSource(written), resolved) !=
            0 ||
        (resolved != L"" && resolved.substr(0, 3) != L"C:\\")) {
        __builtin_trap();
    }
    return 0;
}
