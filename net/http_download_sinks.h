#pragma once

#include <cstdint>
#include <string>

#include "net/http_downloader.h"
#include "utility/ufile.h"
#include "utility/worker_thread.h"

namespace utility {

// Collects a 2xx body in a byte string.
class CHttpDownload2MemSink : public CHttpClient::IHttpClientSink {
  public:
    // Documents, descriptions and replies are small; an endless body must not exhaust memory.
    static constexpr size_t kMaxBytes = 16 * 1024 * 1024;

    CHttpDownload2MemSink(std::string* out, const WorkerThread* cancelFlag)
        : m_out(out), m_cancelFlag(cancelFlag) {}

    void onHttpError(int /*kind*/, int /*detail*/) override {}
    bool onHttpRecvHeader(int64_t contentLength, int status) override;
    void onHttpRecvRange(int64_t first, int64_t last, int64_t total) override {
        m_wholeRange = first == 0 && (total < 0 || last + 1 == total);
    }
    bool onHttpRecvData(const char* data, uint32_t length) override;
    void onHttpComplete() override {}

  private:
    std::string* m_out;
    const WorkerThread* m_cancelFlag;
    size_t m_received = 0;
    bool m_wholeRange = false;  // a 206 that holds the whole document
};

// Error kinds recorded by the file sink besides the client's.
enum HttpDownloadErrorKind : int {
    kHttpErrorStatus = -1,  // detail: the HTTP status
    kHttpErrorFile = -2,    // detail: the Windows error of creating or opening the file
    kHttpErrorNone = 9999,  // also a failed read, a refused write, a cancel or a refused progress
};

// Writes the body into a file, fresh or appended to a partial file, reporting progress.
class CHttpDownload2FileSink : public CHttpClient::IHttpClientSink {
  public:
    // The expected size when the server sends no length.
    static constexpr int64_t kSubstituteLength = 10485760;

    CHttpDownload2FileSink(const std::wstring& fileName, const WorkerThread* cancelFlag,
                           CHttpDownloader::IHttpDownloadSink* progress, int64_t startOffset)
        : m_fileName(fileName),
          m_cancelFlag(cancelFlag),
          m_progress(progress),
          m_startOffset(startOffset) {}

    void onHttpError(int kind, int detail) override;
    bool onHttpRecvHeader(int64_t contentLength, int status) override;
    void onHttpRecvRange(int64_t first, int64_t last, int64_t total) override;
    void onHttpRecvValidator(const std::string& validator) override { m_validator = validator; }
    bool onHttpRecvData(const char* data, uint32_t length) override;
    void onHttpComplete() override { m_file.close(); }

    void closeFile() { m_file.close(); }
    // False when a part said where the whole ends and the body stopped short of it: a body
    // without a length ends where the connection closes, as a cut one does.
    bool receivedWholeRange() const { return m_range.total < 0 || m_received == m_range.total; }
    int errorKind() const { return m_errorKind; }
    int errorDetail() const { return m_errorDetail; }

  private:
    struct ContentRange {
        int64_t first = -1;  // -1: none received
        int64_t last = -1;
        int64_t total = -1;  // -1: not said
    };

    bool acceptPartial(int64_t contentLength);
    bool createFile();
    bool openForAppend();
    bool announceStart(bool appending);

    ufile::File m_file;
    std::wstring m_fileName;
    const WorkerThread* m_cancelFlag;
    CHttpDownloader::IHttpDownloadSink* m_progress;
    int64_t m_received = 0;
    int64_t m_expected = 0;
    int64_t m_startOffset;
    ContentRange m_range;
    std::string m_validator;
    int m_errorKind = kHttpErrorNone;
    int m_errorDetail = 0;
};

}  // namespace utility
