/*
 * Tests parsing and round-tripping of the partial-download record, then drives PartialDownload
 * against files in a temporary prefix. It checks which partial files prepare continues or removes,
 * how onDownloadStart checks or rewrites the record, and that an oversized record counts as none.
 */
#include "model/partial_download.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "tests/support/temp_prefix.h"

namespace {

using namespace std::string_literals;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

TEST(PartialRecordTest, OnlyAnAddressWithAUsableValidatorIsARecord) {
    struct Case {
        std::string text;
        bool record;
    };
    // The valid rows show that member order and extra members don't matter and that a date
    // validator is accepted. The invalid rows cover a missing, empty or non-string member, control
    // or non-ASCII validator bytes, a validator over 512 bytes, a non-object root, truncated JSON,
    // a raw NUL inside the url string, and empty text.
    const Case cases[] = {
        {R"({"url": "https://a/p.exe", "validator": "\"5f-a\""})", true},
        {R"({"validator": "\"5f-a\"", "url": "https://a/p.exe", "more": [1]})", true},
        {R"({"url": "https://a/p.exe", "validator": "Sat, 12 Dec 2026 23:07:04 GMT"})", true},
        {R"({"url": "https://a/p.exe"})", false},
        {R"({"url": "", "validator": "\"v\""})", false},
        {R"({"url": "https://a/p.exe", "validator": ""})", false},
        {R"({"url": 7, "validator": "\"v\""})", false},
        // It goes into a request header: no line breaks, controls or bytes outside ASCII.
        {R"({"url": "https://a/p.exe", "validator": "\"v\"\r\nX-Evil: 1"})", false},
        {R"({"url": "https://a/p.exe", "validator": "\"v\u0000\""})", false},
        {R"({"url": "https://a/p.exe", "validator": "\"v\u00e9\""})", false},
        {R"({"url": "https://a/p.exe", "validator": ")" + std::string(600, 'v') + R"("})", false},
        {R"(["https://a/p.exe", "\"v\""])", false},
        {"{\"url\": \"https://a/p.exe\", \"validator\": \"\\\"v\\\"\"", false},
        {"{\"url\": \"h\0\", \"validator\": \"\\\"v\\\"\"}"s, false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parsePartialRecord(c.text).has_value(), c.record) << c.text;
    }
    // A non-ASCII letter, a quote and a backslash make the round trip exercise both escaping and
    // the wide-to-UTF-8 conversion.
    const PartialRecord record{L"https://h/\u00e9\"x\\y?a=1", "\"5f-a\""};
    EXPECT_EQ(parsePartialRecord(serializePartialRecord(record)), record);
}

class PartialDownloadTest : public ::testing::Test {
  protected:
    // Files are written at the host path that toHostPath gives for the Windows-style name.
    std::string host(const std::wstring& path) const { return platform::toHostPath(path); }
    void writePartial(const std::string& bytes) const { writeHostFile(host(kPartial), bytes); }
    void writeRecord(const std::wstring& url) const {
        writeHostFile(host(partialRecordPath(kPartial)), serializePartialRecord({url, "\"kept\""}));
    }
    bool exists(const std::wstring& path) const { return std::filesystem::exists(host(path)); }

    static constexpr const wchar_t* kUrl = L"https://h/p.exe";
    static constexpr const wchar_t* kPartial = L"C:\\p.exe.tmp";
    TempPrefix m_prefix;
    utility::CHttpDownloader m_downloader;
};

TEST_F(PartialDownloadTest, APartialFileIsContinuedOnlyForItsOwnAddress) {
    struct Case {
        const wchar_t* recordedUrl;  // null: no record
        bool resume;                 // what the caller asks
        bool continued;
        bool partialKept;
    };
    // Each row gives the recorded address, the caller's resume, prepare's expected result, and
    // whether the partial file survives. Only the first row continues by record; the third returns
    // true only because resume was asked.
    const Case cases[] = {
        {kUrl, false, true, true},
        {nullptr, false, false, false},
        // The caller's own resume keeps an unrecorded partial file, as before.
        {nullptr, true, true, true},
        // Another address's partial file waits for a new copy to replace it.
        {L"https://spare/p.exe", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recordedUrl ? c.recordedUrl : L"(none)");
        writePartial("part");
        if (c.recordedUrl) {
            writeRecord(c.recordedUrl);
        } else {
            // Removing the record each turn keeps an earlier row's record from leaking into a
            // no-record row.
            std::filesystem::remove(host(partialRecordPath(kPartial)));
        }
        PartialDownload attempt(kUrl, kPartial, nullptr);
        EXPECT_EQ(attempt.prepare(m_downloader, c.resume), c.continued);
        EXPECT_EQ(exists(kPartial), c.partialKept);
    }
}

TEST_F(PartialDownloadTest, TheRecordFollowsTheCopyBeingWritten) {
    writePartial("part");
    writeRecord(kUrl);
    PartialDownload attempt(kUrl, kPartial, nullptr);
    // prepare must continue here so the kept validator is set, which the next two onDownloadStart
    // calls are checked against.
    ASSERT_TRUE(attempt.prepare(m_downloader, false));
    // A server that ignored If-Range and sent the rest of another copy.
    EXPECT_FALSE(attempt.onDownloadStart("\"changed\"", true));
    EXPECT_TRUE(attempt.onDownloadStart("\"kept\"", true));

    // A fresh copy: its validator replaces the record before the first byte.
    PartialDownload spare(L"https://spare/p.exe", kPartial, nullptr);
    // The record names kUrl, so the spare address is not continued. Because a record exists, the
    // partial file is left for the new copy to replace.
    EXPECT_FALSE(spare.prepare(m_downloader, false));
    EXPECT_TRUE(spare.onDownloadStart("\"new\"", false));
    EXPECT_EQ(readPartialRecord(kPartial), (PartialRecord{L"https://spare/p.exe", "\"new\""}));
    // A copy the server names by nothing cannot be continued.
    EXPECT_TRUE(spare.onDownloadStart("", false));
    EXPECT_FALSE(readPartialRecord(kPartial));

    writeRecord(kUrl);
    discardPartial(kPartial);
    EXPECT_FALSE(exists(kPartial));
    EXPECT_FALSE(exists(partialRecordPath(kPartial)));
}

TEST_F(PartialDownloadTest, AnUnreadableRecordIsNoRecord) {
    writePartial("part");
    // 20000 bytes exceed the 16384-byte cap, so the read fails before parsing. With no record and
    // no resume, prepare removes the partial file.
    writeHostFile(host(partialRecordPath(kPartial)), std::string(20000, '{'));
    PartialDownload attempt(kUrl, kPartial, nullptr);
    EXPECT_FALSE(attempt.prepare(m_downloader, false));
    EXPECT_FALSE(exists(kPartial));
}

}  // namespace
