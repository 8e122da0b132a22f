#pragma once

#include <cstdint>
#include <string>

#include "platform/prefix.h"
#include "tests/support/temp_prefix.h"

namespace tarvik::test {

// Makes the prefix report `languageId` as the user's Windows interface language.
inline void setSystemLanguage(const TempPrefix& prefix, uint16_t languageId) {
    writeHostFile(prefix.root() + "/prefix.json",
                  "{\"uiLanguage\": " + std::to_string(languageId) + "}");
    platform::reloadPrefix();
}

}  // namespace tarvik::test
