#pragma once

#include <libsoup/soup.h>

#include <memory>
#include <string>
#include <vector>

#include "devserver/exchange.h"
#include "devserver/listener.h"
#include "devserver/tls_certificates.h"
#include "utility/c_handles.h"

namespace devserver {

struct ServerOptions {
    std::string rootDir;  // static files
    std::string dataDir;  // CA and certificates, kept between runs
};

// The maker's server on loopback: one HTTP port and one TLS port per certificate, all answering
// the same routes and feeding the same request log.
class Server {
    struct Key {
        explicit Key() = default;
    };

  public:
    // Null, with `error` set, when the certificates or a port cannot be set up.
    static std::unique_ptr<Server> start(const ServerOptions& options, std::string& error);

    Server(Key, const ServerOptions& options, CertificateSet certificates);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Ports and file paths for clients, as one line of JSON.
    std::string stateJson() const;

  private:
    struct Port {
        const char* name;  // the key in the state, and the listener name in the request log
        std::unique_ptr<Listener> listener;
    };

    bool openPort(const char* name, const std::string& certFile, const std::string& keyFile,
                  std::string& error);
    void acceptConnection(const char* name, GIOStream* stream, GSocketConnection* connection);
    static void onRequest(SoupServer* soup, SoupServerMessage* message, const char* path,
                          GHashTable* query, gpointer self);

    ServerContext m_context;
    std::string m_dataDir;
    CertificateSet m_certificates;
    utility::GObjectPtr<SoupServer> m_soup;
    std::vector<Port> m_ports;
};

}  // namespace devserver
