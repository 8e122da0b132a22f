/*
 * Provides the post subcommand, which posts BODY to URL through QVCurlDownloader with each extra
 * argument as a header. It writes the response to standard output and exits 0 or 1.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "net/qv_curl_downloader.h"
#include "tools/tarvik_diag/commands.h"
#include "tools/tarvik_diag/curl_global.h"

namespace diag {

int postCommand(const Args& args) {
    if (args.size() < 2) {
        return usage("post URL BODY [HEADER...]");
    }
    const CurlGlobal curl;
    const std::vector<std::string> headers(args.begin() + 2, args.end());
    std::string response;
    // postRequest takes the body first and the URL third, which is the reverse of the command
    // line's order.
    const bool ok = QVCurlDownloader::postRequest(args[1], response, args[0], headers);
    // The response is written even when the request reports failure.
    std::fwrite(response.data(), 1, response.size(), stdout);
    return ok ? 0 : 1;
}

}  // namespace diag
