/*
 * Runs nginx in the foreground as a single process, from a generated config that keeps the pid
 * file, logs and temp folders inside a private TempDir and serves one root folder on two loopback
 * ports, one plain and one TLS. The constructor picks two free ports, writes the config, starts
 * nginx and polls both ports until they accept connections. If nginx exits early, the constructor
 * tries again with new ports, up to five rounds. The ChildProcess member stops the server when the
 * object is destroyed.
 */
#include "tests/support/nginx_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tarvik::test {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
// Rounds with fresh ports before the constructor gives up; within a round, a timeout throws at
// once instead of retrying.
constexpr int kAttempts = 5;
constexpr auto kStartTimeout = std::chrono::seconds(15);

class Socket {
  public:
    // A failed socket() leaves -1, so the later bind or connect fails too: pickFreePort then
    // throws and accepts returns false.
    Socket() : m_fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

  private:
    int m_fd;
};

sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A port nobody listens on right now; someone may take it before nginx does, hence the retries.
uint16_t pickFreePort() {
    Socket probe;
    // Port 0 lets the kernel choose a free port, and getsockname reads back which one; the probe
    // socket closes on return, leaving the port free for nginx to bind.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(probe.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("cannot find a free loopback port");
    }
    return ntohs(address.sin_port);
}

// A fresh blocking connect for each probe; success means something is listening on that port right
// now.
bool accepts(uint16_t port) {
    Socket client;
    sockaddr_in address = loopback(port);
    return connect(client.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

std::string configText(const std::string& dir, const std::string& rootDir,
                       const std::string& certFile, const std::string& keyFile, uint16_t httpPort,
                       uint16_t httpsPort) {
    // "daemon off" and "master_process off" keep nginx as the one foreground process that
    // ChildProcess started, so its pid is the server's and its exit is seen directly; every
    // writable path points into `dir`, so nothing is written to system locations.
    return "daemon off;\n"
           "master_process off;\n"
           "worker_processes 1;\n"
           "pid " +
           quoted(dir + "/nginx.pid") +
           ";\n"
           "error_log " +
           quoted(dir + "/error.log") +
           " info;\n"
           "events { worker_connections 64; }\n"
           "http {\n"
           "  access_log " +
           quoted(dir + "/access.log") +
           ";\n"
           "  client_body_temp_path " +
           quoted(dir + "/client_body") +
           ";\n"
           "  proxy_temp_path " +
           quoted(dir + "/proxy") +
           ";\n"
           "  fastcgi_temp_path " +
           quoted(dir + "/fastcgi") +
           ";\n"
           "  uwsgi_temp_path " +
           quoted(dir + "/uwsgi") +
           ";\n"
           "  scgi_temp_path " +
           quoted(dir + "/scgi") +
           ";\n"
           "  default_type application/octet-stream;\n"
           "  server {\n"
           "    listen 127.0.0.1:" +
           std::to_string(httpPort) +
           ";\n"
           "    listen 127.0.0.1:" +
           std::to_string(httpsPort) +
           " ssl;\n"
           "    server_name localhost;\n"
           "    ssl_certificate " +
           quoted(certFile) +
           ";\n"
           "    ssl_certificate_key " +
           quoted(keyFile) +
           ";\n"
           "    root " +
           quoted(rootDir) +
           ";\n"
           "  }\n"
           "}\n";
}

}  // namespace

NginxServer::NginxServer(const std::string& rootDir, const DevServer& certificateSource)
    : NginxServer(rootDir, certificateSource.serverCertFile(), certificateSource.serverKeyFile()) {}

NginxServer::NginxServer(const std::string& rootDir, const std::string& certFile,
                         const std::string& keyFile)
    : m_errorLog(m_temp.file("error.log")) {
    // Only a false result (nginx exited early) leads to another round.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (tryStart(rootDir, certFile, keyFile)) {
            return;
        }
    }
    // After five early exits, the message includes the error log's contents so the cause is
    // visible in the test output.
    throw std::runtime_error("nginx did not start; see " + m_errorLog + ":\n" +
                             readHostFile(m_errorLog));
}

bool NginxServer::available() {
    // Lets tests skip themselves when no runnable nginx binary is installed.
    return access(kNginx, X_OK) == 0;
}

bool NginxServer::tryStart(const std::string& rootDir, const std::string& certFile,
                           const std::string& keyFile) {
    // Ports are chosen before nginx binds them, so another process may take one in between; nginx
    // then exits and the constructor retries.
    m_httpPort = pickFreePort();
    m_httpsPort = pickFreePort();
    std::string config = m_temp.file("nginx.conf");
    writeHostFile(config,
                  configText(m_temp.path(), rootDir, certFile, keyFile, m_httpPort, m_httpsPort));
    // Move-assigning stops and reaps the previous round's process first; "-p" with a trailing
    // slash and "-e" keep nginx's prefix-relative paths and its startup error log inside the temp
    // folder.
    m_process =
        ChildProcess({kNginx, "-p", m_temp.path() + "/", "-c", config, "-e", m_errorLog}, false);
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!m_process.exitDescription().empty()) {
            return false;  // most likely a port taken in between: try others
        }
        // Success needs both listeners to answer, plain and TLS.
        if (accepts(m_httpPort) && accepts(m_httpsPort)) {
            return true;
        }
        // Polls every 10 ms for up to 15 seconds per round.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A server that stays up without listening is stopped before the throw, so it does not outlive
    // the fixture.
    m_process.stop();
    throw std::runtime_error("nginx did not accept connections in time; see " + m_errorLog);
}

std::string NginxServer::httpUrl(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_httpPort) + path;
}

std::string NginxServer::httpsUrl(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_httpsPort) + path;
}

}  // namespace tarvik::test
