/*
 * Checks the platform layer against a fresh prefix: each TempPrefix makes currentPrefix read a
 * prefix under prefix.root(), so path, file, registry and special-folder tests all see their own
 * drive C: at root/drive_c. Path tests run toHostPath over a table of Windows spellings and
 * toWindowsPath back, including case folding against real host folders and names whose bytes are
 * not UTF-8. One test starts this same binary again through a symbolic link with only a disabled
 * test selected, so modulePath can be seen from a process launched under another name.
 * Command-line tests cover splitting, joining and the one-time reading of an environment variable.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

namespace {

using tarvik::test::TempDir;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

// Z: mapped to "/" is what lets toWindowsPath name any host path outside the prefix; asking for
// drive 'c' in lower case shows drive() accepts either case of letter.
TEST(Prefix, FirstUseCreatesDrivesFoldersAndSettings) {
    TempPrefix prefix;
    const platform::Prefix& p = platform::currentPrefix();
    EXPECT_TRUE(std::filesystem::exists(prefix.root() + "/prefix.json"));
    ASSERT_NE(p.drive(L'c'), nullptr);
    EXPECT_EQ(p.drive(L'C')->hostRoot, prefix.root() + "/drive_c");
    ASSERT_NE(p.drive(L'Z'), nullptr);
    EXPECT_EQ(p.drive(L'Z')->hostRoot, "/");
    EXPECT_EQ(p.versionMajor, 6u);
    EXPECT_EQ(p.versionMinor, 2u);
    EXPECT_EQ(p.build, 19045u);
    EXPECT_EQ(p.architecture, "x64");
    for (const char* folder : {"windows/system32", "users/Public/Desktop"}) {
        EXPECT_TRUE(std::filesystem::is_directory(prefix.driveC(folder))) << folder;
    }
    // The user's Desktop is found through p.userName, so the check holds whatever name the prefix
    // chose.
    EXPECT_TRUE(std::filesystem::is_directory(prefix.driveC("users/" + p.userName + "/Desktop")));
}

// One settings document mixes good and bad entries: the two-letter key "EF" and the 'q' whose path
// is a number are dropped, and the later "e" replaces "E", so exactly D: and E: remain, in that
// order.
TEST(Prefix, SettingsReplaceDefaultsAndBadEntriesAreIgnored) {
    platform::Prefix p;
    p.root = "/r";
    platform::applyPrefixSettings(R"({"drives": {"D": {"path": "disks/d", "type": "fixed",
        "fileSystem": "NTFS", "freeBytes": 1234, "solidState": true},
        "EF": {"path": "/x"}, "q": {"path": 5}, "E": {"path": "/mnt/old"},
        "e": {"path": "/mnt/e", "type": "removable"}},
        "windows": {"major": 10, "minor": "zero", "build": 22631, "architecture": "x86"},
        "uiLanguage": 1031, "user": "../../escape"})",
                                  p);
    ASSERT_EQ(p.drives.size(), 2u);
    EXPECT_EQ(p.drives[0].letter, L'D');
    // A relative drive path is taken under p.root: "disks/d" becomes "/r/disks/d".
    EXPECT_EQ(p.drives[0].hostRoot, "/r/disks/d");
    EXPECT_EQ(p.drives[0].freeBytes, 1234u);
    EXPECT_EQ(p.drives[0].solidState, true);
    // The lowercase "e" comes after "E" and wins, so the one E: entry carries the later path and
    // type.
    EXPECT_EQ(p.drives[1].letter, L'E');
    EXPECT_EQ(p.drives[1].type, "removable");
    EXPECT_EQ(p.drives[1].hostRoot, "/mnt/e");
    EXPECT_EQ(p.versionMajor, 10u);
    // "minor": "zero" is not a number, so the default minor of 2 stays while major and build
    // change.
    EXPECT_EQ(p.versionMinor, 2u);
    EXPECT_EQ(p.build, 22631u);
    EXPECT_EQ(p.architecture, "x86");
    EXPECT_EQ(p.uiLanguage, 1031);
    // A user name that climbs with ".." is refused, leaving userName empty.
    EXPECT_EQ(p.userName, "");

    // Text that fails to parse, including a million unclosed '[' characters, leaves every default
    // in place: no drives and build 19045.
    platform::Prefix untouched;
    platform::applyPrefixSettings("{not json", untouched);
    platform::applyPrefixSettings(std::string(1000000, '['), untouched);
    EXPECT_TRUE(untouched.drives.empty());
    EXPECT_EQ(untouched.build, 19045u);
}

// An empty expected host path means no mapping. The ".." cases show climbing stops at the drive
// root, so "C:\..\..\etc\passwd" stays at c + "/etc/passwd". The 16-character case holds an
// embedded zero, and toHostPath cuts at it, leaving "C:\ok".
TEST(Paths, WindowsPathsMapToHostPathsAndBack) {
    TempPrefix prefix;
    const std::string c = prefix.root() + "/drive_c";
    struct Case {
        std::wstring windows;
        std::string host;
    };
    // "\\.\C:" resolves like "\\?\C:" because removeDevicePrefix takes either marker before the
    // drive letter; "/\..\..\etc" starts with two separators, so it counts as a share and maps to
    // nothing rather than to the working folder.
    const Case cases[] = {
        {L"C:\\users\\x\\a.txt", c + "/users/x/a.txt"},
        {L"c:/Program Files/App", c + "/Program Files/App"},
        {L"\\\\?\\C:\\windows", c + "/windows"},
        {L"\\windows\\system32", c + "/windows/system32"},
        {L"Z:\\etc\\hostname", "/etc/hostname"},
        {L"C:\\", c},
        {L"Q:\\nothing", ""},
        // ".." stops at the drive's root, as on Windows; the path ends at its first zero.
        {L"C:\\..\\..\\etc\\passwd", c + "/etc/passwd"},
        {L"\\\\?\\C:\\users\\.\\x\\..\\..\\..\\y", c + "/y"},
        {L"\\..\\..", c},
        {L"Z:\\..\\etc\\hostname", "/etc/hostname"},
        {std::wstring(L"C:\\ok\0\\..\\..\\etc", 16), c + "/ok"},
        // Device and network forms name no drive of the prefix: nothing, never the working folder.
        {L"\\\\.\\C:\\windows", c + "/windows"},
        {L"\\\\?\\..\\..\\etc\\passwd", ""},
        {L"//?/../etc/passwd", ""},
        {L"\\\\?\\UNC\\server\\share\\x", ""},
        {L"\\\\?\\Volume{0}\\x", ""},
        {L"\\\\.\\pipe\\x", ""},
        {L"\\\\server\\share\\x", ""},
        {L"/\\..\\..\\etc", ""},
    };
    // Each wide character is narrowed to a char only to label the case in a failure message.
    for (const Case& k : cases) {
        EXPECT_EQ(platform::toHostPath(k.windows), k.host)
            << std::string(k.windows.begin(), k.windows.end());
    }
    // Back the other way the longest drive root holding the path wins: paths under drive_c get C:,
    // the rest Z:, and the drive root itself gains its backslash as "C:\".
    EXPECT_EQ(platform::toWindowsPath(c + "/users/x/a.txt"), L"C:\\users\\x\\a.txt");
    EXPECT_EQ(platform::toWindowsPath(c), L"C:\\");
    EXPECT_EQ(platform::toWindowsPath("/etc/hostname"), L"Z:\\etc\\hostname");
    // A sibling whose name merely starts with drive_c is not inside C:, because inside needs a '/'
    // right after the root; it falls to Z:.
    const std::wstring sibling = platform::toWindowsPath(c + "_other/x");
    EXPECT_TRUE(sibling.starts_with(L"Z:\\") && sibling.ends_with(L"\\drive_c_other\\x"));
}

// A folder name that is not valid UTF-8 must survive toWindowsPath and toHostPath unchanged, and
// createFile must create a file inside it.
TEST(Paths, HostNamesThatAreNotUtf8RoundTrip) {
    TempPrefix prefix;
    const std::string latin1 = prefix.driveC("Caf\xE9 \xFF\xED\xB2\x80");
    ASSERT_TRUE(std::filesystem::create_directory(latin1));
    const std::wstring windows = platform::toWindowsPath(latin1);
    EXPECT_TRUE(windows.starts_with(L"C:\\Caf"));
    EXPECT_EQ(platform::toHostPath(windows), latin1);
    auto file = platform::createFile(windows + L"\\a.txt", platform::kGenericWrite,
                                     platform::Disposition::kCreateNew);
    EXPECT_TRUE(file.valid());
    EXPECT_TRUE(std::filesystem::exists(latin1 + "/a.txt"));

    // Valid UTF-8 stays plain text; every other byte comes back as it was.
    for (const std::string& bytes :
         {std::string("gr\xC3\xBC\xC3\x9F"), std::string("\xC3"), std::string("a\xC0\xAFz"),
          std::string("\xF4\x90\x80\x80"), std::string("\x80\xBF\xFE")}) {
        // encodeHostText after decodeHostText must give back the same bytes for each sample,
        // whether valid UTF-8 or not.
        EXPECT_EQ(platform::encodeHostText(platform::decodeHostText(bytes)), bytes);
    }
    // Valid UTF-8 decodes to the characters it spells rather than to preserved raw bytes.
    EXPECT_EQ(platform::decodeHostText("gr\xC3\xBC\xC3\x9F"), L"gr\u00FC\u00DF");
}

// Run by ModuleNameIsTheOneTheProgramWasStartedBy under another name: prints that name.
TEST(Paths, DISABLED_PrintModulePath) {
    // Writes the module path in host encoding with no newline; the parent test searches the
    // child's output for it.
    std::fputs(platform::encodeHostText(platform::modulePath()).c_str(), stdout);
}

// The link's name has a space and a byte that is not UTF-8. The child runs only the disabled test
// through the link, and since startedPath takes the exec name rather than /proc/self/exe, it
// prints the link's Windows path, which the parent computes with toWindowsPath.
TEST(Paths, ModuleNameIsTheOneTheProgramWasStartedBy) {
    TempDir dir;
    const std::string link = dir.file("Setup_campaign \xE9.exe");
    // The link points at the target of /proc/self/exe, the real test binary, so the child is this
    // same program.
    std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), link);
    const auto result = tarvik::test::runProcess(
        {link, "--gtest_filter=Paths.DISABLED_PrintModulePath", "--gtest_also_run_disabled_tests"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string name = platform::encodeHostText(platform::toWindowsPath(link));
    EXPECT_NE(result.out.find(name), std::string::npos) << result.out;
}

// Folding applies only where the exact name is missing: each component is matched against its
// folder's entries, and a last name with no match keeps its spelling, so new.txt lands in the
// existing "Program Files/Tarvik".
TEST(Paths, ExistingNamesAreFoundWithoutRegardToCase) {
    TempPrefix prefix;
    std::filesystem::create_directories(prefix.driveC("Program Files/Tarvik"));
    writeHostFile(prefix.driveC("Program Files/Tarvik/Data.INI"), "x");
    EXPECT_EQ(platform::toHostPath(L"C:\\PROGRAM FILES\\tarvik\\data.ini"),
              prefix.driveC("Program Files/Tarvik/Data.INI"));
    EXPECT_EQ(platform::toHostPath(L"C:\\program files\\tarvik\\new.txt"),
              prefix.driveC("Program Files/Tarvik/new.txt"));
}

// An unknown CSIDL such as 0x7777 gives an empty string rather than some default folder.
TEST(Paths, SpecialFoldersLiveOnDriveC) {
    TempPrefix prefix;
    const std::string& user = platform::currentPrefix().userName;
    const std::wstring home = L"C:\\users\\" + std::wstring(user.begin(), user.end());
    EXPECT_EQ(platform::specialFolderPath(platform::kCsidlAppData), home + L"\\AppData\\Roaming");
    EXPECT_EQ(platform::specialFolderPath(platform::kCsidlDesktopDirectory), home + L"\\Desktop");
    EXPECT_EQ(platform::specialFolderPath(platform::kCsidlSystem), L"C:\\windows\\system32");
    EXPECT_EQ(platform::specialFolderPath(0x7777), L"");
}

// A FIFO with no writer sitting where a file is expected must open and read as end of data;
// reading 0 bytes shows neither open nor read waited for a writer.
TEST(FileSystem, AFifoInAFilesPlaceDoesNotHangTheReader) {
    TempPrefix prefix;
    ASSERT_EQ(mkfifo(prefix.driveC("pipe").c_str(), 0600), 0);
    auto pipe = platform::createFile(L"C:\\pipe", platform::kGenericRead,
                                     platform::Disposition::kOpenExisting);
    ASSERT_TRUE(pipe.valid());
    char byte = 0;
    EXPECT_EQ(pipe.read(&byte, 1), 0) << "no writer: end of data, not a wait";
}

// A missing folder on the way gives kErrorPathNotFound, a missing last component
// kErrorFileNotFound. The last error is set on success too: kCreateAlways over an existing file
// succeeds with kErrorAlreadyExists, while kCreateNew over it fails with kErrorFileExists.
TEST(FileSystem, CreateFileReportsWindowsErrors) {
    TempPrefix prefix;
    using platform::Disposition;
    auto missingFolder = platform::createFile(L"C:\\no\\such\\file", platform::kGenericRead,
                                              Disposition::kOpenExisting);
    EXPECT_FALSE(missingFolder.valid());
    EXPECT_EQ(platform::getLastError(), platform::kErrorPathNotFound);
    auto missingFile =
        platform::createFile(L"C:\\absent", platform::kGenericRead, Disposition::kOpenExisting);
    EXPECT_EQ(platform::getLastError(), platform::kErrorFileNotFound);
    auto created =
        platform::createFile(L"C:\\f", platform::kGenericWrite, Disposition::kCreateAlways);
    EXPECT_TRUE(created.valid());
    EXPECT_EQ(platform::getLastError(), platform::kErrorSuccess);
    auto again =
        platform::createFile(L"C:\\f", platform::kGenericWrite, Disposition::kCreateAlways);
    EXPECT_EQ(platform::getLastError(), platform::kErrorAlreadyExists);
    auto exclusive =
        platform::createFile(L"C:\\f", platform::kGenericWrite, Disposition::kCreateNew);
    EXPECT_FALSE(exclusive.valid());
    EXPECT_EQ(platform::getLastError(), platform::kErrorFileExists);
    // createDirectoryTree returns its error code directly; an existing folder reports
    // kErrorAlreadyExists.
    EXPECT_EQ(platform::createDirectoryTree(L"C:\\windows"), platform::kErrorAlreadyExists);
}

// Writing prefix.json and then calling reloadPrefix makes the new build visible before
// initializeLayer fills the registry, so CurrentBuild reads 22631.
TEST(Environment, TheRegistryCarriesTheBuildNumberOfThePrefix) {
    TempPrefix prefix;
    writeHostFile(prefix.root() + "/prefix.json", R"({"windows": {"build": 22631}})");
    platform::reloadPrefix();
    ASSERT_TRUE(platform::initializeLayer());
    platform::RegKeyHandle key;
    ASSERT_EQ(
        platform::regOpenKey(platform::kHkeyLocalMachine,
                             std::wstring_view(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                             platform::kKeyRead, key.receive()),
        0u);
    platform::RegValue value;
    ASSERT_EQ(platform::regGetValue(key.get(), L"CurrentBuild", &value), 0u);
    EXPECT_EQ(value.type, platform::kRegSz);
    // The value is REG_SZ held as UTF-16LE with its terminating zero, hence the six-character
    // expected string.
    EXPECT_EQ(platform::decodeUtf16Le(value.data), std::wstring(L"22631\0", 6));
}

// With the environment variable set, argv is ignored and the program's own quoted path is dropped,
// the arguments kept exactly as spelled; the variable is then unset so it is read only once.
TEST(CommandLine, TheHandedLineIsReadOnceAndNotPassedOn) {
    setenv("TARVIK_CMDLINE",
           R"("C:\Program Files\setup.exe"  "name=Demo Game|apkurl=http://h/a.apk")", 1);
    char program[] = "setup";
    char* argv[] = {program, nullptr};
    EXPECT_EQ(platform::entryCommandLine(1, argv), LR"("name=Demo Game|apkurl=http://h/a.apk")");
    EXPECT_EQ(std::getenv("TARVIK_CMDLINE"), nullptr);

    // Without the variable argv is joined by Windows quoting, and only the argument holding a
    // space gets quotes.
    char quoted[] = "a b";
    char plain[] = "c";
    char* args[] = {program, quoted, plain, nullptr};
    EXPECT_EQ(platform::entryCommandLine(3, args), LR"("a b" c)");

    // A byte that is not UTF-8 in argv survives the trip into a wide command line and back to host
    // bytes.
    char latin1[] = "D:\\Caf\xE9";
    char* raw[] = {program, latin1, nullptr};
    EXPECT_EQ(platform::encodeHostText(platform::entryCommandLine(2, raw)), latin1);
}

}  // namespace

namespace {

// The first argument ends at its closing quote with backslashes taken literally. Later arguments
// treat backslashes before a quote as escapes: 2n backslashes then a quote give n backslashes and
// toggle quoting, 2n+1 give n and a literal quote, so c\\"d e" yields c\d e and f\\\"g yields
// f\"g. Inside quotes, "" gives one quote.
TEST(CommandLine, SplitsByTheWindowsRules) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    };
    const Case cases[] = {
        {LR"("C:\Program Files\a.exe")", {LR"(C:\Program Files\a.exe)"}},
        {LR"(  C:\a.exe  x   y )", {LR"(C:\a.exe)", L"x", L"y"}},
        // The program's path takes no escapes; the arguments do.
        {LR"("C:\dir\" "a\"b" c\\"d e" f\\\"g h\i)",
         {LR"(C:\dir\)", LR"(a"b)", LR"(c\d e)", LR"(f\"g)", LR"(h\i)"}},
        {LR"(p "" "x""y" z)", {L"p", L"", LR"(x"y)", L"z"}},
        {LR"(p from=install|path=C:\Tarvik\TarvikX\|openid=1234)",
         {L"p", LR"(from=install|path=C:\Tarvik\TarvikX\|openid=1234)"}},
        {L"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::splitCommandLine(c.line), c.arguments) << std::wstring(c.line);
    }
}

// joinCommandLine must quote and escape so splitCommandLine restores every argument, including
// empty ones, trailing backslashes, tabs and non-ASCII text.
TEST(CommandLine, JoinedArgumentsSplitBackUnchanged) {
    const std::vector<std::wstring> arguments = {LR"(C:\Program Files\x.exe)",
                                                 L"",
                                                 L"plain",
                                                 L"two words",
                                                 LR"(quote"inside)",
                                                 LR"(trailing\)",
                                                 LR"(trailing space\ )",
                                                 LR"(\\"\)",
                                                 L"tab\there",
                                                 L"ünïcödé 名"};
    EXPECT_EQ(platform::splitCommandLine(platform::joinCommandLine(arguments)), arguments);
}

}  // namespace
