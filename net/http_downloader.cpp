/*
 * Drives CHttpClient transfers into memory or a file through the sink classes, each following the
 * same order: close any old session, drop Range and If-Range headers, open, request, close.
 * TransferScope marks the span of a transfer under m_transferMutex. cancel() raises the stop flag
 * that the sinks poll, records the cancel for openAndRequest when a transfer is under way, closes
 * the session, then clears the flag.
 */
#include "net/http_downloader.h"

#include <utility>

#include "net/http_download_sinks.h"
#include "utility/log.h"

namespace utility {
namespace {

constexpr unsigned kClearCancelTimeoutMs = 1000;
constexpr unsigned kCancelTimeoutMs = 2000;
const std::wstring kRange = L"Range";
const std::wstring kIfRange = L"If-Range";

}  // namespace

// Resets m_transferCancelled, so a cancel that came while no transfer was running never ends this
// one.
CHttpDownloader::TransferScope::TransferScope(CHttpDownloader& owner) : m_owner(owner) {
    const std::lock_guard lock(m_owner.m_transferMutex);
    m_owner.m_inTransfer = true;
    m_owner.m_transferCancelled = false;
}

CHttpDownloader::TransferScope::~TransferScope() {
    const std::lock_guard lock(m_owner.m_transferMutex);
    m_owner.m_inTransfer = false;
}

bool CHttpDownloader::openAndRequest(const std::wstring& url, IHttpClientSink* sink) {
    if (!open(url, sink)) {
        return false;
    }
    // Once the session is open a cancel closes it; before that it could only leave this mark.
    {
        const std::lock_guard lock(m_transferMutex);
        // Catches a cancel that arrived after the earlier close() but before open() created the
        // session it could close.
        if (m_transferCancelled) {
            return false;
        }
    }
    return request();
}

bool CHttpDownloader::download2memory(std::string& out, const std::wstring& url) {
    const TransferScope transfer(*this);
    close();
    // A range left by a resumed file download would cut the document.
    removeHeader(kRange);
    removeHeader(kIfRange);
    CHttpDownload2MemSink sink(&out, &m_cancelFlag);
    const bool done = openAndRequest(url, &sink);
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
    const TransferScope transfer(*this);
    close();
    removeHeader(kRange);
    removeHeader(kIfRange);
    // std::exchange empties m_resumeValidator, so the validator serves this one download only,
    // whether or not it resumes.
    const std::wstring validator = std::exchange(m_resumeValidator, {});
    m_resumeOffset = 0;
    if (resume) {
        // An unreadable size counts as no partial file: offset 0 sends no Range, and the sink
        // creates the file afresh.
        if (!ufile::getFileSize(fileName, m_resumeOffset)) {
            m_resumeOffset = 0;
        }
        writeLog("utility::CHttpDownloader::download2file", __LINE__, L"start size %d",
                 m_resumeOffset);
        if (m_resumeOffset > 0) {
            // For example, a 1000-byte partial file asks for "bytes=1000-".
            setHeader(kRange, L"bytes=" + std::to_wstring(m_resumeOffset) + L"-");
            if (!validator.empty()) {
                setHeader(kIfRange, validator);
            }
        }
    }
    if (clearCancel) {
        m_cancelFlag.stop(kClearCancelTimeoutMs);
    }
    CHttpDownload2FileSink sink(fileName, &m_cancelFlag, progress, m_resumeOffset);
    bool done = openAndRequest(url, &sink);
    // A 206 stating a total of 5000 whose body stops at byte 3000 still completes the request, so
    // it is refused here.
    if (done && !sink.receivedWholeRange()) {
        TLOG(L"part ended short of the whole file");
        done = false;
    }
    close();
    sink.closeFile();
    errorKind = sink.errorKind();
    errorDetail = sink.errorDetail();
    return done;
}

void CHttpDownloader::cancel() {
    m_cancelFlag.requestStop();
    {
        const std::lock_guard lock(m_transferMutex);
        // Set only during a transfer, so cancelling while idle leaves the next download untouched.
        m_transferCancelled = m_inTransfer;
    }
    close();
    // Clears the stop request after the session is closed, so this instance can download again.
    m_cancelFlag.stop(kCancelTimeoutMs);
}

}  // namespace utility
