/*
 * Checks the PE version reader against python3-pefile, run through a helper script, on Windows
 * files found on the host and on small hand-built images. smallPe writes a minimal PE32+ file
 * field by field. Each damage case overwrites one field of that image to break one rule of the
 * reader. The cut test uses the fixed-block end that pefile reports as the line between no version
 * and the full version.
 */
#include "platform/pe_version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_prefix.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using tarvik::test::readHostFile;
using tarvik::test::TempDir;
using tarvik::test::writeHostFile;

const char kLoader[] = "/usr/share/win32/win32-loader.exe";  // win32-loader
const char kNsisFolder[] = "/usr/share/nsis";                // nsis-common

// One line of script output: the version text, empty when pefile finds none, and the file offset
// the cut test treats as the shortest readable length.
struct Reference {
    std::string version;
    uint64_t fixedEnd = 0;  // file offset just past the fixed block
};

// What python3-pefile reads from the same files.
std::vector<Reference> pefileReference(const std::vector<std::string>& paths) {
    // Paths reach the shell in single quotes. The tests pair results with paths by index, so they
    // rely on one line per path in the order given.
    std::string command = "/usr/bin/python3 '" + std::string(TARVIK_PE_REFERENCE_SCRIPT) + "'";
    for (const std::string& path : paths) {
        command += " '" + path + "'";
    }
    std::vector<Reference> result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return result;
    }
    char line[256];
    // The text before the tab is the version; stoull reads the offset after it and stops at the
    // newline.
    while (std::fgets(line, sizeof line, pipe)) {
        const std::string text(line);
        const size_t tab = text.find('\t');
        result.push_back({text.substr(0, tab), std::stoull(text.substr(tab + 1))});
    }
    pclose(pipe);
    return result;
}

// Uses the path entry point, which also checks our own version resource, and maps no result to the
// empty text pefile gives for a file without a version.
std::string versionOf(const std::string& hostPath) {
    const auto info = readFixedFileInfo(hostPath);
    return info ? fileVersionText(*info) : std::string();
}

void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

void put16(std::string& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// Offsets in the small PE32+ image below.
constexpr size_t kOptional = 0x58;
constexpr size_t kSectionTable = kOptional + 0xF0;
constexpr size_t kRsrc = 0x200;  // file offset of the resource section, RVA 0x1000
constexpr size_t kVersionInfo = kRsrc + 0x58;

// A PE32+ image with one section, ".rsrc", holding one version resource (type 16, id 1, language
// 0x409) of the given file version.
std::string smallPe(uint32_t versionMs, uint32_t versionLs) {
    // Headers fill the first 0x200 bytes and the resource section the next 0x200, matching the
    // section table entry's raw size 0x200 at kRsrc.
    std::string pe(0x400, '\0');
    pe[0] = 'M';
    pe[1] = 'Z';
    put32(pe, 0x3C, 0x40);
    pe.replace(0x40, 4, std::string("PE\0\0", 4));
    put16(pe, 0x44, 0x8664);
    put16(pe, 0x46, 1);
    put16(pe, 0x54, 0xF0);
    put16(pe, 0x56, 0x22);
    put16(pe, kOptional, 0x20B);
    put32(pe, kOptional + 24, 0x40000000);  // image base, low half
    put32(pe, kOptional + 32, 0x1000);
    put32(pe, kOptional + 36, 0x200);
    put16(pe, kOptional + 40, 6);
    put16(pe, kOptional + 48, 6);
    put32(pe, kOptional + 56, 0x2000);
    put32(pe, kOptional + 60, 0x200);
    put16(pe, kOptional + 68, 2);
    put32(pe, kOptional + 108, 16);
    put32(pe, kOptional + 128, 0x1000);
    put32(pe, kOptional + 132, 0xB0);
    pe.replace(kSectionTable, 5, ".rsrc");
    put32(pe, kSectionTable + 8, 0xB0);
    put32(pe, kSectionTable + 12, 0x1000);
    put32(pe, kSectionTable + 16, 0x200);
    put32(pe, kSectionTable + 20, kRsrc);
    put32(pe, kSectionTable + 36, 0x40000040);
    put16(pe, kRsrc + 0x0E, 1);  // type directory: one id entry
    put32(pe, kRsrc + 0x10, 16);
    // An entry with the high bit set leads to another directory at the low bits' offset within the
    // section: the type entry to 0x18 and the id entry to 0x30. The language entry lacks that bit
    // and leads to the data entry at 0x48.
    put32(pe, kRsrc + 0x14, 0x80000018);
    put16(pe, kRsrc + 0x26, 1);  // id directory
    put32(pe, kRsrc + 0x28, 1);
    put32(pe, kRsrc + 0x2C, 0x80000030);
    put16(pe, kRsrc + 0x3E, 1);  // language directory
    put32(pe, kRsrc + 0x40, 0x409);
    put32(pe, kRsrc + 0x44, 0x48);
    put32(pe, kRsrc + 0x48, 0x1058);  // data entry: RVA and size
    put32(pe, kRsrc + 0x4C, 92);
    // Length 92 and value length 52, then the key from offset 6. Six bytes plus 16 UTF-16
    // characters with the terminator end at 38, padded to 40 where the fixed block starts, so 40 +
    // 52 = 92. The data RVA 0x1058 is the section RVA 0x1000 plus 0x58.
    put16(pe, kVersionInfo, 92);
    put16(pe, kVersionInfo + 2, 52);
    const std::u16string key = u"VS_VERSION_INFO";
    for (size_t i = 0; i < key.size(); ++i) {
        put16(pe, kVersionInfo + 6 + 2 * i, key[i]);
    }
    FixedFileInfo info;
    info.fileVersionMs = versionMs;
    info.fileVersionLs = versionLs;
    pe.replace(kVersionInfo + 40, kFixedFileInfoSize, encodeFixedFileInfo(info));
    return pe;
}

TEST(PeVersion, RealWindowsFilesReadAsPefileReadsThem) {
    ASSERT_TRUE(fs::exists(kLoader)) << "scripts/setup-deps installs win32-loader";
    ASSERT_TRUE(fs::exists(kNsisFolder)) << "scripts/setup-deps installs nsis-common";
    std::vector<std::string> files = {kLoader};
    for (const auto& entry : fs::recursive_directory_iterator(kNsisFolder)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".dll" || extension == ".exe")) {
            files.push_back(entry.path().string());
        }
    }
    const std::vector<Reference> reference = pefileReference(files);
    ASSERT_EQ(reference.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(versionOf(files[i]), reference[i].version) << files[i];
    }
    // Guards against a script that reports no version anywhere, which would let the loop above
    // pass.
    EXPECT_FALSE(reference[0].version.empty()) << "the loader carries a version";
}

TEST(PeVersion, SmallImagesOfBothResourceIdsReadAsPefileReadsThem) {
    TempDir dir;
    // 0xFFFF0002 and 0x8001000A give the words 65535, 2, 32769 and 10, so words with their top bit
    // set must print as unsigned values.
    std::string otherId = smallPe(0xFFFF0002, 0x8001000A);
    put32(otherId, kRsrc + 0x28, 7);  // no id 1: the first entry is the one
    writeHostFile(dir.file("small.exe"), smallPe(0xFFFF0002, 0x8001000A));
    writeHostFile(dir.file("other_id.exe"), otherId);
    const auto reference = pefileReference({dir.file("small.exe"), dir.file("other_id.exe")});
    ASSERT_EQ(reference.size(), 2u);
    EXPECT_EQ(reference[0].version, "65535.2.32769.10");
    EXPECT_EQ(versionOf(dir.file("small.exe")), reference[0].version);
    EXPECT_EQ(versionOf(dir.file("other_id.exe")), reference[1].version);
}

TEST(PeVersion, DamagedImagesHaveNoVersion) {
    struct Damage {
        const char* what;
        size_t offset;
        uint32_t value;
        int bytes;
    };
    const Damage damages[] = {
        {"no MZ", 0, 0x5858, 2},
        {"PE header past the end", 0x3C, 0xFFFFFFF0, 4},
        {"no PE signature", 0x40, 0x5850, 2},
        {"more sections than Windows loads", 0x46, 200, 2},
        {"unknown optional header", kOptional, 0x10C, 2},
        {"no resource directory slot", kOptional + 108, 2, 4},
        {"resource optional header cut short", 0x54, 0x80, 2},
        {"resources outside every section", kOptional + 128, 0x5000, 4},
        {"section data past the end", kSectionTable + 20, 0x10000000, 4},
        {"section data too small", kSectionTable + 16, 0x10, 4},
        {"more entries than the section holds", kRsrc + 0x0E, 0xFFFF, 2},
        {"type entry is not a directory", kRsrc + 0x14, 0x18, 4},
        {"language entry leads back to the root", kRsrc + 0x44, 0x80000000, 4},
        {"data outside the section", kRsrc + 0x48, 0x9000, 4},
        {"data size too small", kRsrc + 0x4C, 10, 4},
        {"another key", kVersionInfo + 6, 'X', 2},
        {"no fixed block", kVersionInfo + 2, 0, 2},
        {"block longer than the data", kVersionInfo, 200, 2},
        {"block shorter than its value", kVersionInfo, 60, 2},
        {"wrong signature", kVersionInfo + 40, 0xFEEF04BC, 4},
    };
    // Each case damages a fresh image in one two- or four-byte field, and the check after the loop
    // shows the undamaged image reads.
    for (const Damage& damage : damages) {
        std::string pe = smallPe(0x00010002, 0x00030004);
        if (damage.bytes == 2) {
            put16(pe, damage.offset, static_cast<uint16_t>(damage.value));
        } else {
            put32(pe, damage.offset, damage.value);
        }
        EXPECT_FALSE(readPeFixedFileInfo(MemoryByteSource(pe))) << damage.what;
    }
    EXPECT_TRUE(readPeFixedFileInfo(MemoryByteSource(smallPe(0x00010002, 0x00030004))));
}

TEST(PeVersion, CutFilesHaveAVersionOnlyWhenTheFixedBlockIsWhole) {
    ASSERT_TRUE(fs::exists(kLoader));
    const std::string whole = readHostFile(kLoader);
    const std::vector<Reference> reference = pefileReference({kLoader});
    ASSERT_EQ(reference.size(), 1u);
    const uint64_t fixedEnd = reference[0].fixedEnd;
    // Besides every multiple of 512: an empty file, one byte, the offsets 0x3C and 0x40, both
    // sides of the fixed block's end, and all but the last byte.
    std::vector<uint64_t> cuts = {0, 1, 0x3C, 0x40, fixedEnd - 1, fixedEnd, whole.size() - 1};
    for (uint64_t cut = 512; cut < whole.size(); cut += 512) {
        cuts.push_back(cut);
    }
    for (uint64_t cut : cuts) {
        const auto info =
            readPeFixedFileInfo(MemoryByteSource(std::string_view(whole).substr(0, cut)));
        // Any cut ending inside the fixed block or before it must fail. Any longer cut must give
        // the whole file's version even though later data is gone.
        if (cut < fixedEnd) {
            EXPECT_FALSE(info) << "cut at " << cut;
        } else {
            ASSERT_TRUE(info) << "cut at " << cut;
            EXPECT_EQ(fileVersionText(*info), reference[0].version);
        }
    }
}

// A binary without a version, a folder, a fifo without a writer, an empty file and a missing path
// must each yield no version.
TEST(PeVersion, FilesThatAreNotPeFilesHaveNoVersion) {
    TempDir dir;
    const std::string fifo = dir.file("fifo.exe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    writeHostFile(dir.file("empty.exe"), "");
    for (const std::string& path : {std::string("/proc/self/exe"), dir.path(), fifo,
                                    dir.file("empty.exe"), dir.file("missing.exe")}) {
        EXPECT_EQ(versionOf(path), "") << path;
    }
}

}  // namespace
}  // namespace platform
