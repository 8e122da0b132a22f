#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "net/http_client.h"
#include "utility/worker_thread.h"

namespace utility {

// The first-choice downloader: a URL into memory or into a file, a file optionally resumed
// from the size of a partial one. One transfer at a time; `cancel` may come from any thread.
class CHttpDownloader : public CHttpClient {
  public:
    class IHttpDownloadSink {
      public:
        virtual ~IHttpDownloadSink() = default;
        // False aborts the download.
        virtual bool onDownloadProgress(const char* data, uint32_t length, int64_t received,
                                        int64_t expected) = 0;
        // The file is open for the body, before its first byte: a copy the server names by
        // `validator` (see IHttpClientSink::onHttpRecvValidator), `appending` to the partial
        // file or starting it over. False aborts the download.
        virtual bool onDownloadStart(const std::string& /*validator*/, bool /*appending*/) {
            return true;
        }
    };

    // Appends the body of a 2xx response to `out`.
    bool download2memory(std::string& out, const std::wstring& url);
    // Clears an earlier cancel request first.
    bool download2file(const std::wstring& url, const std::wstring& fileName,
                       IHttpDownloadSink* progress, bool resume);
    // Keeps an earlier cancel request, and reports the file sink's error kind and detail
    // (9999 and 0 when none was recorded).
    bool download2file(const std::wstring& url, const std::wstring& fileName,
                       IHttpDownloadSink* progress, bool resume, int& errorKind, int& errorDetail);
    // Stops the transfer in progress; the cancel request is cleared again before returning.
    void cancel();
    // Makes the next resumed file download ask for the rest only while the server's copy is the
    // one `validator` names (If-Range); a changed copy comes whole and the file starts over.
    // Applies to that one download.
    void setResumeValidator(const std::wstring& validator) { m_resumeValidator = validator; }

  private:
    // Marks the span of one transfer, so that a cancel arriving while no session is open (between
    // closing the last and opening the next) still ends it.
    class TransferScope {
      public:
        explicit TransferScope(CHttpDownloader& owner);
        ~TransferScope();
        TransferScope(const TransferScope&) = delete;
        TransferScope& operator=(const TransferScope&) = delete;

      private:
        CHttpDownloader& m_owner;
    };

    // Opens `url` for `sink` and performs the request, unless a cancel came first.
    bool openAndRequest(const std::wstring& url, IHttpClientSink* sink);
    bool downloadFile(const std::wstring& url, const std::wstring& fileName,
                      IHttpDownloadSink* progress, bool resume, bool clearCancel, int& errorKind,
                      int& errorDetail);

    WorkerThread m_cancelFlag;  // used without a thread: its stop flag is the cancel request
    int64_t m_resumeOffset = 0;
    std::wstring m_resumeValidator;
    std::mutex m_transferMutex;  // guards the two flags below
    bool m_inTransfer = false;
    bool m_transferCancelled = false;
};

}  // namespace utility
