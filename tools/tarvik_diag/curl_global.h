#pragma once

#include <curl/curl.h>

namespace diag {

// libcurl's process-wide state for the life of a subcommand that transfers.
class CurlGlobal {
  public:
    CurlGlobal() { curl_global_init(CURL_GLOBAL_ALL); }
    ~CurlGlobal() { curl_global_cleanup(); }
    CurlGlobal(const CurlGlobal&) = delete;
    CurlGlobal& operator=(const CurlGlobal&) = delete;
};

}  // namespace diag
