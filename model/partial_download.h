#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/http_downloader.h"

// A package download that a later start of the installer can continue. Beside the partial file
// lies its record: the address it came from and the server's validator of that copy. The
// partial file is continued only for the same address and only while the server still holds
// that copy (If-Range); anything else starts it over.
struct PartialRecord {
    std::wstring url;
    std::string validator;  // a strong ETag or a Last-Modified date, as the server sent it

    bool operator==(const PartialRecord&) const = default;
};

// The record's text, and back. Reading takes outside input: anything but an object with a
// "url" and a usable "validator" (printable ASCII, bounded) is no record.
std::string serializePartialRecord(const PartialRecord& record);
std::optional<PartialRecord> parsePartialRecord(std::string_view text);

// The record kept beside `partial` (Windows paths).
std::wstring partialRecordPath(const std::wstring& partial);
std::optional<PartialRecord> readPartialRecord(const std::wstring& partial);

// Removes the partial file and its record.
void discardPartial(const std::wstring& partial);

// One attempt of `url` into `partial`, as the progress sink of the system downloader: decides
// whether to continue the partial file, and keeps its record in step with what is written.
class PartialDownload : public utility::CHttpDownloader::IHttpDownloadSink {
  public:
    // `progress` (not owned, may be null) hears the transfer's progress.
    PartialDownload(std::wstring url, std::wstring partial,
                    utility::CHttpDownloader::IHttpDownloadSink* progress)
        : m_url(std::move(url)), m_partial(std::move(partial)), m_progress(progress) {}

    // The resume flag for `downloader`'s download2file of this attempt; `resume` continues any
    // partial file as the caller asks. A partial file without a record is removed unless
    // `resume`; one recorded for another address stays until a new copy replaces it.
    bool prepare(utility::CHttpDownloader& downloader, bool resume);

    bool onDownloadProgress(const char* data, uint32_t length, int64_t received,
                            int64_t expected) override;
    bool onDownloadStart(const std::string& validator, bool appending) override;

  private:
    std::wstring m_url;
    std::wstring m_partial;
    utility::CHttpDownloader::IHttpDownloadSink* m_progress;
    std::string m_keptValidator;  // what the continued copy must still be
};
