/*
 * Applies arbitrary text as a deployment document over a copy of the compiled tables; a rejection
 * must leave the copy equal to them, and either way the code "zz" must still get an analytics id
 * and a home page.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "deploy/deployment.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const deploy::Deployment compiled = deploy::compiledDeployment();
    deploy::Deployment tables = compiled;
    const std::string error = deploy::applyDeployment(
        std::string_view(reinterpret_cast<const char*>(data), size), "/base", tables);
    // A rejected document changes nothing; an accepted one still serves every language.
    if (!error.empty() && !(tables == compiled)) {
        __builtin_trap();
    }
    if (tables.analyticsFor("zz").measurementId.empty() || tables.homePageFor("zz").empty()) {
        __builtin_trap();
    }
    return 0;
}
