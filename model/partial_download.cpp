/*
 * Keeps a package download resumable across runs by storing, beside the partial file, a small JSON
 * record of its address and the server's validator. prepare reads that record. If it names this
 * address and the partial file exists, prepare passes the validator to the downloader and keeps
 * it. onDownloadStart then refuses appended bytes that belong to another copy, or, for a fresh
 * copy, rewrites the record before its first byte arrives.
 */
#include "model/partial_download.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

#include "model/json_object.h"
#include "platform/codepage.h"
#include "platform/whole_file.h"
#include "utility/log.h"
#include "utility/strings.h"
#include "utility/ufile.h"

namespace {

// Bounds both the file read and the text parsed, so an oversized record is refused before any
// parsing happens.
constexpr uint64_t kMaxRecordBytes = 16384;
constexpr size_t kMaxValidatorBytes = 512;
constexpr std::string_view kFunction = "PartialDownload";

// It goes into a request header: no control characters, nothing outside ASCII.
bool usableValidator(std::string_view validator) {
    // Accepts only bytes from space to tilde. Whether char is signed or not, a byte of 0x80 or
    // more fails one of the two bounds, so any multibyte UTF-8 is refused.
    return !validator.empty() && validator.size() <= kMaxValidatorBytes &&
           std::all_of(validator.begin(), validator.end(),
                       [](char c) { return c >= ' ' && c <= '~'; });
}

void removeIfPresent(const std::wstring& path) {
    if (utility::ufile::exists(path)) {
        utility::ufile::removeFile(path);
    }
}

}  // namespace

// The wide URL is written as UTF-8 and the validator as its raw bytes. The writer escapes quotes
// and backslashes, so such URLs survive the round trip.
std::string serializePartialRecord(const PartialRecord& record) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    const std::string url = platform::encodeUtf8(record.url);
    writer.StartObject();
    writer.Key("url");
    writer.String(url.data(), static_cast<rapidjson::SizeType>(url.size()));
    writer.Key("validator");
    writer.String(record.validator.data(),
                  static_cast<rapidjson::SizeType>(record.validator.size()));
    writer.EndObject();
    return {buffer.GetString(), buffer.GetSize()};
}

std::optional<PartialRecord> parsePartialRecord(std::string_view text) {
    rapidjson::Document document;
    PartialRecord record;
    std::wstring validator;
    // The size check comes before parsing, and url must be a non-empty string. The validator is
    // read as wide text and re-encoded below, so a non-ASCII validator turns multibyte and fails
    // usableValidator.
    if (text.size() > kMaxRecordBytes || !json_object::parse(text, document) ||
        !json_object::stringMember(document, "url", record.url) || record.url.empty() ||
        !json_object::stringMember(document, "validator", validator)) {
        return std::nullopt;
    }
    record.validator = platform::encodeUtf8(validator);
    if (!usableValidator(record.validator)) {
        return std::nullopt;
    }
    return record;
}

std::wstring partialRecordPath(const std::wstring& partial) {
    return partial + L".resume";
}

std::optional<PartialRecord> readPartialRecord(const std::wstring& partial) {
    std::string bytes;
    return platform::readWholeFile(partialRecordPath(partial), kMaxRecordBytes, bytes)
               ? parsePartialRecord(bytes)
               : std::nullopt;
}

void discardPartial(const std::wstring& partial) {
    removeIfPresent(partial);
    removeIfPresent(partialRecordPath(partial));
}

// Clearing first keeps a reused object from checking against an earlier copy. A matching record
// with its file continues, returning true whatever resume says. No readable record and no resume
// removes the partial file. A record for another address leaves both files and returns resume.
bool PartialDownload::prepare(utility::CHttpDownloader& downloader, bool resume) {
    m_keptValidator.clear();
    const std::optional<PartialRecord> record = readPartialRecord(m_partial);
    if (record && record->url == m_url && utility::ufile::exists(m_partial)) {
        m_keptValidator = record->validator;
        downloader.setResumeValidator(utility::utf8ToWide(m_keptValidator));
        utility::writeLog(kFunction, __LINE__, L"continue partial file %s", m_partial);
        return true;
    }
    if (!record && !resume) {
        discardPartial(m_partial);
    }
    return resume;
}

bool PartialDownload::onDownloadProgress(const char* data, uint32_t length, int64_t received,
                                         int64_t expected) {
    return !m_progress || m_progress->onDownloadProgress(data, length, received, expected);
}

bool PartialDownload::onDownloadStart(const std::string& validator, bool appending) {
    if (appending) {
        // A server that ignores If-Range would append a changed copy's bytes to the old ones.
        if (!m_keptValidator.empty() && validator != m_keptValidator) {
            utility::writeLog(kFunction, __LINE__, L"partial file of another copy refused");
            return false;
        }
        return true;
    }
    // The record is in place before the first byte of the new copy, so a partial file is never
    // continued from another copy's record.
    const std::wstring recordPath = partialRecordPath(m_partial);
    // With an unusable validator or a failed write the record is dropped, so this copy can never
    // be resumed. The call fails only if the old record, now describing other bytes, could not be
    // removed.
    if (usableValidator(validator) &&
        platform::replaceWholeFile(recordPath, serializePartialRecord({m_url, validator}))) {
        return true;
    }
    removeIfPresent(recordPath);
    return !utility::ufile::exists(recordPath);
}
