#include "net/http_client.h"

#include <libsoup/soup.h>

#include <charconv>
#include <optional>
#include <vector>

#include "deploy/deployment.h"
#include "net/chunked_decoder.h"
#include "net/extra_ca.h"
#include "platform/codepage.h"
#include "utility/c_handles.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace utility {
namespace {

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

// What the checks of one request know and found.
struct RequestCheck {
    const ExtraCa* extraCa;     // null when the deployment names no extra CA file
    GCancellable* cancellable;  // the session's, to stop a request that must not go on
    bool secure;                // the first URL was https
    std::wstring refusal;       // why the peer's certificate was refused
    std::wstring redirectRefusal;
};

// The peer's certificate first, then the ones it sent with it.
std::vector<X509Ptr> certificateChain(GTlsCertificate* certificate) {
    std::vector<X509Ptr> chain;
    for (GTlsCertificate* link = certificate; link; link = g_tls_certificate_get_issuer(link)) {
        GByteArray* raw = nullptr;
        g_object_get(link, "certificate", &raw, nullptr);
        const GByteArrayPtr der(raw);
        const unsigned char* bytes = der ? der->data : nullptr;
        X509Ptr x509(bytes ? d2i_X509(nullptr, &bytes, der->len) : nullptr);
        if (!x509) {
            break;
        }
        chain.push_back(std::move(x509));
    }
    return chain;
}

// Called by the stack only for a certificate the system's trust store refused. A chain that
// fails only for its issuer gets a second chance against the deployment's CA, which checks it
// as strictly again: dates, host, server purpose.
gboolean acceptCertificate(SoupMessage* message, GTlsCertificate* certificate,
                           GTlsCertificateFlags errors, gpointer data) {
    auto* check = static_cast<RequestCheck*>(data);
    if (check->extraCa && errors == G_TLS_CERTIFICATE_UNKNOWN_CA) {
        const std::string reason = check->extraCa->verify(
            certificateChain(certificate), g_uri_get_host(soup_message_get_uri(message)));
        if (reason.empty()) {
            return TRUE;
        }
        check->refusal = toWide(reason.c_str());
        return FALSE;
    }
    check->refusal = describeCertificateFlags(errors);
    return FALSE;
}

// The stack follows redirects itself, to http and https only; one that leaves https would hand
// an unverified body over as if it were verified.
void checkRedirect(SoupMessage* message, gpointer data) {
    auto* check = static_cast<RequestCheck*>(data);
    GUri* uri = soup_message_get_uri(message);
    if (check->secure && std::string_view(g_uri_get_scheme(uri)) != "https") {
        GCharPtr text(g_uri_to_string(uri));
        check->redirectRefusal = toWide(text.get());
        g_cancellable_cancel(check->cancellable);
    }
}

// The announced length; nullopt for one that is not a plain decimal count (negative, too large,
// several values): such a head cannot frame the body it comes with.
std::optional<int64_t> contentLengthOf(SoupMessage* message) {
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    const char* text = soup_message_headers_get_list(headers, "Content-Length");
    if (!text) {
        return -1;
    }
    const std::string_view value(text);
    int64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (value.empty() || value.front() == '-' || error != std::errc() ||
        end != value.data() + value.size()) {
        return std::nullopt;
    }
    return soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH ? length : -1;
}

// Hands a 206's Content-Range to the sink, when it has one that parses.
void reportRange(SoupMessage* message, CHttpClient::IHttpClientSink& sink) {
    goffset first = 0;
    goffset last = 0;
    goffset total = 0;
    if (soup_message_headers_get_content_range(soup_message_get_response_headers(message), &first,
                                               &last, &total)) {
        sink.onHttpRecvRange(first, last, total);
    }
}

// A weak ETag may not be sent as an If-Range; the date is the server's second choice.
std::string validatorOf(SoupMessage* message) {
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    const char* etag = soup_message_headers_get_one(headers, "ETag");
    if (etag && *etag == '"') {
        return etag;
    }
    const char* modified = soup_message_headers_get_one(headers, "Last-Modified");
    return modified ? modified : "";
}

// The response's bytes as the connection delivered them, framing and all: the innermost
// filter of the body stream, which holds what was read past the head.
GInputStream* framedStream(GInputStream* body) {
    GInputStream* stream = body;
    while (G_IS_FILTER_INPUT_STREAM(stream)) {
        GInputStream* base = g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream));
        if (!G_IS_FILTER_INPUT_STREAM(base)) {
            break;
        }
        stream = base;
    }
    return stream;
}

// The connection closed after `total` body bytes. The stack ends a body cut short this way as if
// it were whole.
bool endOfBody(int64_t total, int64_t length, bool chunked, CHttpClient::IHttpClientSink& sink) {
    if (chunked) {
        TLOG(L"chunked body cut short after %I64d bytes", total);
        return false;
    }
    if (length >= 0 && total < length) {
        TLOG(L"body ended after %I64d of %I64d bytes", total, length);
        return false;
    }
    sink.onHttpComplete();
    return true;
}

// `length` is the announced size, or -1. The stack ends a chunked body whose connection closed
// between two chunks as if its last chunk had come, so such a body is read with its framing and
// decoded here; it is whole only once the last chunk arrived.
bool readBody(GInputStream* body, int64_t length, bool chunked, GCancellable* cancellable,
              CHttpClient::IHttpClientSink& sink) {
    GInputStream* source = chunked ? framedStream(body) : body;
    ChunkedDecoder decoder;
    std::vector<char> block(CHttpClient::kBlockSize);
    for (int64_t total = 0;;) {
        GError* error = nullptr;
        const gssize count =
            g_input_stream_read(source, block.data(), block.size(), cancellable, &error);
        if (count < 0) {
            const GErrorPtr owned(error);
            TLOG(L"read failed: %s (%d)", toWide(error->message), error->code);
            return false;
        }
        if (count == 0) {
            return endOfBody(total, length, chunked, sink);
        }
        auto size = static_cast<size_t>(count);
        if (chunked && !decoder.decode(block.data(), size)) {
            TLOG(L"chunked body framing broken after %I64d bytes", total);
            return false;
        }
        total += static_cast<int64_t>(size);
        if (size > 0 && !sink.onHttpRecvData(block.data(), static_cast<uint32_t>(size))) {
            return false;
        }
        // A kept-alive connection sends nothing after the last chunk: another read would wait.
        if (chunked && decoder.done()) {
            sink.onHttpComplete();
            return true;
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

GObjectPtr<SoupMessage> newMessage(GUri* uri, const std::map<std::wstring, std::wstring>& extra) {
    GObjectPtr<SoupMessage> message(soup_message_new_from_uri("GET", uri));
    SoupMessageHeaders* headers = soup_message_get_request_headers(message.get());
    for (const auto& [name, value] : extra) {
        soup_message_headers_append(headers, platform::encodeUtf8(name).c_str(),
                                    platform::encodeUtf8(value).c_str());
    }
    // What the Windows Internet flags of these requests ask of proxies and caches: any type, a
    // fresh answer.
    soup_message_headers_append(headers, "Accept", "*/*");
    soup_message_headers_append(headers, "Pragma", "no-cache");
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    return message;
}

}  // namespace

struct CHttpClient::Session {
    GMainContextPtr context{g_main_context_new()};
    GObjectPtr<SoupSession> soup;
    GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    std::unique_ptr<ExtraCa> extraCa;
    GUriPtr uri;

    // False when the deployment's extra CA file cannot be loaded.
    bool setUp() {
        const ThreadContext scope(context.get());
        soup.reset(soup_session_new_with_options("timeout", kReceiveTimeoutSeconds, nullptr));
        // The body is handed over as the server sent it, and no Accept-Encoding is added.
        soup_session_remove_feature_by_type(soup.get(), SOUP_TYPE_CONTENT_DECODER);
        const std::string& caFile = deploy::current().caFile;
        if (caFile.empty()) {
            return true;
        }
        extraCa = std::make_unique<ExtraCa>();
        if (!extraCa->load(caFile)) {
            TLOG(L"session set-up failed: no CA certificate in %s", toWide(caFile.c_str()));
            return false;
        }
        return true;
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
    if (!session->setUp()) {
        m_sink->onHttpError(kHttpErrorOpen, G_IO_ERROR_INVALID_DATA);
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
    GObjectPtr<SoupMessage> message = newMessage(session->uri.get(), m_headers);
    RequestCheck check{session->extraCa.get(),
                       session->cancellable.get(),
                       std::string_view(g_uri_get_scheme(session->uri.get())) == "https",
                       {},
                       {}};
    g_signal_connect(message.get(), "accept-certificate", G_CALLBACK(acceptCertificate), &check);
    g_signal_connect(message.get(), "restarted", G_CALLBACK(checkRedirect), &check);

    GError* error = nullptr;
    const BodyPtr body(
        soup_session_send(session->soup.get(), message.get(), session->cancellable.get(), &error));
    if (!body) {
        const GErrorPtr owned(error);
        int detail = error->code;
        if (!check.redirectRefusal.empty()) {
            TLOG(L"redirect from https to http refused: %s", check.redirectRefusal);
            detail = G_IO_ERROR_NOT_SUPPORTED;
        } else if (!check.refusal.empty()) {
            TLOG(L"TLS certificate of %s refused: %s", m_host, check.refusal);
        } else {
            TLOG(L"request failed: %s (%d)", toWide(error->message), error->code);
        }
        m_sink->onHttpError(kHttpErrorSend, detail);
        return false;
    }
    const int status = static_cast<int>(soup_message_get_status(message.get()));
    const std::optional<int64_t> length = contentLengthOf(message.get());
    if (!length) {
        TLOG(L"response with Content-Length %s refused",
             toWide(soup_message_headers_get_list(soup_message_get_response_headers(message.get()),
                                                  "Content-Length")));
        m_sink->onHttpError(kHttpErrorSend, G_IO_ERROR_INVALID_DATA);
        return false;
    }
    if (status == SOUP_STATUS_PARTIAL_CONTENT) {
        reportRange(message.get(), *m_sink);
    }
    m_sink->onHttpRecvValidator(validatorOf(message.get()));
    if (!m_sink->onHttpRecvHeader(*length, status)) {
        return false;
    }
    const bool chunked =
        soup_message_headers_get_encoding(soup_message_get_response_headers(message.get())) ==
        SOUP_ENCODING_CHUNKED;
    return readBody(body.get(), *length, chunked, session->cancellable.get(), *m_sink);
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
