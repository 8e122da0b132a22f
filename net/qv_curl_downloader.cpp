#include "net/qv_curl_downloader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "deploy/deployment.h"
#include "platform/clock.h"
#include "platform/last_error.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace {

constexpr long kConnectTimeoutMs = 4000;
constexpr long kMemoryTimeoutMs = 8000;
constexpr long kFileTimeoutMs = 1800000;
constexpr curl_off_t kFileSpeedLimit = 20971520;
constexpr long kFileMaxRedirects = 5;
constexpr uint32_t kReportIntervalMs = 1000;
constexpr const char* kJsonContentType = "Content-Type:application/json;charset=UTF-8";

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};

// libcurl's own text for the code; for a refused certificate also the detail that names why
// (issuer, host name, expiry), which the code alone does not tell.
std::wstring errorText(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    const bool tls = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR ||
                     code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CACERT_BADFILE ||
                     code == CURLE_SSL_ISSUER_ERROR;
    if (tls && detail[0] != '\0') {
        text.append(": ").append(detail);
    }
    return utility::ansiToWide(text);
}

// Adds the deployment's CA certificates to the store libcurl filled from the system's, so a
// private server's certificate verifies while public ones still do.
CURLcode addDeploymentCa(CURL*, void* sslContext, void* caFile) {
    const char* path = static_cast<const char*>(caFile);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path, "r"));
    int added = 0;
    while (bio) {
        std::unique_ptr<X509, X509Free> cert(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!cert) {
            break;
        }
        X509_STORE_add_cert(store, cert.get());
        ++added;
    }
    // The end of the file leaves an error queued; it must not be read as the handshake's.
    ERR_clear_error();
    if (added == 0) {
        utility::writeLog("QVCurlDownloader::addDeploymentCa", __LINE__, L"curl ca file error %s",
                          utility::ansiToWide(path));
    }
    return CURLE_OK;
}

void setTlsOptions(CURL* curl, char* errorBuffer) {
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const std::string& caFile = deploy::current().caFile;
    if (!caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, addDeploymentCa);
        curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, caFile.c_str());
    }
    errorBuffer[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
}

void setTimeoutOptions(CURL* curl, long totalMs) {
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
}

size_t appendToChunk(void* contents, size_t size, size_t count, void* data,
                     std::string_view function) {
    auto* chunk = static_cast<MemoryChunk*>(data);
    const size_t n = size * count;
    if (n == 0) {
        return 0;
    }
    if (n > QVCurlDownloader::kMemoryLimit - chunk->size) {
        utility::writeLog(function, __LINE__, L"curl response over %d bytes, abandoned",
                          static_cast<int>(QVCurlDownloader::kMemoryLimit));
        return 0;
    }
    if (chunk->size + n > chunk->capacity) {
        // Doubling keeps the copies of a large body linear where realloc cannot grow in place.
        const uint32_t capacity = std::clamp<uint32_t>(2 * chunk->capacity, chunk->size + n,
                                                       QVCurlDownloader::kMemoryLimit);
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
    chunk->size += static_cast<uint32_t>(n);
    return n;
}

int abortCallback(void* abort, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(abort)->load() ? 1 : 0;
}

HeaderList jsonHeaders(const std::vector<std::string>& headers) {
    curl_slist* list = curl_slist_append(nullptr, kJsonContentType);
    for (const std::string& header : headers) {
        if (curl_slist* grown = curl_slist_append(list, header.c_str())) {
            list = grown;
        }
    }
    return HeaderList(list);
}

// Performs a configured memory transfer and hands over the body; logs under `function`.
bool performIntoMemory(CURL* curl, const MemoryChunk& chunk, const char* errorBuffer,
                       const std::string& url, std::string& out, std::string_view function,
                       bool logSuccess) {
    const CURLcode code = curl_easy_perform(curl);
    if (code != CURLE_OK) {
        utility::writeLog(function, __LINE__, L"curl download error %s %s",
                          errorText(code, errorBuffer), utility::ansiToWide(url));
        return false;
    }
    if (logSuccess) {
        utility::writeLog(function, __LINE__, L"curl download sucess %d",
                          static_cast<int>(chunk.size));
    }
    out.assign(chunk.data ? chunk.data : "", chunk.size);
    return true;
}

}  // namespace

bool QVCurlDownloader::downloadMemory(const std::string& url, std::string& out) {
    TLOG(L"QVCurlDownloader::downloadMemory start");
    EasyHandle curl(curl_easy_init());
    if (!curl) {
        TLOG(L"curl init error");
        return false;
    }
    MemoryChunk chunk;
    char errorBuffer[CURL_ERROR_SIZE];
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteMemoryCallback);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &chunk);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    setTlsOptions(curl.get(), errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
    setTimeoutOptions(curl.get(), kMemoryTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    TLOG(L"1111111111111111111111");
    return performIntoMemory(curl.get(), chunk, errorBuffer, url, out,
                             "QVCurlDownloader::downloadMemory", true);
}

bool QVCurlDownloader::postRequest(const std::string& body, std::string& response,
                                   const std::string& url, const std::vector<std::string>& headers,
                                   const std::atomic<bool>* abort) {
    TLOG(L"QVCurlDownloader::postRequest start %s", utility::ansiToWide(url));
    EasyHandle curl(curl_easy_init());
    if (!curl) {
        TLOG(L"curl init error");
        return false;
    }
    const HeaderList headerList = jsonHeaders(headers);
    const std::string utf8Body = utility::ansiToUtf8(body);
    MemoryChunk chunk;
    char errorBuffer[CURL_ERROR_SIZE];
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteMemoryCallbackPost);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &chunk);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    setTlsOptions(curl.get(), errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, utf8Body.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(utf8Body.size()));
    setTimeoutOptions(curl.get(), kMemoryTimeoutMs);
    if (abort) {
        curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, abort);
        curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, abortCallback);
    }
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    return performIntoMemory(curl.get(), chunk, errorBuffer, url, response,
                             "QVCurlDownloader::postRequest", false);
}

bool QVCurlDownloader::downloadFile(const std::string& fileName, const std::string& url,
                                    const ProgressFunction& progress) {
    TLOG(L"QVCurlDownloader::downloadfile start");
    m_sink = std::make_unique<FileSink>();
    m_sink->file = platform::createFile(utility::ansiToWide(fileName),
                                        platform::kGenericRead | platform::kGenericWrite,
                                        platform::Disposition::kCreateAlways);
    if (!m_sink->file.valid()) {
        TLOG(L"open file error  error:%d %s", static_cast<int>(platform::getLastError()),
             utility::ansiToWide(fileName));
        m_sink.reset();
        return false;
    }
    ProgressState state{0, progress};
    const bool result = transferToSink(url, state);
    m_sink.reset();
    return result;
}

bool QVCurlDownloader::transferToSink(const std::string& url, ProgressState& state) {
    EasyHandle curl(curl_easy_init());
    if (!curl) {
        utility::writeLog("QVCurlDownloader::downloadFile", __LINE__, L"curl init error");
        return false;
    }
    char errorBuffer[CURL_ERROR_SIZE];
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, WriteFileCallback);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, m_sink.get());
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    setTlsOptions(curl.get(), errorBuffer);
    curl_easy_setopt(curl.get(), CURLOPT_MAX_RECV_SPEED_LARGE, kFileSpeedLimit);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, kFileMaxRedirects);
    curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
    setTimeoutOptions(curl.get(), kFileTimeoutMs);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        utility::writeLog("QVCurlDownloader::downloadFile", __LINE__, L"curl download error %s %s",
                          errorText(code, errorBuffer), utility::ansiToWide(url));
        return false;
    }
    utility::writeLog("QVCurlDownloader::downloadFile", __LINE__, L"curl download  file sucess");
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

size_t QVCurlDownloader::WriteFileCallback(void* contents, size_t size, size_t count, void* sink) {
    const size_t n = size * count;
    return static_cast<FileSink*>(sink)->file.write(contents, n) ? n : 0;
}

int QVCurlDownloader::ProgressCallback(void* state, curl_off_t dltotal, curl_off_t dlnow,
                                       curl_off_t, curl_off_t) {
    auto* progressState = static_cast<ProgressState*>(state);
    const double total = static_cast<double>(dltotal);
    if ((total > -0.1 && total < 0.1) || !progressState->progress) {
        return 0;
    }
    const int percent = static_cast<int>(static_cast<double>(dlnow) / total * 100);
    const uint32_t now = platform::tickCount();
    if (now - progressState->lastReportTick <= kReportIntervalMs || percent == 100) {
        return 0;
    }
    progressState->lastReportTick = now;
    progressState->progress(percent);
    return 0;
}
