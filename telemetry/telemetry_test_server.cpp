/*
 * Starts one devserver per test program on first use. It writes a deployment file naming the
 * server as both collection and analytics server with its CA, and points $TARVIK_DEPLOYMENT at it.
 */
#include "telemetry/telemetry_test_server.h"

#include <cstdlib>
#include <memory>

#include <fmt/format.h>

namespace telemetry::test {

tarvik::test::DevServer& telemetryServer() {
    static const auto server = [] {
        auto started = std::make_unique<tarvik::test::DevServer>();
        // Static, so the deployment file outlives this lambda for the whole program.
        static const tarvik::test::TempDir folder;
        const std::string base = started->httpsUrl("/");
        tarvik::test::writeHostFile(
            folder.file("deployment.json"),
            fmt::format(R"({{"collection_server": "{0}", "analytics_server": "{0}",)"
                        R"( "ca_file": "{1}"}})",
                        base, started->caFile()));
        setenv("TARVIK_DEPLOYMENT", folder.file("deployment.json").c_str(), 1);
        return started;
    }();
    return *server;
}

}  // namespace telemetry::test
