#include "net/http_downloader.h"

#include "net/http_download_sinks.h"
#include "utility/log.h"

namespace utility {
namespace {

constexpr unsigned kClearCancelTimeoutMs = 1000;
constexpr unsigned kCancelTimeoutMs = 2000;
const std::wstring kRange = L"Range";

}  // namespace

bool CHttpDownloader::download2memory(std::string& out, const std::wstring& url) {
    close();
    // A range left by a resumed file download would cut the document.
    removeHeader(kRange);
    CHttpDownload2MemSink sink(&out, &m_cancelFlag);
    const bool done = open(url, &sink) && request();
    close();
    return done;
}

bool CHttpDownloader::download2file(const std::wstring& url, const std::wstring& fileName,
                                    IHttpDownloadSink* progress, bool resume) {
    int errorKind = 0;
    int errorDetail = 0;
    return downloadFile(url, fileName, progress, resume, true, errorKind, errorDetail);
}

bool CHttpDownloader::download2file(const std::wstring& url, const std::wstring& fileName,
                                    IHttpDownloadSink* progress, bool resume, int& errorKind,
                                    int& errorDetail) {
    return downloadFile(url, fileName, progress, resume, false, errorKind, errorDetail);
}

bool CHttpDownloader::downloadFile(const std::wstring& url, const std::wstring& fileName,
                                   IHttpDownloadSink* progress, bool resume, bool clearCancel,
                                   int& errorKind, int& errorDetail) {
    close();
    removeHeader(kRange);
    m_resumeOffset = 0;
    if (resume) {
        if (!ufile::getFileSize(fileName, m_resumeOffset)) {
            m_resumeOffset = 0;
        }
        writeLog("utility::CHttpDownloader::download2file", __LINE__, L"start size %d",
                 m_resumeOffset);
        if (m_resumeOffset > 0) {
            setHeader(kRange, L"bytes=" + std::to_wstring(m_resumeOffset) + L"-");
        }
    }
    if (clearCancel) {
        m_cancelFlag.stop(kClearCancelTimeoutMs);
    }
    CHttpDownload2FileSink sink(fileName, &m_cancelFlag, progress, m_resumeOffset);
    const bool done = open(url, &sink) && request();
    close();
    sink.closeFile();
    errorKind = sink.errorKind();
    errorDetail = sink.errorDetail();
    return done;
}

void CHttpDownloader::cancel() {
    m_cancelFlag.requestStop();
    close();
    m_cancelFlag.stop(kCancelTimeoutMs);
}

}  // namespace utility
