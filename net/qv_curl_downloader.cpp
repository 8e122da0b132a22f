/*
 * Performs blocking HTTP and HTTPS transfers through libcurl's easy interface, either into memory
 * (a GET or a JSON POST) or into a file (a GET). Each public call creates its own easy handle,
 * applies setCommonOptions for protocols, TLS verification, the optional deployment CA, timeouts
 * and the error buffer, then adds options of its own kind and runs perform, which logs why a
 * transfer failed. Memory bodies grow in a MemoryChunk through appendToChunk up to kMemoryLimit,
 * and they reach the caller's string only after success. File bodies go through WriteFileCallback
 * to the FileSink that downloadFile keeps in m_sink for the length of the call, while
 * ProgressCallback throttles percentage reports.
 */
#include "net/qv_curl_downloader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <openssl/ssl.h>

#include "deploy/deployment.h"
#include "net/extra_ca.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "utility/c_handles.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace {

// Applies to every transfer kind; a connect that takes longer fails with a time-out whose detail
// names the connect.
constexpr long kConnectTimeoutMs = 4000;
// Whole-transfer limit for GET and POST into memory; file transfers take theirs from FileLimits
// instead.
constexpr long kMemoryTimeoutMs = 8000;
// Set only for file transfers; memory and POST transfers set no limit of their own and keep
// libcurl's.
constexpr long kFileMaxRedirects = 5;
// ProgressCallback needs strictly more than this many ticks between two reports.
constexpr uint32_t kReportIntervalMs = 1000;
// Always the first header of a POST; the caller's header lines are appended after it.
constexpr const char* kJsonContentType = "Content-Type:application/json;charset=UTF-8";
// Logged instead of libcurl's own text when perform recognises a refused redirect from https to
// http.
constexpr const char* kDowngradeRefused = "redirect from https to http refused";

using utility::CurlEasyPtr;
using utility::CurlSlistPtr;

// libcurl's own text for the code; for a refused certificate or a time-out also the detail that
// names why (issuer, host name, expiry; connect or whole transfer), which the code alone does not
// tell.
std::wstring errorText(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    const bool tls = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
                     code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CACERT_BADFILE ||
                     code == CURLE_SSL_ISSUER_ERROR;
    const bool timeout = code == CURLE_OPERATION_TIMEDOUT;
    // The detail is the transfer's error buffer, cleared before the transfer, so an empty one adds
    // nothing; for other codes the buffer is dropped even when filled. A time-out thus reads
    // "Timeout was reached: Operation timed out after ...".
    if ((tls || timeout) && detail[0] != '\0') {
        text.append(": ").append(detail);
    }
    // Log lines take wide strings.
    return utility::ansiToWide(text);
}

// Adds the deployment's CA certificates to the store libcurl filled from the system's, so a
// private server's certificate verifies while public ones still do.
CURLcode addDeploymentCa(CURL*, void* sslContext, void* caFile) {
    // The path is the c_str of the deployment's caFile, which setCommonOptions passed as
    // CURLOPT_SSL_CTX_DATA.
    const char* path = static_cast<const char*>(caFile);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    // A file that yields no certificate is only logged; returning CURLE_OK lets the handshake go
    // on with the system store alone, so a private server then fails verification instead of this
    // callback failing.
    if (utility::addCaCertificates(store, path) == 0) {
        utility::writeLog("QVCurlDownloader::addDeploymentCa", __LINE__, L"curl ca file error %s",
                          utility::ansiToWide(path));
    }
    return CURLE_OK;
}

// Parses with libcurl's URL API, where CURLU_GUESS_SCHEME supplies a scheme for a URL without one;
// any parse failure counts as not https, which leaves redirects to both http and https allowed.
bool isHttpsUrl(const std::string& url) {
    const utility::CurlUrlPtr parsed(curl_url());
    char* scheme = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME) ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0)) {
        return false;
    }
    // libcurl allocated the scheme text; the owning pointer frees it on the return below.
    const utility::CurlTextPtr owned(scheme);
    return std::string_view(scheme) == "https";
}

// What every transfer sets, whatever its kind.
struct TransferOptions {
    // Called by libcurl with each block of body data.
    size_t (*write)(void* contents, size_t size, size_t count, void* sink);
    // Handed unchanged to the write callback as its last argument: a MemoryChunk or a FileSink.
    void* sink;
    long totalTimeoutMs;
};

// Only http and https are fetched, and a transfer that starts on https stays on it: a redirect
// elsewhere would hand over an unverified body, or read local files.
void setCommonOptions(CURL* curl, const TransferOptions& options, const std::string& url,
                      char* errorBuffer) {
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, options.write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, options.sink);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Decided once from the starting URL: a transfer begun on https may only be redirected to
    // https, while one begun on http may go to either, so a redirect from http up to https is
    // followed.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, isHttpsUrl(url) ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // libcurl keeps only the pointer from c_str and reads it in addDeploymentCa during perform, so
    // the string has to live past the transfer.
    const std::string& caFile = deploy::current().caFile;
    // When the path is empty, only the system's CA store verifies.
    if (!caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addDeploymentCa);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, caFile.c_str());
    }
    // Cleared first, so a failure for which libcurl writes no text leaves an empty detail for
    // errorText.
    errorBuffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Each handle serves one transfer, so a kept connection would have no later use.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    // Keeps libcurl from using signals for its time-outs, as libcurl requires of programs that
    // transfer on more than one thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
}

// Performs a configured transfer; on failure logs why under `function`.
bool perform(CURL* curl, const char* errorBuffer, const std::string& url,
             std::string_view function) {
    // Blocks until the body is complete, a callback stops the transfer, or a limit ends it.
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) {
        return true;
    }
    // An https transfer allows only https redirects, so libcurl names the plain scheme it refused.
    const bool downgrade = code == CURLE_UNSUPPORTED_PROTOCOL && isHttpsUrl(url) &&
                           std::string_view(errorBuffer).find("\"http\"") != std::string_view::npos;
    // Every failure is logged as "curl download error <reason> <url>"; the caller learns only the
    // false result.
    utility::writeLog(
        function, __LINE__, L"curl download error %s %s",
        downgrade ? utility::ansiToWide(kDowngradeRefused) : errorText(code, errorBuffer),
        utility::ansiToWide(url));
    return false;
}

// Returning anything other than n makes libcurl end the transfer with a write error, so the caller
// sees a failure and its output string stays untouched.
size_t appendToChunk(void* contents, size_t size, size_t count, void* data,
                     std::string_view function) {
    auto* chunk = static_cast<MemoryChunk*>(data);
    const size_t n = size * count;
    // A zero-length block is accepted as it is, since 0 equals n.
    if (n == 0) {
        return 0;
    }
    // Written as a subtraction so that size + n cannot wrap; size never exceeds the limit, so the
    // difference cannot wrap either. With size at 16,777,000, a 300-byte block is refused because
    // only 216 bytes remain.
    if (n > QVCurlDownloader::kMemoryLimit - chunk->size) {
        utility::writeLog(function, __LINE__, L"curl response over %d bytes, abandoned",
                          static_cast<int>(QVCurlDownloader::kMemoryLimit));
        return 0;
    }
    if (chunk->size + n > chunk->capacity) {
        // Doubling keeps the copies of a large body linear where realloc cannot grow in place.
        const uint32_t capacity = std::clamp<uint32_t>(2 * chunk->capacity, chunk->size + n,
                                                       QVCurlDownloader::kMemoryLimit);
        // realloc of a null pointer allocates afresh; on failure the old block stays in the chunk,
        // and the chunk's destructor frees it.
        char* grown = static_cast<char*>(std::realloc(chunk->data, capacity));
        if (!grown) {
            utility::writeLog(function, __LINE__, L"not enough memory error %d",
                              static_cast<int>(platform::getLastError()));
            return 0;
        }
        chunk->data = grown;
        chunk->capacity = capacity;
    }
    std::memcpy(chunk->data + chunk->size, contents, n);
    // size + n is at most kMemoryLimit, so the cast cannot truncate.
    chunk->size += static_cast<uint32_t>(n);
    return n;
}

// A nonzero result makes libcurl abort the transfer, which perform then logs and reports as a
// failure.
int abortCallback(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

// A header whose append fails is left out, and the list built so far is kept.
CurlSlistPtr jsonHeaders(const std::vector<std::string>& headers) {
    curl_slist* list = curl_slist_append(nullptr, kJsonContentType);
    for (const std::string& header : headers) {
        if (curl_slist* grown = curl_slist_append(list, header.c_str())) {
            list = grown;
        }
    }
    return CurlSlistPtr(list);
}

// Performs a configured memory transfer and hands over the body; logs under `function`.
bool performIntoMemory(CURL* curl, const MemoryChunk& chunk, const char* errorBuffer,
                       const std::string& url, std::string& out, std::string_view function,
                       bool logSuccess) {
    if (!perform(curl, errorBuffer, url, function)) {
        return false;
    }
    if (logSuccess) {
        utility::writeLog(function, __LINE__, L"curl download sucess %d",
                          static_cast<int>(chunk.size));
    }
    // data stays null when no body byte arrived; out is still replaced, with an empty string.
    out.assign(chunk.data ? chunk.data : "", chunk.size);
    return true;
}

}  // namespace

bool QVCurlDownloader::downloadMemory(const std::string& url, std::string& out) {
    TLOG(L"QVCurlDownloader::downloadMemory start");
    CurlEasyPtr curl(curl_easy_init());
    if (!curl) {
        TLOG(L"curl init error");
        return false;
    }
    // Freed when this call returns, after performIntoMemory has copied the body out.
    MemoryChunk chunk;
    // Lives on this frame until performIntoMemory returns, which covers every write libcurl makes
    // into it.
    char errorBuffer[CURL_ERROR_SIZE];
    setCommonOptions(curl.get(), {WriteMemoryCallback, &chunk, kMemoryTimeoutMs}, url, errorBuffer);
    TLOG(L"1111111111111111111111");
    return performIntoMemory(curl.get(), chunk, errorBuffer, url, out,
                             "QVCurlDownloader::downloadMemory", true);
}

bool QVCurlDownloader::postRequest(const std::string& body, std::string& response,
                                   const std::string& url, const std::vector<std::string>& headers,
                                   const std::atomic<bool>* abort) {
    TLOG(L"QVCurlDownloader::postRequest start %s", utility::ansiToWide(url));
    CurlEasyPtr curl(curl_easy_init());
    if (!curl) {
        TLOG(L"curl init error");
        return false;
    }
    // libcurl reads the header list and the converted body during perform and does not copy them
    // at setopt, so both are held until this call returns.
    const CurlSlistPtr headerList = jsonHeaders(headers);
    // The caller's text is in the ANSI code page, while the Content-Type header declares UTF-8, so
    // the text is converted first.
    const std::string utf8Body = utility::ansiToUtf8(body);
    MemoryChunk chunk;
    char errorBuffer[CURL_ERROR_SIZE];
    setCommonOptions(curl.get(), {WriteMemoryCallbackPost, &chunk, kMemoryTimeoutMs}, url,
                     errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, utf8Body.c_str());
    // An explicit size keeps libcurl from measuring the body with strlen, so an embedded zero byte
    // is still sent.
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(utf8Body.size()));
    // Without an abort flag no progress callback runs; NOPROGRESS 0 is what lets libcurl call the
    // xferinfo function.
    if (abort) {
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, abort);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, abortCallback);
    }
    return performIntoMemory(curl.get(), chunk, errorBuffer, url, response,
                             "QVCurlDownloader::postRequest", false);
}

bool QVCurlDownloader::downloadFile(const std::string& fileName, const std::string& url,
                                    const ProgressFunction& progress) {
    TLOG(L"QVCurlDownloader::downloadfile start");
    // WriteFileCallback reaches the sink through CURLOPT_WRITEDATA, so the sink lives in the
    // object for the call; it is reset on every return, which closes the file whether or not the
    // transfer succeeded.
    m_sink = std::make_unique<FileSink>();
    // kCreateAlways truncates an existing file; the path arrives in the ANSI code page and is
    // widened first.
    m_sink->file = platform::createFile(utility::ansiToWide(fileName),
                                        platform::kGenericRead | platform::kGenericWrite,
                                        platform::Disposition::kCreateAlways);
    // When the file cannot be opened, no request is made and progress is never called.
    if (!m_sink->file.valid()) {
        TLOG(L"open file error  error:%d %s", static_cast<int>(platform::getLastError()),
             utility::ansiToWide(fileName));
        m_sink.reset();
        return false;
    }
    // Starts the report clock at tick 0, so the first report with a known length comes at once
    // unless the tick count is still at most 1000.
    ProgressState state{0, progress};
    const bool result = transferToSink(url, state);
    m_sink.reset();
    return result;
}

bool QVCurlDownloader::transferToSink(const std::string& url, ProgressState& state) {
    // File transfers log under downloadFile's name.
    constexpr std::string_view kFunction = "QVCurlDownloader::downloadFile";
    CurlEasyPtr curl(curl_easy_init());
    if (!curl) {
        utility::writeLog(kFunction, __LINE__, L"curl init error");
        return false;
    }
    char errorBuffer[CURL_ERROR_SIZE];
    setCommonOptions(curl.get(), {WriteFileCallback, m_sink.get(), m_limits.totalTimeoutMs}, url,
                     errorBuffer);
    // Caps the receive rate at m_limits.maxBytesPerSecond, 20 MiB per second by default, so a 40
    // MiB file takes about two seconds.
    curl_easy_setopt(curl.get(), CURLOPT_MAX_RECV_SPEED_LARGE, m_limits.maxBytesPerSecond);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, kFileMaxRedirects);
    // Turns on the xferinfo callback, which libcurl otherwise skips.
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    // state lives on downloadFile's frame for the whole transfer.
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    if (!perform(curl.get(), errorBuffer, url, kFunction)) {
        return false;
    }
    utility::writeLog(kFunction, __LINE__, L"curl download  file sucess");
    return true;
}

size_t QVCurlDownloader::WriteMemoryCallback(void* contents, size_t size, size_t count,
                                             void* chunk) {
    return appendToChunk(contents, size, count, chunk, "QVCurlDownloader::WriteMemoryCallback");
}

size_t QVCurlDownloader::WriteMemoryCallbackPost(void* contents, size_t size, size_t count,
                                                 void* chunk) {
    return appendToChunk(contents, size, count, chunk, "QVCurlDownloader::WriteMemoryCallbackPost");
}

// A short count makes libcurl stop with a write error, as a full device does on its first write.
size_t QVCurlDownloader::WriteFileCallback(void* contents, size_t size, size_t count, void* sink) {
    const size_t n = size * count;
    return static_cast<FileSink*>(sink)->file.write(contents, n) ? n : 0;
}

int QVCurlDownloader::ProgressCallback(void* state, curl_off_t dltotal, curl_off_t dlnow,
                                       curl_off_t, curl_off_t) {
    auto* progressState = static_cast<ProgressState*>(state);
    const double total = static_cast<double>(dltotal);
    // libcurl reports a total of 0 until it knows the length, and keeps it there for a body
    // without one, such as a chunked response; no report is made then, and none when there is no
    // callback.
    if ((total > -0.1 && total < 0.1) || !progressState->progress) {
        return 0;
    }
    // dlnow 300 of 1000 gives 30; the division is done in double and then truncated, so 999 of
    // 1000 gives 99.
    const int percent = static_cast<int>(static_cast<double>(dlnow) / total * 100);
    const uint32_t now = platform::tickCount();
    // Unsigned subtraction keeps the interval right across the wrap of the tick count: 0x400 minus
    // 0xFFFFFFF0 is 0x410, or 1040 ticks. A 100 is dropped without moving lastReportTick, so it
    // never delays the next report.
    if (now - progressState->lastReportTick <= kReportIntervalMs || percent == 100) {
        return 0;
    }
    progressState->lastReportTick = now;
    progressState->progress(percent);
    return 0;
}
