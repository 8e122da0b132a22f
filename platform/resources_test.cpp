/*
 * Tests the resource trailer end to end. The stamping tool must leave a program runnable with its
 * original bytes intact and replace only the resources it names. Corrupting any footer or entry
 * field must leave the file carrying no resources. A stamped copy of the test binary must read its
 * own resource in a child run.
 */
#include "platform/resources.h"


#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pe_version.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using tarvik::test::readHostFile;
using tarvik::test::TempDir;
using tarvik::test::writeHostFile;

// Runs a process and keeps only its exit code.
int run(const std::vector<std::string>& args) {
    return tarvik::test::runProcess(args).exitCode;
}

std::string stampTool() {
    return tarvik::test::builtProgram("tools/tarvik-stamp");
}

std::string resourceOf(const std::string& path, std::string_view type, uint32_t id) {
    return readResource(path, type, id).value_or("<none>");
}

TEST(ResourceStamp, StampedProgramStillRunsAndCarriesItsResources) {
    TempDir dir;
    const std::string program = dir.file("program");
    // /bin/true exits 0, so a zero exit after stamping shows the appended trailer did not stop the
    // program from running.
    fs::copy_file("/bin/true", program);
    const std::string original = readHostFile(program);
    writeHostFile(dir.file("skin.7z"), std::string("skin\0bytes", 10));
    writeHostFile(dir.file("fonts.7z"), "fonts");
    writeHostFile(dir.file("skin2.7z"), "new skin");

    ASSERT_EQ(run({stampTool(), program, "--version", "1.2.3", "--resource", "ZIPRES", "129",
                   dir.file("skin.7z"), "--resource", "ZIPRES", "130", dir.file("fonts.7z")}),
              0);
    EXPECT_EQ(run({program}), 0) << "the program runs with its resources";
    // Stamping only appends, so the first original.size() bytes must be unchanged.
    EXPECT_EQ(readHostFile(program).substr(0, original.size()), original);
    const auto info = readFixedFileInfo(program);
    ASSERT_TRUE(info);
    EXPECT_EQ(fileVersionText(*info), "1.2.3.0");
    EXPECT_EQ(info->productVersionMs, info->fileVersionMs);
    EXPECT_EQ(info->productVersionLs, info->fileVersionLs);
    // Looked up in lower case to check that type names match regardless of ASCII case.
    EXPECT_EQ(resourceOf(program, "zipres", 129), std::string("skin\0bytes", 10));
    EXPECT_EQ(resourceOf(program, "ZIPRES", 131), "<none>");

    // Stamping again replaces what it names and keeps the rest, without growing the file.
    const auto firstSize = fs::file_size(program);
    ASSERT_EQ(run({stampTool(), program, "--version", "2.0.0.65535", "--resource", "ZIPRES", "129",
                   dir.file("skin2.7z")}),
              0);
    EXPECT_EQ(run({program}), 0);
    EXPECT_EQ(fileVersionText(*readFixedFileInfo(program)), "2.0.0.65535");
    EXPECT_EQ(resourceOf(program, "ZIPRES", 129), "new skin");
    EXPECT_EQ(resourceOf(program, "ZIPRES", 130), "fonts");
    // The version resource plus the two ZIPRES entries.
    EXPECT_EQ(listResources(FileByteSource(program)).size(), 3u);
    // The 10-byte skin is replaced by the 8-byte "new skin". This expectation holds only if every
    // other entry keeps its length and the old trailer is overwritten rather than a new one
    // appended.
    EXPECT_EQ(fs::file_size(program), firstSize - 10 + 8);
}

TEST(ResourceStamp, RefusesBadArgumentsAndLeavesTheFileAlone) {
    TempDir dir;
    const std::string program = dir.file("program");
    writeHostFile(program, "program bytes");
    writeHostFile(dir.file("data"), "data");
    // Each argument list must make the tool exit non-zero and leave the file's bytes exactly as
    // written.
    const std::vector<std::vector<std::string>> cases = {
        {"--version", "1.2.3.4.5"},
        {"--version", "65536"},
        {"--version", "1..2"},
        {"--version", "-1"},
        {"--version"},
        {"--resource", "ZIPRES", "70000", dir.file("data")},
        {"--resource", "ZIP RES", "1", dir.file("data")},
        {"--resource", std::string(65, 'T'), "1", dir.file("data")},
        {"--resource", "ZIPRES", "1", dir.file("missing")},
        {"--bogus"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args = {stampTool(), program};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_NE(run(args), 0) << extra[0] << " " << extra.back();
        EXPECT_EQ(readHostFile(program), "program bytes") << extra[0] << " " << extra.back();
    }
    // A missing target file must be refused as well.
    EXPECT_NE(run({stampTool(), dir.file("missing"), "--version", "1"}), 0);
}

// Reads a little-endian u64, building the value from the highest byte down.
uint64_t le64(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 8; i > 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
    }
    return value;
}

// Overwrites count bytes at `at` in place, least significant first, so the string keeps its size.
void putLe(std::string& bytes, size_t at, uint64_t value, int count) {
    for (int i = 0; i < count; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// A small file with two resources, as bytes.
std::string stampedBytes() {
    // The result holds 20 own bytes, then "first" and "icon" (9 data bytes), a 52-byte directory
    // (two 22-byte fixed parts plus type lengths 6 and 2) and the 32-byte footer, 113 bytes in
    // all.
    TempDir dir;
    writeHostFile(dir.file("file"), "the file's own bytes");
    std::string error;
    EXPECT_TRUE(
        writeResources(dir.file("file"), {{"ZIPRES", 129, "first"}, {"#3", 107, "icon"}}, &error))
        << error;
    return readHostFile(dir.file("file"));
}

TEST(Resources, DamagedTrailersCarryNoResources) {
    const std::string good = stampedBytes();
    ASSERT_EQ(listResources(MemoryByteSource(good)).size(), 2u);
    const size_t footer = good.size() - 32;
    // The directory offset sits 8 bytes into the footer. The first entry starts at that offset,
    // with its data offset at +4, size at +12, type length at +20 and first type byte at +22.
    const size_t directory = le64(good, footer + 8);
    const size_t firstEntry = directory;
    struct Damage {
        const char* what;
        size_t offset;
        uint64_t value;
        int bytes;
    };
    // Each damage breaks one rule in readFooter or readEntry. With the layout above, "trailer
    // start past the directory" sets the trailer start to 30 while the directory is at 29. In
    // "data running into the directory", a size of 1000 exceeds the 9 bytes between the trailer
    // start and the directory.
    const Damage damages[] = {
        {"magic", good.size() - 1, '2', 1},
        {"trailer start past the directory", footer, directory + 1, 8},
        {"directory offset past the footer", footer + 8, footer + 1, 8},
        {"directory size not up to the footer", footer + 16, 1, 4},
        {"one entry more than written", footer + 20, 3, 4},
        {"one entry less: bytes left over", footer + 20, 1, 4},
        {"entry count beyond any directory", footer + 20, 0xFFFFFFFF, 4},
        {"data before the trailer start", firstEntry + 4, 0, 8},
        {"data running into the directory", firstEntry + 12, 1000, 8},
        {"data size wrapping around", firstEntry + 12, ~0ull, 8},
        {"empty type", firstEntry + 20, 0, 2},
        {"type longer than the directory", firstEntry + 20, 0xFFFF, 2},
        {"unprintable type", firstEntry + 22, 0x01, 1},
    };
    for (const Damage& damage : damages) {
        std::string bytes = good;
        putLe(bytes, damage.offset, damage.value, damage.bytes);
        const MemoryByteSource source(bytes);
        EXPECT_TRUE(listResources(source).empty()) << damage.what;
        EXPECT_FALSE(readResource(source, "ZIPRES", 129)) << damage.what;
    }
    // Every proper prefix of the file, the empty one included, must also list nothing.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        EXPECT_TRUE(listResources(MemoryByteSource(std::string_view(good).substr(0, cut))).empty())
            << "cut at " << cut;
    }
}

TEST(Resources, WriteRefusesWhatAReaderWouldRejectAndKeepsTheFile) {
    TempDir dir;
    writeHostFile(dir.file("file"), "bytes");
    std::string error;
    // checkNewResources refuses an empty type and a type holding a tab before the file is opened.
    EXPECT_FALSE(writeResources(dir.file("file"), {{"", 1, "x"}}, &error));
    EXPECT_FALSE(writeResources(dir.file("file"), {{"A\tB", 1, "x"}}, &error));
    EXPECT_FALSE(writeResources(dir.file("missing"), {{"ZIPRES", 1, "x"}}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(readHostFile(dir.file("file")), "bytes");
    // A failed write to a missing path must not create the file.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
}

// Disabled so that it runs only in the child started below, where the stamped copy carries "mine".
TEST(Resources, DISABLED_ChildReadsItsOwnResource) {
    EXPECT_EQ(readModuleResource("ZIPRES", 129).value_or(""), "mine");
    EXPECT_FALSE(readModuleResource("ZIPRES", 130));
}

TEST(Resources, AProgramReadsTheResourcesStampedIntoItself) {
    // The unstamped test binary must carry no resource, so the child's success comes from the
    // stamp.
    EXPECT_FALSE(readModuleResource("ZIPRES", 129)) << "the test program carries none";
    TempDir dir;
    const std::string copy = dir.file("self");
    fs::copy_file("/proc/self/exe", copy);
    std::string error;
    ASSERT_TRUE(writeResources(copy, {{"ZIPRES", 129, "mine"}}, &error)) << error;
    // The filter together with --gtest_also_run_disabled_tests runs only the disabled child test
    // inside the stamped copy, and its exit code reports the result.
    EXPECT_EQ(run({copy, "--gtest_filter=Resources.DISABLED_ChildReadsItsOwnResource",
                   "--gtest_also_run_disabled_tests"}),
              0);
}

}  // namespace
}  // namespace platform
