#pragma once

#include <cstdint>
#include <string>

#include "tests/support/devserver_fixture.h"
#include "tests/support/temp_prefix.h"

namespace tarvik::test {

// A real nginx serving a folder on loopback, over HTTP and over HTTPS with a given certificate,
// as a CDN would. Everything it writes stays in a temporary folder; it runs as the current user.
// Throws std::runtime_error when it does not come up.
class NginxServer {
  public:
    // Serves `rootDir` with the certificate and key of the devserver's CA, so clients trust it
    // through the devserver's CA file.
    NginxServer(const std::string& rootDir, const DevServer& certificateSource);
    NginxServer(const std::string& rootDir, const std::string& certFile,
                const std::string& keyFile);
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    static bool available();

    std::string httpUrl(const std::string& path) const;
    std::string httpsUrl(const std::string& path) const;
    const std::string& errorLog() const { return m_errorLog; }

  private:
    bool tryStart(const std::string& rootDir, const std::string& certFile,
                  const std::string& keyFile);

    TempDir m_temp;
    std::string m_errorLog;
    uint16_t m_httpPort = 0;
    uint16_t m_httpsPort = 0;
    ChildProcess m_process;
};

}  // namespace tarvik::test
