/*
 * Checks that host-file reads return bytes only from regular files and cut them at the limit, and
 * that a FIFO standing in for the prefix settings file neither hangs loading nor stops the default
 * drive mapping.
 */
#include "platform/host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/prefix.h"
#include "tests/support/temp_prefix.h"

namespace {

using platform::HostFileStatus;
using tarvik::test::TempDir;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

TEST(HostFile, ReadsOnlyRegularFilesAndNeverPastTheLimit) {
    TempDir dir;
    writeHostFile(dir.file("four"), "abcd");
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string path;
        uint64_t limit;
        HostFileStatus status;
        std::string bytes;
    };
    // Limit 0 on a non-empty file is still kTooLarge, because one byte past the limit is read; the
    // folder, the FIFO and /dev/zero all open but fail the regular-file check.
    const Case cases[] = {
        {dir.file("four"), 4, HostFileStatus::kRead, "abcd"},
        {dir.file("four"), 3, HostFileStatus::kTooLarge, "abc"},
        {dir.file("four"), 0, HostFileStatus::kTooLarge, ""},
        {dir.file("absent"), 10, HostFileStatus::kCannotOpen, ""},
        {dir.path(), 10, HostFileStatus::kCannotOpen, ""},
        // Without a writer, a FIFO would hold a blocking open or read for good.
        {dir.file("fifo"), 10, HostFileStatus::kCannotOpen, ""},
        {"/dev/zero", 10, HostFileStatus::kCannotOpen, ""},
    };
    for (const Case& c : cases) {
        const platform::HostFile file = platform::readHostFile(c.path, c.limit);
        EXPECT_EQ(file.status, c.status) << c.path << " limit " << c.limit;
        EXPECT_EQ(file.bytes, c.bytes) << c.path << " limit " << c.limit;
    }
    // Kernel tables report a size of 0 and are read to their end.
    const platform::HostFile status = platform::readHostFile("/proc/self/status", 1 << 20);
    // Shows that a file reporting no size is still read to its end rather than taken as empty.
    EXPECT_TRUE(status.read());
    EXPECT_NE(status.bytes.find("Name:"), std::string::npos);
}

TEST(HostFile, AFifoInPlaceOfThePrefixSettingsLeavesTheDefaults) {
    TempPrefix prefix;
    const std::string settings = prefix.root() + "/prefix.json";
    // The settings file is removed first because mkfifo fails on a path that already exists.
    std::filesystem::remove(settings);
    ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
    platform::reloadPrefix();
    const platform::DriveMapping* c = platform::currentPrefix().drive(L'C');
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->hostRoot, prefix.root() + "/drive_c");
}

}  // namespace
