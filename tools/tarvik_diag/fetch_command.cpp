/*
 * Provides the fetch subcommand, which downloads a URL through one of the installer's two transfer
 * layers: curl, through QVCurlDownloader, or inet, through CHttpDownloader. The body goes to
 * standard output or to a file. The arguments become FetchOptions, and libcurl's global state is
 * held for the whole transfer. The chosen layer fills a FetchResult, which is printed as one "ok=
 * status= bytes= kind= detail=" line on standard error. The exit status is 0 or 1 from ok, and 2
 * from usage().
 */
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>

#include "net/http_download_sinks.h"
#include "net/http_downloader.h"
#include "net/qv_curl_downloader.h"
#include "platform/paths.h"
#include "tools/tarvik_diag/commands.h"
#include "tools/tarvik_diag/curl_global.h"
#include "utility/strings.h"

namespace diag {
namespace {

constexpr const char* kUsage = "fetch [--layer curl|inet] [--out FILE] [--resume] URL";

struct FetchOptions {
    std::string layer = "inet";  // the installer tries this layer first
    std::string out;             // host path; empty: the body goes to standard output
    bool resume = false;
    std::string url;
};

// status, kind and detail are set only by the inet layer's file download; the curl layer and
// downloads to memory leave them 0.
struct FetchResult {
    bool ok = false;
    int status = 0;
    int64_t bytes = 0;
    int kind = 0;
    int detail = 0;
};

bool parseOptions(const Args& args, FetchOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option may repeat and the later value wins. A second positional argument is refused
        // because url is already set.
        if ((arg == "--layer" || arg == "--out") && i + 1 < args.size()) {
            (arg == "--layer" ? options.layer : options.out) = args[++i];
        } else if (arg == "--resume") {
            options.resume = true;
        } else if (options.url.empty() && !arg.starts_with("--")) {
            options.url = arg;
        } else {
            return false;
        }
    }
    const bool knownLayer = options.layer == "curl" || options.layer == "inet";
    // Only the inet layer resumes, and only into a file.
    const bool resumable = !options.resume || (options.layer == "inet" && !options.out.empty());
    return knownLayer && resumable && !options.url.empty();
}

std::wstring windowsPath(const std::string& hostPath) {
    // The downloaders take Windows paths, so a relative host path is first made absolute against
    // the working directory.
    return platform::toWindowsPath(std::filesystem::absolute(hostPath).string());
}

int64_t fileSize(const std::string& hostPath) {
    std::error_code error;
    const auto size = std::filesystem::file_size(hostPath, error);
    // A file that was never created counts as 0 bytes, so a failed download to a file reports
    // bytes=0.
    return error ? 0 : static_cast<int64_t>(size);
}

void writeBody(const std::string& body, FetchResult& result) {
    // Whatever body holds is written and counted even when the download returned false.
    std::fwrite(body.data(), 1, body.size(), stdout);
    std::fflush(stdout);
    result.bytes = static_cast<int64_t>(body.size());
}

FetchResult fetchWithCurl(const FetchOptions& options) {
    FetchResult result;
    if (options.out.empty()) {
        std::string body;
        result.ok = QVCurlDownloader::downloadMemory(options.url, body);
        writeBody(body, result);
        return result;
    }
    QVCurlDownloader downloader;
    // The curl downloader takes a narrow path, so the mapped Windows path is converted to ANSI.
    result.ok = downloader.downloadFile(utility::wideToAnsi(windowsPath(options.out)), options.url,
                                        nullptr);
    result.bytes = fileSize(options.out);
    return result;
}

FetchResult fetchWithInet(const FetchOptions& options) {
    FetchResult result;
    utility::CHttpDownloader downloader;
    const std::wstring url = utility::ansiToWide(options.url);
    if (options.out.empty()) {
        std::string body;
        result.ok = downloader.download2memory(body, url);
        writeBody(body, result);
        return result;
    }
    int kind = utility::kHttpErrorNone;
    int detail = 0;
    result.ok = downloader.download2file(url, windowsPath(options.out), nullptr, options.resume,
                                         kind, detail);
    // kind and detail are copied only when the layer reports an error, so a success leaves both 0.
    if (kind != utility::kHttpErrorNone) {
        result.kind = kind;
        result.detail = detail;
    }
    // For an HTTP status error the status travels in detail; the 404 test expects status=404 and
    // detail=404.
    if (kind == utility::kHttpErrorStatus) {
        result.status = detail;
    }
    result.bytes = fileSize(options.out);
    return result;
}

}  // namespace

int fetchCommand(const Args& args) {
    FetchOptions options;
    if (!parseOptions(args, options)) {
        return usage(kUsage);
    }
    // Constructed after the options are parsed and kept until after the summary line, for
    // whichever layer runs.
    const CurlGlobal curl;
    const FetchResult result =
        options.layer == "curl" ? fetchWithCurl(options) : fetchWithInet(options);
    // The tests read this as the last line of standard error, so its field order and spelling are
    // part of the interface.
    std::fprintf(stderr, "ok=%d status=%d bytes=%" PRId64 " kind=%d detail=%d\n", result.ok ? 1 : 0,
                 result.status, result.bytes, result.kind, result.detail);
    return result.ok ? 0 : 1;
}

}  // namespace diag
