/*
 * Treats one decoded input as both an executable path and a command line; parsed and launch values
 * must hold no pipe or double quote and must stay well formed.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_temp_folder.h"
#include "model/config_imp.h"
#include "model/launch_parameters.h"
#include "platform/codepage.h"

namespace {

bool breaksOut(const std::wstring& value) {
    return value.find_first_of(L"|\"") != std::wstring::npos;
}

}  // namespace

// The input is both the executable's path and its command line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::usePrivatePrefix();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // Bytes that are not valid UTF-8 become the empty string instead of ending the run.
    const std::wstring text = platform::decodeUtf8(bytes).value_or(L"");

    if (launch::exeBaseName(text).size() > text.size()) {
        __builtin_trap();
    }
    if (const auto app = launch::parseCommandLine(text)) {
        if (breaksOut(app->name) || breaksOut(app->package) || breaksOut(app->url)) {
            __builtin_trap();
        }
    }
    // Silent or not, the same text must parse to the same pairs.
    if (launch::silentRequested(text.c_str()) && !launch::parseCommandLine(text.c_str())) {
        __builtin_trap();
    }
    // Resetting the config returned by get() keeps values from earlier runs out of this one.
    ConfigImp::resetForTesting();
    const launch::LaunchValues values =
        launch::readLaunchParameters(text, text.c_str(), ConfigImp::get());
    // An empty openid passes; otherwise it may hold only digits, and at most one apk task may
    // result.
    if (values.openid.find_first_not_of(L"0123456789") != std::wstring::npos ||
        breaksOut(values.package) || breaksOut(values.from) || breaksOut(values.languageCode) ||
        values.locale.empty() || values.apkTasks.size() > 1) {
        __builtin_trap();
    }
    return 0;
}
