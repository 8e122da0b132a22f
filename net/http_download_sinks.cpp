#include "net/http_download_sinks.h"

#include <cstdint>
#include <string_view>

#include "platform/last_error.h"
#include "utility/log.h"

namespace utility {
namespace {

constexpr int kStatusPartialContent = 206;
// The file is created or opened inside the header hand-over; its lines carry that name.
constexpr std::string_view kRecvHeader = "utility::CHttpDownload2FileSink::onHttpRecvHeader";

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

int lastError() {
    return static_cast<int>(platform::getLastError());
}

}  // namespace

bool CHttpDownload2MemSink::onHttpRecvHeader(int64_t contentLength, int status) {
    if (!isSuccess(status) || (status == kStatusPartialContent && !m_wholeRange)) {
        return false;
    }
    if (contentLength > static_cast<int64_t>(kMaxBytes)) {
        TLOG(L"response of %I64d bytes refused", contentLength);
        return false;
    }
    return true;
}

bool CHttpDownload2MemSink::onHttpRecvData(const char* data, uint32_t length) {
    if (m_cancelFlag->isStopRequested()) {
        return false;
    }
    m_received += length;
    if (m_received > kMaxBytes) {
        TLOG(L"response larger than %d bytes refused", static_cast<int>(kMaxBytes));
        return false;
    }
    m_out->append(data, length);
    return true;
}

void CHttpDownload2FileSink::onHttpError(int kind, int detail) {
    m_file.close();
    TLOG(L"onHttpErro %d, %d", kind, detail);
    m_errorKind = kind;
    m_errorDetail = detail;
}

bool CHttpDownload2FileSink::onHttpRecvHeader(int64_t contentLength, int status) {
    if (!isSuccess(status)) {
        TLOG(L"onHttpErro status = %d", status);
        if (m_errorDetail == 0) {
            m_errorKind = kHttpErrorStatus;
            m_errorDetail = status;
        }
        return false;
    }
    m_expected = contentLength > 0 ? contentLength : kSubstituteLength;
    m_received = 0;
    if (status == kStatusPartialContent) {
        return acceptPartial(contentLength);
    }
    // A server that ignores the range sends the whole file; appending it would corrupt the
    // partial one, so that answer starts the file over.
    return createFile() && announceStart(false);
}

void CHttpDownload2FileSink::onHttpRecvRange(int64_t first, int64_t last, int64_t total) {
    m_range = {first, last, total};
}

// A part is appended only where the file ends and only when it runs to the end of the whole; a
// part from the start that runs to the end is the whole file. Anything else would leave a file
// of the wrong bytes reported as complete.
bool CHttpDownload2FileSink::acceptPartial(int64_t contentLength) {
    const ContentRange& range = m_range;
    const bool wellFormed = range.first >= 0 && range.first <= range.last &&
                            (range.total < 0 || range.last < range.total) &&
                            (contentLength < 0 || contentLength == range.last - range.first + 1);
    const bool toTheEnd = range.total < 0 || range.last + 1 == range.total;
    const bool continues = wellFormed && toTheEnd && range.first == m_startOffset;
    if (wellFormed && toTheEnd && range.first == 0) {
        return createFile() && announceStart(false);
    }
    if (!continues || m_startOffset <= 0 ||
        (contentLength > 0 && contentLength > INT64_MAX - m_startOffset)) {
        writeLog(kRecvHeader, __LINE__,
                 L"onHttpErro content range %I64d-%I64d/%I64d does not continue %I64d bytes",
                 range.first, range.last, range.total, m_startOffset);
        return false;
    }
    m_received = m_startOffset;
    m_expected += m_startOffset;
    return openForAppend() && announceStart(true);
}

bool CHttpDownload2FileSink::announceStart(bool appending) {
    if (!m_progress || m_progress->onDownloadStart(m_validator, appending)) {
        return true;
    }
    m_file.close();
    return false;
}

bool CHttpDownload2FileSink::createFile() {
    if (m_file.create(m_fileName)) {
        return true;
    }
    const int error = lastError();
    writeLog(kRecvHeader, __LINE__, L"create file error; filename %s lasterror:%d", m_fileName,
             error);
    m_errorKind = kHttpErrorFile;
    m_errorDetail = error;
    return false;
}

bool CHttpDownload2FileSink::openForAppend() {
    if (!m_file.openReadWrite(m_fileName, true)) {
        const int error = lastError();
        writeLog(kRecvHeader, __LINE__, L"onHttpErro create file error  %d", error);
        m_errorKind = kHttpErrorFile;
        m_errorDetail = error;
        return false;
    }
    m_file.seekEnd();
    return true;
}

bool CHttpDownload2FileSink::onHttpRecvData(const char* data, uint32_t length) {
    if (m_cancelFlag->isStopRequested()) {
        return false;
    }
    m_received += length;
    if (m_progress && !m_progress->onDownloadProgress(data, length, m_received, m_expected)) {
        return false;
    }
    return m_file.write(data, length);
}

}  // namespace utility
