/*
 * Parses arbitrary bytes as profile text and requires a byte-exact rewrite unless they begin with
 * a UTF-16 little-endian mark, then sets, reads, removes and rewrites one key.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    platform::ProfileText text = platform::ProfileText::parse(bytes);
    // Untouched text is written back byte for byte (a UTF-16 text may lose unpaired halves).
    if (!bytes.starts_with("\xFF\xFE") && text.serialize() != bytes) {
        __builtin_trap();
    }
    text.sectionNames();
    text.keyNames(L"setting");
    text.setValue(L"setting", L"fuzzkey", L"a value");
    const platform::ProfileText again = platform::ProfileText::parse(text.serialize());
    // Lookups ignore the case of section and key names, and the value survives a serialize and
    // parse round trip.
    if (text.value(L"SETTING", L"FUZZKEY") != L"a value" ||
        again.value(L"setting", L"fuzzkey") != L"a value") {
        __builtin_trap();
    }
    text.removeKey(L"setting", L"fuzzkey");
    text.removeSection(L"setting");
    text.serialize();
    return 0;
}
