/*
 * Runs readWholeFile over a table of Windows paths in a temporary prefix and checks the result,
 * the bytes and the last error of each case.
 */
#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/last_error.h"
#include "tests/support/temp_prefix.h"

namespace {

using namespace std::string_literals;

TEST(WholeFile, ReadsByWindowsPathWithTheWindowsErrors) {
    tarvik::test::TempPrefix prefix;
    // "abcd" is four bytes, so a limit of 4 reads it and a limit of 3 does not.
    tarvik::test::writeHostFile(prefix.driveC("four.txt"), "abcd");
    ASSERT_EQ(mkfifo(prefix.driveC("fifo").c_str(), 0600), 0);
    const struct {
        const wchar_t* path;
        uint64_t limit;
        uint32_t error;  // 0: read
    } cases[] = {
        {L"C:\\four.txt", 4, 0},
        {L"c:/four.txt", 4, 0},
        {L"C:\\four.txt", 3, platform::kErrorNotEnoughMemory},
        {L"C:\\absent.txt", 4, platform::kErrorFileNotFound},
        {L"C:\\absent\\four.txt", 4, platform::kErrorPathNotFound},
        {L"C:\\", 4, platform::kErrorAccessDenied},
        // Without a writer a FIFO would hold a read for good.
        {L"C:\\fifo", 4, platform::kErrorAccessDenied},
    };
    for (const auto& c : cases) {
        // Starting from "kept" shows that a failed read leaves the caller's buffer alone.
        std::string bytes = "kept";
        const bool read = platform::readWholeFile(c.path, c.limit, bytes);
        EXPECT_EQ(read, c.error == 0) << c.path << " limit " << c.limit;
        EXPECT_EQ(bytes, read ? "abcd"s : "kept"s) << c.path << " limit " << c.limit;
        if (!read) {
            EXPECT_EQ(platform::getLastError(), c.error) << c.path << " limit " << c.limit;
        }
    }
}

}  // namespace
