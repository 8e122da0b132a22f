/*
 * Builds and runs the server. start prepares the certificates, constructs the Server, then opens
 * one listener per kPorts entry; the plain entry gets empty certificate paths. Each accepted
 * connection is wrapped in a tap stream that feeds its own RequestFramer. The framer appends each
 * completed request to the shared log under the port's name, and only then does libsoup take the
 * stream. Every port dispatches through the single soup handler onRequest, which routes by path.
 * stateJson reports the ports that were opened and the certificate and directory paths.
 */
#include "devserver/server.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <array>

#include "devserver/request_framer.h"
#include "devserver/routes.h"
#include "devserver/tap_stream.h"

namespace devserver {
namespace {

// `files` points at the CertificateSet member holding this port's certificate and key, so one
// table serves every TLS port.
struct PortEntry {
    const char* name;
    CertificateFiles CertificateSet::*files;  // null for plain HTTP
};

// Ports open in this order. The first failure makes start return null, and the partly built
// Server, with the ports already open, is destroyed.
constexpr std::array kPorts{
    PortEntry{"http", nullptr},
    PortEntry{"https", &CertificateSet::server},
    PortEntry{"https_wrong_host", &CertificateSet::wrongHost},
    PortEntry{"https_expired", &CertificateSet::expired},
    PortEntry{"https_self_signed", &CertificateSet::selfSigned},
    PortEntry{"https_client_auth", &CertificateSet::clientAuth},
};

}  // namespace

std::unique_ptr<Server> Server::start(const ServerOptions& options, std::string& error) {
    CertificateSet certificates;
    if (!prepareCertificates(options.dataDir, certificates, error)) {
        return nullptr;
    }
    // Key can only be made inside Server, so outside code has to go through start.
    auto server = std::make_unique<Server>(Key(), options, certificates);
    for (const PortEntry& entry : kPorts) {
        // For "http" both paths are empty, which makes openPort open a plain listener.
        CertificateFiles files = entry.files ? certificates.*entry.files : CertificateFiles{};
        if (!server->openPort(entry.name, files.cert, files.key, error)) {
            return nullptr;
        }
    }
    return server;
}

Server::Server(Key, const ServerOptions& options, CertificateSet certificates)
    : m_context{options.rootDir, std::make_shared<RequestLog>()},
      m_dataDir(options.dataDir),
      m_certificates(std::move(certificates)),
      m_soup(SOUP_SERVER(
          soup_server_new("server-header", "tarvik-devserver", "raw-paths", TRUE, nullptr))) {
    // A null path registers the handler for every path. With raw-paths set, libsoup leaves paths
    // percent-encoded, as the route handlers expect.
    soup_server_add_handler(m_soup.get(), nullptr, onRequest, this, nullptr);
}

Server::~Server() {
    // The ports go first because their accept handlers hold this server. Only then are the
    // connections already given to soup dropped.
    m_ports.clear();
    soup_server_disconnect(m_soup.get());
}

bool Server::openPort(const char* name, const std::string& certFile, const std::string& keyFile,
                      std::string& error) {
    utility::GObjectPtr<GTlsCertificate> certificate;
    // An empty certFile leaves `certificate` null, and Listener::open is then given no
    // certificate.
    if (!certFile.empty()) {
        GError* raw = nullptr;
        certificate.reset(
            g_tls_certificate_new_from_files(certFile.c_str(), keyFile.c_str(), &raw));
        if (!certificate) {
            utility::GErrorPtr failure(raw);
            // The message is prefixed with the port name, as in "https: <GLib message>".
            error = std::string(name) + ": " + failure->message;
            return false;
        }
    }
    // `name` comes from the kPorts literals, so the captured pointer stays valid for the whole
    // process.
    auto handler = [this, name](GIOStream* stream, GSocketConnection* connection) {
        acceptConnection(name, stream, connection);
    };
    std::unique_ptr<Listener> listener = Listener::open(certificate.get(), handler, error);
    if (!listener) {
        return false;
    }
    m_ports.push_back({name, std::move(listener)});
    return true;
}

void Server::acceptConnection(const char* name, GIOStream* stream, GSocketConnection* connection) {
    // Each connection gets its own framer, shared with the tap sink. Its callback holds the log's
    // shared pointer and a copy of the name, not the Server.
    auto framer = std::make_shared<RequestFramer>(
        [log = m_context.log, listener = std::string(name)](RecordedRequest&& request) {
            log->add(listener, std::move(request));
        });
    utility::GObjectPtr<GIOStream> tapped =
        makeTapStream(stream, [framer](std::string_view bytes) { framer->feed(bytes); });
    utility::GObjectPtr<GSocketAddress> local(
        g_socket_connection_get_local_address(connection, nullptr));
    utility::GObjectPtr<GSocketAddress> remote(
        g_socket_connection_get_remote_address(connection, nullptr));
    GError* raw = nullptr;
    // soup reads through `tapped`, so every byte it reads also reaches the framer. A refused
    // connection is only logged.
    if (!soup_server_accept_iostream(m_soup.get(), tapped.get(), local.get(), remote.get(), &raw)) {
        utility::GErrorPtr failure(raw);
        g_warning("%s: cannot take the connection: %s", name, failure->message);
    }
}

void Server::onRequest(SoupServer*, SoupServerMessage* message, const char*, GHashTable*,
                       gpointer self) {
    // Every port hands its handlers the same context, so all of them feed one request log.
    Exchange exchange(message, static_cast<Server*>(self)->m_context);
    auto [handler, rest] = findRoute(exchange.path());
    handler(exchange, rest);
}

std::string Server::stateJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    // Each opened port appears under its name, in opening order, for example "http": followed by
    // its port number.
    for (const Port& port : m_ports) {
        writer.Key(port.name);
        writer.Uint(port.listener->port());
    }
    auto writePath = [&](const char* key, const std::string& path) {
        writer.Key(key);
        writer.String(path.c_str());
    };
    writePath("ca", m_certificates.caFile);
    writePath("server_cert", m_certificates.server.cert);
    writePath("server_key", m_certificates.server.key);
    writePath("root", m_context.rootDir);
    writePath("data", m_dataDir);
    writer.Key("pid");
    writer.Int(getpid());
    writer.EndObject();
    // The buffer's size is passed explicitly rather than relying on a terminator.
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace devserver
