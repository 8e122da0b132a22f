#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/package_urls.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const PackageUrls before{L"n", L"", L"x", L"xs", {}, {}};
    PackageUrls urls = before;
    const bool applied = applyRemoteConfig(text, urls);
    // A refused document changes nothing; an applied one never leaves a spare address empty
    // beside a primary one.
    if (!applied && !(urls == before)) {
        __builtin_trap();
    }
    if (applied && ((urls.packageSpareUrl.empty() && !urls.packageUrl.empty()) ||
                    (urls.xPackageSpareUrl.empty() && !urls.xPackageUrl.empty()))) {
        __builtin_trap();
    }
    if (applied != isJsonObject(text)) {
        __builtin_trap();
    }
    return 0;
}
