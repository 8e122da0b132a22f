#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "utility/c_handles.h"

namespace devserver {

// Receives each accepted connection: `stream` is what to speak HTTP over (already wrapped in TLS
// on a TLS port), `connection` the TCP connection under it.
using ConnectionHandler = std::function<void(GIOStream* stream, GSocketConnection* connection)>;

// One loopback port the system picked, optionally speaking TLS with one certificate.
class Listener {
    struct Key {
        explicit Key() = default;
    };

  public:
    // Null, with `error` set, when the port cannot be opened.
    static std::unique_ptr<Listener> open(GTlsCertificate* certificate, ConnectionHandler handler,
                                          std::string& error);
    Listener(Key, utility::GObjectPtr<GSocketService> service, GTlsCertificate* certificate,
             ConnectionHandler handler, uint16_t port);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return m_port; }

  private:
    static gboolean onIncoming(GSocketService* service, GSocketConnection* connection,
                               GObject* source, gpointer self);

    utility::GObjectPtr<GSocketService> m_service;
    utility::GObjectPtr<GTlsCertificate> m_certificate;
    ConnectionHandler m_handler;
    uint16_t m_port;
    gulong m_signal = 0;
};

}  // namespace devserver
