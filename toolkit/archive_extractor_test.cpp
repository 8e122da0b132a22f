/*
 * Checks ArchiveExtractor against archives built by the reference 7z tool. Sample trees are packed
 * with several block layouts and unpacked both by the tool and by both operations, then compared
 * as maps of relative name to content. Further cases damage, truncate or rename bytes inside these
 * archives and check the returned code and what has and has not reached the output. The fixture
 * gives each test a temporary prefix, where prefix.driveC(x) is the host location the assertions
 * use for the Windows path C:\x, plus a work folder for sources and archives.
 */
#include "toolkit/archive_extractor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"
#include "toolkit/resource_package.h"

namespace {

namespace fs = std::filesystem;
using tarvik::test::readHostFile;
using tarvik::test::writeHostFile;
using uikit::ArchiveExtractor;

constexpr char kFolderMark[] = "<folder>";

// Seeded, so each sample file has the same content on every run, while the bytes stay random
// enough to defeat compression.
std::string noise(size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

// Relative name to content, folders marked, as a tree on disk holds them.
std::map<std::string, std::string> treeOf(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // generic_string gives '/'-separated names, matching the names extractEach delivers.
        const std::string name = fs::relative(item.path(), root).generic_string();
        tree[name] = item.is_directory() ? kFolderMark : readHostFile(item.path().string());
    }
    return tree;
}

// Random content makes the encoder store chunks as they are, so a flipped byte reaches the CRC
// check instead of upsetting the decoder.
void writeSampleTree(const std::string& root) {
    fs::create_directories(root + "/dir/sub");
    writeHostFile(root + "/a.txt", "the first file\n");
    writeHostFile(root + "/dir/empty.bin", "");
    fs::create_directories(root + "/ünïcödé");
    writeHostFile(root + "/ünïcödé/日本語 файл.txt", "многоязычный текст 中文\n");
    writeHostFile(root + "/dir/r1.bin", noise(70000, 1));
    writeHostFile(root + "/r2.bin", noise(90000, 2));
    writeHostFile(root + "/r3.bin", noise(50000, 3));
    std::string text;
    for (int i = 0; i < 4000; ++i) {
        text += "line " + std::to_string(i) + " of a text that compresses well\n";
    }
    writeHostFile(root + "/z.txt", text);
}

std::string make7z(const std::string& source, const std::string& archive,
                   const std::vector<std::string>& options) {
    // -bso0 and -bsp0 silence the tool's output and progress.
    std::vector<std::string> argv{TARVIK_7ZZ, "a", "-bso0", "-bsp0"};
    argv.insert(argv.end(), options.begin(), options.end());
    // A 7z archive unless the caller names another type with a -t option, as the zip case does.
    if (std::none_of(options.begin(), options.end(),
                     [](const std::string& option) { return option.starts_with("-t"); })) {
        argv.push_back("-t7z");
    }
    argv.insert(argv.end(), {archive, source + "/*"});
    const auto result = tarvik::test::runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return readHostFile(archive);
}

std::map<std::string, std::string> referenceExtraction(const std::string& archive,
                                                       const std::string& folder) {
    const auto result =
        tarvik::test::runProcess({TARVIK_7ZZ, "x", "-bso0", "-bsp0", "-o" + folder, archive});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return treeOf(folder);
}

struct Delivered {
    std::vector<std::string> order;
    std::map<std::string, std::string> files;
};

std::pair<int, Delivered> extractEach(const std::string& archive) {
    Delivered delivered;
    const int code = ArchiveExtractor::extractEach(
        archive.data(), archive.size(),
        [&delivered](const std::wstring& name, const unsigned char* bytes, size_t length) {
            // Names are kept in UTF-8 so they compare with the host names from treeOf.
            const std::string utf8 = platform::encodeUtf8(name);
            delivered.order.push_back(utf8);
            delivered.files[utf8].assign(reinterpret_cast<const char*>(bytes), length);
        });
    return {code, std::move(delivered)};
}

// extractEach never delivers folders or empty files, so the reference tree is trimmed the same way
// before comparing.
std::map<std::string, std::string> withoutFoldersAndEmptyFiles(
    std::map<std::string, std::string> tree) {
    std::erase_if(
        tree, [](const auto& item) { return item.second.empty() || item.second == kFolderMark; });
    return tree;
}

class Archives : public ::testing::Test {
  protected:
    tarvik::test::TempPrefix prefix;
    tarvik::test::TempDir work;

    // Writes the sample tree under work/src each time, so a test that wipes the work folder can
    // call it again.
    std::string sampleArchive(const std::vector<std::string>& options) {
        writeSampleTree(work.file("src"));
        return make7z(work.file("src"), work.file("sample.7z"), options);
    }
};

TEST_F(Archives, ExtractLikeTheReferenceToolWhateverTheBlockLayout) {
    const std::vector<std::vector<std::string>> layouts{
        {"-m0=lzma2", "-ms=on"},               // one solid block
        {"-m0=lzma2", "-ms=2f"},               // several solid blocks
        {"-m0=lzma2", "-ms=off", "-mhc=off"},  // a block per file, plain header
        {"-m0=lzma2", "-ms=on", "-mx=9", "-mmt=2"}};
    for (const auto& options : layouts) {
        // options[1] is the solid-block switch, naming the layout in failure messages.
        SCOPED_TRACE(options[1]);
        // Each layout starts from an empty work folder so the reference extractions do not mix.
        fs::remove_all(work.path());
        fs::create_directories(work.path());
        const std::string archive = sampleArchive(options);
        const auto reference = referenceExtraction(work.file("sample.7z"), work.file("ref"));

        // The output folder is removed so the compared tree holds only this extraction.
        fs::remove_all(prefix.driveC("out"));
        EXPECT_EQ(ArchiveExtractor::extractToFolder(archive.data(), archive.size(), L"C:\\out\\"),
                  ArchiveExtractor::kOk);
        EXPECT_EQ(treeOf(prefix.driveC("out")), reference);

        const auto [code, delivered] = extractEach(archive);
        EXPECT_EQ(code, ArchiveExtractor::kOk);
        EXPECT_EQ(delivered.files, withoutFoldersAndEmptyFiles(reference));
    }
}

TEST_F(Archives, ExtractionReplacesExistingFilesAndMakesTheTargetFolder) {
    const std::string archive = sampleArchive({"-m0=lzma2", "-ms=on"});
    // The older file is longer than the new one, so a rewrite that did not truncate would leave
    // its tail behind.
    writeHostFile(prefix.driveC("deep/a.txt"), "an older and longer a.txt from an earlier run");
    // No trailing separator here: the extractor must add it before joining names.
    EXPECT_EQ(ArchiveExtractor::extractToFolder(archive.data(), archive.size(), L"C:\\deep"),
              ArchiveExtractor::kOk);
    EXPECT_EQ(readHostFile(prefix.driveC("deep/a.txt")), "the first file\n");
}

// Flips one byte inside the second random file of the archive's order.
TEST_F(Archives, DamagedFileStopsExtractionThereKeepingTheFilesBeforeIt) {
    std::string archive = sampleArchive({"-m0=lzma2", "-ms=on"});
    // The archive order comes from a clean extraction first, because the damage is aimed at a file
    // by its place in that order.
    const std::vector<std::string> order = extractEach(archive).second.order;
    std::vector<std::string> randomFiles;
    std::copy_if(order.begin(), order.end(), std::back_inserter(randomFiles),
                 [](const std::string& name) { return name.ends_with(".bin"); });
    ASSERT_EQ(randomFiles.size(), 3u);
    const std::string damaged = randomFiles[1];
    const std::string content = readHostFile(work.file("src/" + damaged));
    // The file's bytes are random and so stored as they are, which lets 64 bytes from its middle
    // be found verbatim in the archive.
    const size_t at = archive.find(content.substr(content.size() / 2, 64));
    ASSERT_NE(at, std::string::npos);
    // Flipping a bit inside that run leaves the block decodable, so the failure shows up as the
    // entry's CRC.
    archive[at + 10] = static_cast<char>(archive[at + 10] ^ 0x40);

    // The files before the damaged one in archive order are the ones expected to be delivered.
    const std::vector<std::string> before(order.begin(),
                                          std::find(order.begin(), order.end(), damaged));
    const auto [code, delivered] = extractEach(archive);
    EXPECT_EQ(code, ArchiveExtractor::kCrcMismatch);
    EXPECT_EQ(delivered.order, before);

    EXPECT_EQ(ArchiveExtractor::extractToFolder(archive.data(), archive.size(), L"C:\\out\\"),
              ArchiveExtractor::kCrcMismatch);
    for (const std::string& name : before) {
        EXPECT_EQ(readHostFile(prefix.driveC("out/" + name)),
                  readHostFile(work.file("src/" + name)));
    }
    // Every file after the damaged one must be absent, showing that extraction stopped there.
    for (auto later = std::find(order.begin(), order.end(), damaged) + 1; later != order.end();
         ++later) {
        EXPECT_FALSE(fs::exists(prefix.driveC("out/" + *later))) << *later;
    }

    uikit::ResourcePackage package;
    // package.load is expected to report the same code and to hold just the files before the
    // damage.
    EXPECT_EQ(package.load(archive), ArchiveExtractor::kCrcMismatch);
    EXPECT_EQ(package.size(), before.size());
}

TEST_F(Archives, BrokenInputsGiveTheirCodes) {
    const std::string archive = sampleArchive({"-m0=lzma2", "-ms=on"});
    writeHostFile(work.file("plain.txt"), "not an archive at all, just some words\n");
    const std::string zip = make7z(work.file("src"), work.file("sample.zip"), {"-tzip"});
    // Flips the lowest bit of one byte in a copy of the good archive.
    auto flipped = [&archive](size_t at) {
        std::string copy = archive;
        copy[at] = static_cast<char>(copy[at] ^ 0x01);
        return copy;
    };
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    };
    // Expected codes follow where checkHeaders stops. A cut archive loses the end header its
    // offset points to, or is shorter than the 32-byte start header. A flip at size - 3 lands in
    // the end header and one at 14 in the stored end header offset, both caught by CRCs. Zip, text
    // and a lone "8" disagree with the signature.
    const Case cases[] = {
        {"truncated in the data", archive.substr(0, archive.size() / 2),
         ArchiveExtractor::kUnexpectedEnd},
        {"truncated in the end header", archive.substr(0, archive.size() - 5),
         ArchiveExtractor::kUnexpectedEnd},
        {"truncated in the signature header", archive.substr(0, 20),
         ArchiveExtractor::kUnexpectedEnd},
        {"damaged end header", flipped(archive.size() - 3), ArchiveExtractor::kCrcMismatch},
        {"damaged signature header", flipped(14), ArchiveExtractor::kCrcMismatch},
        {"zip", zip, ArchiveExtractor::kNotAnArchive},
        {"text", readHostFile(work.file("plain.txt")), ArchiveExtractor::kNotAnArchive},
        {"one wrong byte", "8", ArchiveExtractor::kNotAnArchive},
    };
    for (const Case& broken : cases) {
        SCOPED_TRACE(broken.name);
        EXPECT_EQ(extractEach(broken.bytes).first, broken.code);
        fs::remove_all(prefix.driveC("out"));
        EXPECT_EQ(ArchiveExtractor::extractToFolder(broken.bytes.data(), broken.bytes.size(),
                                                    L"C:\\out\\"),
                  broken.code);
        // A failure at the headers must not even create the output folder.
        EXPECT_FALSE(fs::exists(prefix.driveC("out")));
    }
}

// One crc32 call; the test archives stay far below uInt's range.
uint32_t crcOf(const std::string& bytes, size_t from, size_t length) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + from), static_cast<uInt>(length)));
}

void putLe32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

// Renames an entry inside an archive with a plain header, keeping its checksums right.
std::string renamed(std::string archive, const std::u16string& from, const std::u16string& to) {
    // The raw UTF-16 code units of each name, as the test looks for them in the plain header.
    const std::string fromBytes(reinterpret_cast<const char*>(from.data()), from.size() * 2);
    const std::string toBytes(reinterpret_cast<const char*>(to.data()), to.size() * 2);
    const size_t at = archive.find(fromBytes);
    EXPECT_NE(at, std::string::npos);
    // Overwrites in place with a replacement of the same byte length, so no offset in the archive
    // moves; every escape below is four code units, like "abc_".
    archive.replace(at, toBytes.size(), toBytes);
    uint64_t nextOffset = 0;
    uint64_t nextSize = 0;
    // Reads the two 64-bit little-endian fields of the start header, highest byte first.
    for (int i = 7; i >= 0; --i) {
        nextOffset = nextOffset << 8 | static_cast<unsigned char>(archive[12 + i]);
        nextSize = nextSize << 8 | static_cast<unsigned char>(archive[20 + i]);
    }
    // The end header CRC is fixed first because the start header CRC at offset 8 covers it, along
    // with the offset and size.
    putLe32(archive, 28, crcOf(archive, 32 + nextOffset, nextSize));
    putLe32(archive, 8, crcOf(archive, 12, 20));
    return archive;
}

TEST_F(Archives, NothingIsWrittenOutsideTheTargetFolder) {
    fs::create_directories(work.file("src"));
    writeHostFile(work.file("src/a.txt"), "harmless");
    writeHostFile(work.file("src/abc_evil.txt"), "payload");
    const std::string archive =
        make7z(work.file("src"), work.file("names.7z"), {"-m0=lzma2", "-mhc=off"});
    // Each one replaces "abc_" in "abc_evil.txt": parent steps under either separator, absolute
    // names under either separator, a drive prefix and a colon.
    const std::vector<std::u16string> escapes{u"../_",  u"..\\_", u"/bc_",
                                              u"\\bc_", u"C:bc",  u"a:\\_"};
    for (const std::u16string& escape : escapes) {
        SCOPED_TRACE(escape.size());
        const std::string bad = renamed(archive, u"abc_", escape);
        fs::remove_all(prefix.driveC("out"));
        // The target sits one level down, so a ".." escape would land in C:\out\_evil.txt, which
        // is checked below.
        EXPECT_EQ(ArchiveExtractor::extractToFolder(bad.data(), bad.size(), L"C:\\out\\in\\"),
                  ArchiveExtractor::kMalformedArchive);
        EXPECT_EQ(extractEach(bad).first, ArchiveExtractor::kMalformedArchive);
        EXPECT_FALSE(fs::exists(prefix.driveC("out/_evil.txt")));
        EXPECT_FALSE(fs::exists(prefix.driveC("bc_evil.txt")));
    }

    fs::remove(work.file("src/abc_evil.txt"));
    fs::create_symlink("/etc/hostname", work.file("src/link"));
    // -snl stores the link itself rather than the content of its target.
    const std::string links = make7z(work.file("src"), work.file("links.7z"), {"-snl"});
    EXPECT_EQ(ArchiveExtractor::extractToFolder(links.data(), links.size(), L"C:\\out\\"),
              ArchiveExtractor::kMalformedArchive);
    EXPECT_FALSE(fs::is_symlink(prefix.driveC("out/link")));
    EXPECT_EQ(extractEach(links).first, ArchiveExtractor::kMalformedArchive);
}

TEST(ArchiveEntryNames, OnlyNamesInsideTheFolderAreSafe) {
    // Only a whole ".." component is refused, so names that merely contain dots pass; a colon
    // anywhere is refused.
    const std::vector<std::pair<std::wstring, bool>> cases{
        {L"a.txt", true},         {L"common/close.png", true},
        {L"a..b/c..", true},      {L"./x", true},
        {L"...", true},           {L"", false},
        {L"..", false},           {L"a/../../b", false},
        {L"a\\..\\..\\b", false}, {L"a/..", false},
        {L"/etc/passwd", false},  {L"\\x", false},
        {L"C:x", false},          {L"file:stream", false},
    };
    for (const auto& [name, safe] : cases) {
        EXPECT_EQ(ArchiveExtractor::isSafeEntryName(name), safe) << platform::encodeUtf8(name);
    }
}

}  // namespace
