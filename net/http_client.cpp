#include "net/http_client.h"

#include <libsoup/soup.h>

#include <vector>

#include "deploy/deployment.h"
#include "platform/codepage.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace utility {
namespace {

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* object) const {
        Free(object);
    }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, Deleter<g_object_unref>>;
using GMainContextPtr = std::unique_ptr<GMainContext, Deleter<g_main_context_unref>>;
using GUriPtr = std::unique_ptr<GUri, Deleter<g_uri_unref>>;
using GErrorPtr = std::unique_ptr<GError, Deleter<g_error_free>>;

const std::wstring kContentType = L"Content-Type";
const std::wstring kUserAgent = L"User-Agent";

// The session's sockets and sources belong to its own context, whatever loop the calling
// thread may run.
class ThreadContext {
  public:
    explicit ThreadContext(GMainContext* context) : m_context(context) {
        g_main_context_push_thread_default(m_context);
    }
    ~ThreadContext() { g_main_context_pop_thread_default(m_context); }
    ThreadContext(const ThreadContext&) = delete;
    ThreadContext& operator=(const ThreadContext&) = delete;

  private:
    GMainContext* m_context;
};

// The stack offers HTTP/2 by ALPN, which has no request line; ours is HTTP/1.1. The switch is
// read from the environment, so it is set before main, while no other thread can be reading the
// environment as it changes. A value set by the user stays.
[[maybe_unused]] const bool g_forceHttp1 = g_setenv("SOUP_FORCE_HTTP1", "1", FALSE);

// Closing a body that was not read to its end makes the stack read the rest of it; a close
// with a cancelled cancellable drops the connection instead.
struct BodyCloser {
    void operator()(GInputStream* body) const {
        GObjectPtr<GCancellable> cancelled(g_cancellable_new());
        g_cancellable_cancel(cancelled.get());
        g_input_stream_close(body, cancelled.get(), nullptr);
        g_object_unref(body);
    }
};
using BodyPtr = std::unique_ptr<GInputStream, BodyCloser>;

std::wstring toWide(const char* text) {
    return utf8ToWide(text ? text : "");
}

std::wstring describeCertificateFlags(GTlsCertificateFlags flags) {
    static constexpr std::pair<GTlsCertificateFlags, const wchar_t*> kNames[] = {
        {G_TLS_CERTIFICATE_UNKNOWN_CA, L"unknown CA"},
        {G_TLS_CERTIFICATE_BAD_IDENTITY, L"bad identity"},
        {G_TLS_CERTIFICATE_NOT_ACTIVATED, L"not yet valid"},
        {G_TLS_CERTIFICATE_EXPIRED, L"expired"},
        {G_TLS_CERTIFICATE_REVOKED, L"revoked"},
        {G_TLS_CERTIFICATE_INSECURE, L"insecure"},
        {G_TLS_CERTIFICATE_GENERIC_ERROR, L"generic error"},
    };
    std::wstring text;
    for (const auto& [flag, name] : kNames) {
        if (flags & flag) {
            text += (text.empty() ? L"" : L", ") + std::wstring(name);
        }
    }
    return text;
}

// What the certificate check of one request knows and found.
struct CertificateCheck {
    GTlsDatabase* extraCa;  // null when the deployment names no extra CA file
    std::wstring refusal;   // why the peer's certificate was refused
};

uint16_t portOf(GUri* uri) {
    const int port = g_uri_get_port(uri);
    if (port > 0) {
        return static_cast<uint16_t>(port);
    }
    return std::string_view(g_uri_get_scheme(uri)) == "https" ? 443 : 80;
}

GTlsCertificateFlags verifyWithExtraCa(GTlsDatabase* extraCa, GTlsCertificate* certificate,
                                       GUri* uri) {
    GObjectPtr<GSocketConnectable> identity(
        g_network_address_new(g_uri_get_host(uri), portOf(uri)));
    GError* error = nullptr;
    auto flags = g_tls_database_verify_chain(
        extraCa, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity.get(), nullptr,
        G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    if (error) {
        g_error_free(error);
        flags = static_cast<GTlsCertificateFlags>(flags | G_TLS_CERTIFICATE_GENERIC_ERROR);
    }
    return flags;
}

// Called by the stack only for a certificate the system's trust store refused. A chain that
// fails only for its issuer gets a second chance against the deployment's CA, which checks the
// host name and the dates again.
gboolean acceptCertificate(SoupMessage* message, GTlsCertificate* certificate,
                           GTlsCertificateFlags errors, gpointer data) {
    auto* check = static_cast<CertificateCheck*>(data);
    if (check->extraCa && errors == G_TLS_CERTIFICATE_UNKNOWN_CA) {
        errors = verifyWithExtraCa(check->extraCa, certificate, soup_message_get_uri(message));
    }
    if (errors == 0) {
        return TRUE;
    }
    check->refusal = describeCertificateFlags(errors);
    return FALSE;
}

int64_t contentLength(SoupMessage* message) {
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    return soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH
               ? soup_message_headers_get_content_length(headers)
               : -1;
}

// `length` is the announced size, or -1.
bool readBody(GInputStream* body, int64_t length, GCancellable* cancellable,
              CHttpClient::IHttpClientSink& sink) {
    std::vector<char> block(CHttpClient::kBlockSize);
    for (int64_t total = 0;;) {
        GError* error = nullptr;
        const gssize count =
            g_input_stream_read(body, block.data(), block.size(), cancellable, &error);
        if (count < 0) {
            const GErrorPtr owned(error);
            TLOG(L"read failed: %s (%d)", toWide(error->message), error->code);
            return false;
        }
        if (count == 0) {
            // The stack ends a body cut short by a closed connection as if it were whole.
            if (length >= 0 && total < length) {
                TLOG(L"body ended after %I64d of %I64d bytes", total, length);
                return false;
            }
            sink.onHttpComplete();
            return true;
        }
        total += count;
        if (!sink.onHttpRecvData(block.data(), static_cast<uint32_t>(count))) {
            return false;
        }
    }
}

GUri* parseHttpUrl(const std::string& url, int& errorCode) {
    GError* error = nullptr;
    GUriPtr uri(g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error));
    if (!uri) {
        const GErrorPtr owned(error);
        errorCode = error->code;
        return nullptr;
    }
    const std::string_view scheme = g_uri_get_scheme(uri.get());
    if (scheme != "http" && scheme != "https") {
        errorCode = G_URI_ERROR_BAD_SCHEME;
        return nullptr;
    }
    const char* host = g_uri_get_host(uri.get());
    if (!host || !*host) {
        errorCode = G_URI_ERROR_BAD_HOST;
        return nullptr;
    }
    return uri.release();
}

}  // namespace

struct CHttpClient::Session {
    GMainContextPtr context{g_main_context_new()};
    GObjectPtr<SoupSession> soup;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    GObjectPtr<GTlsDatabase> extraCa;
    GUriPtr uri;

    // False with `error` set when the deployment's extra CA file cannot be loaded.
    bool setUp(GError** error) {
        const ThreadContext scope(context.get());
        soup.reset(soup_session_new_with_options("timeout", kReceiveTimeoutSeconds, nullptr));
        // The body is handed over as the server sent it, and no Accept-Encoding is added.
        soup_session_remove_feature_by_type(soup.get(), SOUP_TYPE_CONTENT_DECODER);
        const std::string& caFile = deploy::current().caFile;
        if (caFile.empty()) {
            return true;
        }
        extraCa.reset(g_tls_file_database_new(caFile.c_str(), error));
        return extraCa != nullptr;
    }
};

CHttpClient::CHttpClient() = default;

CHttpClient::~CHttpClient() {
    close();
}

void CHttpClient::setHeader(const std::wstring& name, const std::wstring& value) {
    m_headers[name] = value;
}

void CHttpClient::removeHeader(const std::wstring& name) {
    m_headers.erase(name);
}

bool CHttpClient::open(const std::wstring& url, IHttpClientSink* sink) {
    m_sink = sink;
    auto session = std::make_shared<Session>();
    GError* error = nullptr;
    if (!session->setUp(&error)) {
        const GErrorPtr owned(error);
        TLOG(L"session set-up failed: %s", toWide(error->message));
        m_sink->onHttpError(kHttpErrorOpen, error->code);
        return false;
    }
    int errorCode = 0;
    session->uri.reset(parseHttpUrl(platform::encodeUtf8(url), errorCode));
    if (!session->uri) {
        m_sink->onHttpError(kHttpErrorCrackUrl, errorCode);
        return false;
    }
    m_host = toWide(g_uri_get_host(session->uri.get()));
    const std::lock_guard lock(m_mutex);
    m_session = std::move(session);
    return true;
}

std::shared_ptr<CHttpClient::Session> CHttpClient::currentSession() {
    const std::lock_guard lock(m_mutex);
    return m_session;
}

void CHttpClient::addDefaultHeaders() {
    m_headers.try_emplace(kContentType, L"application/x-www-form-urlencoded");
    m_headers.try_emplace(kUserAgent, L"okhttp/3.5.0L");
}

bool CHttpClient::request() {
    const std::shared_ptr<Session> session = currentSession();
    if (!session) {
        m_sink->onHttpError(kHttpErrorConnect, G_IO_ERROR_CLOSED);
        return false;
    }
    addDefaultHeaders();
    const ThreadContext scope(session->context.get());
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri("GET", session->uri.get()));
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : m_headers) {
        soup_message_headers_append(headers, platform::encodeUtf8(name).c_str(),
                                    platform::encodeUtf8(value).c_str());
    }
    CertificateCheck check{session->extraCa.get(), {}};
    g_signal_connect_data(message.get(), "accept-certificate",
                          reinterpret_cast<GCallback>(&acceptCertificate), &check, nullptr,
                          GConnectFlags{});

    GError* error = nullptr;
    const BodyPtr body(
        soup_session_send(session->soup.get(), message.get(), session->cancellable.get(), &error));
    if (!body) {
        const GErrorPtr owned(error);
        if (check.refusal.empty()) {
            TLOG(L"request failed: %s (%d)", toWide(error->message), error->code);
        } else {
            TLOG(L"TLS certificate of %s refused: %s", m_host, check.refusal);
        }
        m_sink->onHttpError(kHttpErrorSend, error->code);
        return false;
    }
    const int status = static_cast<int>(soup_message_get_status(message.get()));
    const int64_t length = contentLength(message.get());
    if (!m_sink->onHttpRecvHeader(length, status)) {
        return false;
    }
    return readBody(body.get(), length, session->cancellable.get(), *m_sink);
}

void CHttpClient::close() {
    std::shared_ptr<Session> session;
    {
        const std::lock_guard lock(m_mutex);
        session = std::move(m_session);
    }
    if (session) {
        g_cancellable_cancel(session->cancellable.get());
    }
}

}  // namespace utility
