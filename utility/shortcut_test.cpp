/*
 * Checks the desktop links written by helper::disk::createShortcut against a reference reader and
 * against the resolver. It also feeds resolveShortcutFromBytes hand-altered link images and feeds
 * resolveShortcutFromFile paths that differ in extension and readability. File-based tests write
 * under a TempPrefix that covers the drive and desktop folders. The byte-level test builds links
 * in memory from platform::encodeShellLink and then patches single fields.
 */
#include "utility/shortcut_resolver.h"

#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/shell_link.h"
#include "tests/support/lnk_fields.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_prefix.h"
#include "utility/disk.h"

namespace utility::usystem {
namespace {

namespace fs = std::filesystem;
using tarvik::test::LogCapture;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

// createShortcut writes its links into this folder, so each test looks for "<name>.lnk" here.
std::wstring desktop() {
    return platform::specialFolderPath(platform::kCsidlDesktopDirectory);
}

// lnkinfo's reading of a link.
std::map<std::string, std::string> lnkinfo(const std::wstring& link) {
    // Every field the reference reader prints, keyed by its label and read from the link's host
    // path.
    return tarvik::test::lnkFields(platform::toHostPath(link));
}

class ShortcutTest : public ::testing::Test {
  protected:
    TempPrefix m_prefix;
};

TEST_F(ShortcutTest, TheReferenceReaderAndOurResolverReadWhatWasWritten) {
    struct Case {
        std::wstring name;
        std::wstring folder;
        std::wstring arguments;
    };
    const Case cases[] = {
        {L"Tarvik Game", L"C:\\Program Files\\Tarvik", L"package=com.example.game"},
        {L"Игра 游戏 ゲーム", L"C:\\Spiele\\Tarvik Ärger", L""},
    };
    for (const Case& c : cases) {
        // The target gets two bytes ("MZ"), which is why the reference reader must report "2
        // bytes" as the file size.
        const std::wstring target = c.folder + L"\\emuhost.exe";
        const std::wstring icon = c.folder + L"\\data\\" + c.name + L".ico";
        ASSERT_TRUE(platform::createDirectoryTree(c.folder) == 0);
        writeHostFile(platform::toHostPath(target), "MZ");
        // Passing the target's folder as the working directory is what makes the "Working
        // directory" field equal `c.folder`.
        helper::disk::createShortcut(c.name, icon, c.folder, target, c.arguments);

        const std::wstring link = desktop() + L"\\" + c.name + L".lnk";
        auto fields = lnkinfo(link);
        EXPECT_EQ(fields["Local path"], platform::encodeUtf8(target));
        EXPECT_EQ(fields["Working directory"], platform::encodeUtf8(c.folder));
        EXPECT_EQ(fields["Icon location"], platform::encodeUtf8(icon));
        EXPECT_EQ(fields["Icon index"], "0");
        EXPECT_EQ(fields["Drive type"], "Fixed (3)");
        EXPECT_EQ(fields["File size"], "2 bytes");
        if (c.arguments.empty()) {
            // With empty arguments the link carries no argument field at all, rather than an empty
            // one.
            EXPECT_EQ(fields.count("Command line arguments"), 0u);
        } else {
            EXPECT_EQ(fields["Command line arguments"], platform::encodeUtf8(c.arguments));
        }

        std::wstring resolved;
        // The resolver must return the exact local path that the reference reader reported for the
        // same file.
        EXPECT_EQ(resolveShortcutFromFile(link, resolved), 0u);
        EXPECT_EQ(resolved, target);
    }
}

TEST_F(ShortcutTest, ALinkOfTheSameNameIsReplacedAndANameCannotLeaveTheDesktop) {
    helper::disk::createShortcut(L"Game", L"", L"C:\\a", L"C:\\a\\one.exe", L"");
    // The second link has the same name and replaces the first, so resolving Game.lnk yields the
    // second target.
    helper::disk::createShortcut(L"Game", L"", L"C:\\b", L"C:\\b\\two.exe", L"");
    std::wstring resolved;
    EXPECT_EQ(resolveShortcutFromFile(desktop() + L"\\Game.lnk", resolved), 0u);
    EXPECT_EQ(resolved, L"C:\\b\\two.exe");

    LogCapture log;
    // Names with parent steps, a drive prefix, an empty name, the characters ? | " or an embedded
    // zero must each be refused.
    const std::wstring refused[] = {
        L"..\\..\\Escaped",      L"../Escaped", L"..", L"C:Escaped", L"", L"a?b", L"a|b", L"a\"b",
        std::wstring(L"a\0b", 3)};
    for (const std::wstring& name : refused) {
        helper::disk::createShortcut(name, L"", L"C:\\a", L"C:\\a\\one.exe", L"");
    }
    // Each refusal writes exactly one log line from createShortcut.
    EXPECT_EQ(log.messages("helper::disk::createShortcut").size(), std::size(refused));
    size_t files = 0;
    // The whole prefix root is searched, so a link that escaped the desktop anywhere would be
    // counted.
    for (const auto& entry : fs::recursive_directory_iterator(m_prefix.root())) {
        files += entry.path().extension() == ".lnk";
    }
    EXPECT_EQ(files, 1u) << "only Game.lnk";
}

// A link written by the layer, then changed where a case needs it.
std::string linkTo(const std::wstring& target) {
    // Default fields except the target, with no extra options; tests then overwrite bytes at fixed
    // offsets.
    platform::ShellLink link;
    link.target = target;
    return platform::encodeShellLink(link, {});
}

void putU32(std::string& bytes, size_t at, uint32_t value) {
    // Little-endian, lowest byte first, matching how the resolver reads its 32-bit fields.
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

TEST(ShortcutResolver, ReadsTheLocalPathPastAnItemListAndRefusesLinksWithoutOne) {
    // Without an item list, the link info begins right after the 76-byte header.
    constexpr size_t kLinkInfo = 76;
    std::string withItemList = linkTo(L"C:\\x\\y.exe");
    // Setting bit 0 of byte 20 makes the link claim an item list, and the inserted eight bytes at
    // offset 76 give it one, so the link info moves back by eight.
    withItemList[20] |= 1;
    withItemList.insert(kLinkInfo, std::string("\x06\x00\x04\x00\xAA\xBB\x00\x00", 8));
    std::string headerSize = linkTo(L"C:\\x\\y.exe");
    // Any header size other than 76 makes localBasePath give up before reading the flags.
    headerSize[0] = 75;
    std::string networkOnly = linkTo(L"C:\\x\\y.exe");
    // Overwriting the word at link info + 8 clears the local-path bit, so the link names no local
    // path.
    putU32(networkOnly, kLinkInfo + 8, 2);
    std::string offsetOutside = linkTo(L"C:\\x\\y.exe");
    // The local base path offset is set far past the link info size, so the `offset >= infoSize`
    // check refuses it.
    putU32(offsetOutside, kLinkInfo + 16, 0x7FFFFFF0);
    const std::string full = linkTo(L"C:\\x\\y.exe");
    // readBasePath refuses a byte once size + 1 reaches 516. So 515 bytes go in, the zero ends the
    // read, and one more 'a' empties the result and logs.
    const std::wstring longest = L"C:\\" + std::wstring(512, L'a');  // 515 bytes and the zero

    struct Case {
        const char* what;
        std::string bytes;
        uint32_t status;
        std::wstring target;
    };
    // Failures expect "-" because the target is assigned only after a full read succeeds. A path
    // that is too long still returns 0, but with an empty target.
    const Case cases[] = {
        {"plain", full, 0, L"C:\\x\\y.exe"},
        {"item list skipped", withItemList, 0, L"C:\\x\\y.exe"},
        {"non-ASCII path", linkTo(L"D:\\Spiele\\Ärger 游戏.exe"), 0, L"D:\\Spiele\\Ärger 游戏.exe"},
        {"longest path that fits", linkTo(longest), 0, longest},
        {"path too long for the buffer", linkTo(longest + L"a"), 0, L""},
        {"header size not 76", headerSize, kResolveInvalidParameter, L"-"},
        {"no link info", linkTo(L"relative\\y.exe"), kResolveInvalidParameter, L"-"},
        {"network path only", networkOnly, kResolveInvalidParameter, L"-"},
        {"offset outside the link info", offsetOutside, kResolveInvalidParameter, L"-"},
        {"cut in the path", full.substr(0, full.find("y.exe")), kResolveInvalidParameter, L"-"},
        {"cut in the header", full.substr(0, 30), kResolveInvalidParameter, L"-"},
        {"empty", "", kResolveInvalidParameter, L"-"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::wstring target = L"-";
        EXPECT_EQ(resolveShortcutFromBytes(platform::MemoryByteSource(c.bytes), target), c.status)
            << c.what;
        EXPECT_EQ(target, c.target) << c.what;
        // The "buffer is too small" line may appear only for the too-long path; every other case,
        // failures included, logs nothing of that kind.
        EXPECT_EQ(log.contains(L"resolveShortcutFromFile buffer is too small"),
                  std::string(c.what) == "path too long for the buffer")
            << c.what;
    }
}

TEST_F(ShortcutTest, TheFileNameMustEndInLnkAndTheFileMustBeReadable) {
    const std::string bytes = linkTo(L"C:\\x\\y.exe");
    // The upper-case extension still resolves, because the extension check lower-cases ASCII
    // first.
    writeHostFile(m_prefix.driveC("Upper.LNK"), bytes);
    writeHostFile(m_prefix.driveC("link.txt"), bytes);
    // A directory named like a link passes the name checks but cannot be read as a link file.
    fs::create_directories(m_prefix.driveC("folder.lnk"));

    struct Case {
        std::wstring path;
        uint32_t status;
    };
    // A path under 5 characters or with another extension fails with kResolveFail before any file
    // access. Anything that names a .lnk but cannot be read or mapped gives
    // kResolveInvalidParameter.
    const Case cases[] = {
        {L"C:\\Upper.LNK", 0},
        {L"C:\\link.txt", kResolveFail},
        {L".lnk", kResolveFail},
        {L"", kResolveFail},
        {L"a.lnk", kResolveInvalidParameter},
        {L"C:\\missing.lnk", kResolveInvalidParameter},
        {L"C:\\folder.lnk", kResolveInvalidParameter},
        {L"Q:\\unmapped.lnk", kResolveInvalidParameter},
    };
    for (const Case& c : cases) {
        std::wstring target;
        EXPECT_EQ(resolveShortcutFromFile(c.path, target), c.status)
            << platform::encodeUtf8(c.path);
    }
}

}  // namespace
}  // namespace utility::usystem
