#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace utility {

// The step at which a request failed before a response arrived (IHttpClientSink::onHttpError).
// The detail that comes with a kind is the code of the GError behind it, in its own domain.
enum HttpErrorKind : int {
    // The session could not be set up; this includes loading the deployment's extra CA file.
    kHttpErrorOpen = 0,
    // Not an http or https URL with a host.
    kHttpErrorCrackUrl = 1,
    // The handle was closed (by `close` on another thread) before the request was made.
    kHttpErrorConnect = 2,
    // Name resolution, connecting, the TLS handshake, sending, or the time-out while waiting for
    // the response head. The stack connects while it sends, so these are one step here; once
    // a response head is in, its status is always known.
    kHttpErrorSend = 6,
};

// One GET at a time over the system HTTP stack, streamed to a sink: status and length, then the
// body in blocks of at most kBlockSize bytes, then completion. TLS is verified against the
// system's trust store and the deployment's extra CA file; the system proxy settings apply.
class CHttpClient {
  public:
    class IHttpClientSink {
      public:
        virtual ~IHttpClientSink() = default;
        virtual void onHttpError(int kind, int detail) = 0;
        // `contentLength` is -1 when the server sent none. False aborts the request.
        virtual bool onHttpRecvHeader(int64_t contentLength, int status) = 0;
        // For a 206 only, just before onHttpRecvHeader: its Content-Range, when one parses;
        // `total` is -1 when the server does not say.
        virtual void onHttpRecvRange(int64_t /*first*/, int64_t /*last*/, int64_t /*total*/) {}
        // Just before onHttpRecvHeader: what names the copy the server sends, usable as an
        // If-Range (its strong ETag, else its Last-Modified); empty when it names none.
        virtual void onHttpRecvValidator(const std::string& /*validator*/) {}
        // 1 to kBlockSize bytes. False aborts the request.
        virtual bool onHttpRecvData(const char* data, uint32_t length) = 0;
        virtual void onHttpComplete() = 0;
    };

    static constexpr uint32_t kBlockSize = 32768;
    static constexpr unsigned kReceiveTimeoutSeconds = 15;

    CHttpClient();
    ~CHttpClient();
    CHttpClient(const CHttpClient&) = delete;
    CHttpClient& operator=(const CHttpClient&) = delete;

    // Extra request headers, sent in the order of their names (plain ordinal comparison).
    void setHeader(const std::wstring& name, const std::wstring& value);
    void removeHeader(const std::wstring& name);

    // Remembers `sink` (not owned, must not be null), sets up the session and parses `url`.
    bool open(const std::wstring& url, IHttpClientSink* sink);
    // Performs the GET and drives the sink; true only when the whole body was read and
    // onHttpComplete was called.
    bool request();
    // Ends the session; a request in progress on another thread fails at once.
    void close();

  private:
    struct Session;

    std::shared_ptr<Session> currentSession();
    void addDefaultHeaders();

    std::mutex m_mutex;  // guards m_session: close() may come from any thread
    std::shared_ptr<Session> m_session;

    // The request line, scheme and port come from the parsed URL the session holds.
    std::wstring m_host;
    IHttpClientSink* m_sink = nullptr;
    std::map<std::wstring, std::wstring> m_headers;
};

}  // namespace utility
