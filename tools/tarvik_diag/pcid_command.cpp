/*
 * Provides the pcid subcommand, which prints the machine identifier from GoogleAnalytics as ANSI
 * text, or exits 1 when that text is empty.
 */
#include <cstdio>

#include "telemetry/google_analytics.h"
#include "tools/tarvik_diag/commands.h"
#include "utility/strings.h"

namespace diag {

int pcidCommand(const Args& args) {
    if (!args.empty()) {
        return usage("pcid");
    }
    vevo::GoogleAnalytics analytics;
    // An identifier that is empty after conversion counts as a failure.
    const std::string pcid = utility::wideToAnsi(analytics.getPCID());
    if (pcid.empty()) {
        std::fputs("tarvik-diag: no machine identifier could be made\n", stderr);
        return 1;
    }
    std::printf("%s\n", pcid.c_str());
    return 0;
}

}  // namespace diag
