/*
 * Opens a TCP listener on an IPv4 loopback port chosen by the system, and hands each accepted
 * connection to one handler. When a certificate is given, the connection is first wrapped in a TLS
 * server stream. The private Key type makes open() the only way to build a Listener. The object
 * must outlive its service, because the "incoming" signal carries a raw pointer to it.
 */
#include "devserver/listener.h"

namespace devserver {

std::unique_ptr<Listener> Listener::open(GTlsCertificate* certificate, ConnectionHandler handler,
                                         std::string& error) {
    // Port 0 asks the system for any free port; the port it actually chose is read back from
    // `bound`.
    utility::GObjectPtr<GSocketService> service(g_socket_service_new());
    utility::GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
    utility::GObjectPtr<GSocketAddress> wanted(g_inet_socket_address_new(loopback.get(), 0));
    GSocketAddress* bound = nullptr;
    GError* raw = nullptr;
    if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), wanted.get(),
                                       G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                       &raw)) {
        utility::GErrorPtr failure(raw);
        error = failure->message;
        return nullptr;
    }
    // Takes ownership of the address the listener reports, so it is released on return once the
    // port has been read from it.
    utility::GObjectPtr<GSocketAddress> boundAddress(bound);
    auto port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    return std::make_unique<Listener>(Key(), std::move(service), certificate, std::move(handler),
                                      port);
}

Listener::Listener(Key, utility::GObjectPtr<GSocketService> service, GTlsCertificate* certificate,
                   ConnectionHandler handler, uint16_t port)
    : m_service(std::move(service)),
      m_certificate(certificate ? utility::refObject(certificate) : nullptr),
      m_handler(std::move(handler)),
      m_port(port) {
    // `this` goes into the signal as plain data, so the destructor must disconnect the handler
    // before the object goes away.
    m_signal = g_signal_connect(m_service.get(), "incoming", G_CALLBACK(onIncoming), this);
    g_socket_service_start(m_service.get());
}

Listener::~Listener() {
    // Disconnecting first keeps a connection that arrives during shutdown from calling into a
    // half-destroyed Listener.
    g_signal_handler_disconnect(m_service.get(), m_signal);
    g_socket_service_stop(m_service.get());
    g_socket_listener_close(G_SOCKET_LISTENER(m_service.get()));
}

gboolean Listener::onIncoming(GSocketService*, GSocketConnection* connection, GObject*,
                              gpointer data) {
    auto* self = static_cast<Listener*>(data);
    // A plain port passes the TCP connection as both the stream to speak over and the connection
    // under it.
    if (!self->m_certificate) {
        self->m_handler(G_IO_STREAM(connection), connection);
        return TRUE;
    }
    GError* raw = nullptr;
    utility::GObjectPtr<GIOStream> tls(
        g_tls_server_connection_new(G_IO_STREAM(connection), self->m_certificate.get(), &raw));
    // `failure` is set only when the TLS wrapper could not be made; its message is read only in
    // that branch.
    utility::GErrorPtr failure(raw);
    if (tls) {
        self->m_handler(tls.get(), connection);
    } else {
        // The connection is dropped without a response, since there is no usable stream to answer
        // over.
        g_warning("TLS on port %u: %s", self->m_port, failure->message);
    }
    return TRUE;
}

}  // namespace devserver
