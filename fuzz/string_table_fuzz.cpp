/*
 * Parses the input as a string table for each of three languages, each time into a fresh table,
 * and aborts if a refused parse left any entries behind.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "toolkit/string_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const wchar_t* language : {L"en_US", L"zh_CN", L"hi_IN"}) {
        uikit::StringTable table;
        const bool accepted = table.parse(text, language);
        // A refused file stores nothing.
        if (!accepted && table.size() != 0) {
            std::abort();
        }
    }
    return 0;
}
