/*
 * Checks install discovery against a fresh temporary prefix for each test. Helpers store
 * InstallDir values, check whether a key exists without creating it, and place an emuhost.exe
 * stamped with a chosen file version by a built tool. discover runs both lookups on a new model,
 * Tarvik9 first. The tests cover the version threshold compared as text, the precedence of
 * registry over shortcut over best drive, and how parentFolder cuts paths.
 */
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "model/config_imp.h"
#include "model/downloader_model.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"
#include "utility/disk.h"

namespace {

using tarvik::test::TempPrefix;

void setInstallDir(const std::wstring& key, const std::wstring& folder) {
    platform::RegKeyHandle handle;
    ASSERT_EQ(platform::regCreateKey(platform::kHkeyCurrentUser, key, platform::kKeyAllAccess,
                                     handle.receive()),
              0u);
    platform::regSetString(handle.get(), L"InstallDir", folder);
}

// Opens for reading only, so the check never creates the key the way readInstallDir does.
bool keyExists(const std::wstring& key) {
    platform::RegKeyHandle handle;
    return platform::regOpenKey(platform::kHkeyCurrentUser, key, platform::kKeyRead,
                                handle.receive()) == 0;
}

// An emulator program of the given file version in a Windows folder (with its separator).
void placeEmuhost(const std::wstring& folder, const std::string& version) {
    platform::createDirectoryTree(folder);
    const std::string host = platform::toHostPath(folder + L"emuhost.exe");
    tarvik::test::writeHostFile(host, std::string(64, 'x'));
    // With an empty version the file stays unstamped, so no version is read and the case counts as
    // incompatible.
    if (!version.empty()) {
        const auto stamped = tarvik::test::runProcess(
            {tarvik::test::builtProgram("tools/tarvik-stamp"), host, "--version", version});
        ASSERT_EQ(stamped.exitCode, 0) << stamped.err;
    }
}

class InstallLocationTest : public ::testing::Test {
  protected:
    void SetUp() override { ConfigImp::resetForTesting(); }
    void TearDown() override { ConfigImp::resetForTesting(); }

    std::shared_ptr<DownloaderModel> discover() {
        auto model = std::make_shared<DownloaderModel>();
        model->_calcTarvikPath();
        model->_calcTarvikXPath();
        return model;
    }

    TempPrefix m_prefix;
};

TEST_F(InstallLocationTest, AnInstalledTarvik9IsCompatibleFromItsVersionAsText) {
    struct Case {
        std::string version;
        bool compatible;
    };
    const Case cases[] = {{"9.0.70.2", true}, {"9.0.68.0", true},  {"9.0.67.0", false},
                          {"9.0.7.0", true},  {"10.0.0.0", false}, {"", false}};
    for (const Case& c : cases) {
        // A folder per version keeps each case's emuhost.exe apart; the registry value is
        // overwritten every round.
        const std::wstring folder =
            L"C:\\Tarvik9 " + std::wstring(c.version.begin(), c.version.end()) + L"\\";
        placeEmuhost(folder, c.version);
        // Stored without its separator: the version is still read inside the folder.
        setInstallDir(L"Software\\Morvent\\Tarvik9", folder.substr(0, folder.size() - 1));
        const auto model = discover();
        EXPECT_FALSE(model->location.isNewPlayer) << c.version;
        EXPECT_EQ(model->location.compatible9, c.compatible) << c.version;
    }
}

TEST_F(InstallLocationTest, RegistryWinsOverShortcutWhichWinsOverTheBestDrive) {
    // With nothing installed, the best drive wins and both default fields are filled.
    const auto fresh = discover();
    bool ssd = false;
    const std::wstring expected = helper::disk::getMaxFreeSpaceDrive(ssd) + L"Tarvik\\TarvikX\\";
    EXPECT_TRUE(fresh->location.isNewPlayer);
    EXPECT_FALSE(fresh->location.compatible9);
    EXPECT_EQ(fresh->location.installPath, expected);
    EXPECT_EQ(fresh->location.defaultInstallPath, expected);
    EXPECT_EQ(fresh->location.defaultDriveIsSsd, ssd);
    // Looking created both keys, empty.
    EXPECT_TRUE(keyExists(L"Software\\Morvent\\TarvikX"));
    EXPECT_TRUE(keyExists(L"Software\\Morvent\\Tarvik9"));

    // The target folder has a non-ASCII name, which must come through the resolve unchanged,
    // ending at the separator parentFolder keeps.
    helper::disk::createShortcut(L"TarvikX", L"", L"C:\\Short\\\u00e9cran",
                                 L"C:\\Short\\\u00e9cran\\TarvikX.exe", L"");
    placeEmuhost(L"C:\\Short9\\", "9.0.70.2");
    helper::disk::createShortcut(L"Tarvik9", L"", L"C:\\Short9", L"C:\\Short9\\emuhost.exe", L"");
    const auto shortcut = discover();
    EXPECT_EQ(shortcut->location.installPath, L"C:\\Short\\\u00e9cran\\");
    EXPECT_EQ(shortcut->location.defaultInstallPath, L"");
    // isNewPlayer turns false from the Tarvik9 shortcut alone; _calcTarvikXPath never changes it.
    EXPECT_FALSE(shortcut->location.isNewPlayer);
    EXPECT_TRUE(shortcut->location.compatible9);

    // Stored without a separator, which discovery adds; defaultInstallPath stays empty because the
    // registry answered.
    setInstallDir(L"Software\\Morvent\\TarvikX", L"D:\\Registered");
    const auto registered = discover();
    EXPECT_EQ(registered->location.installPath, L"D:\\Registered\\");
    EXPECT_EQ(registered->location.defaultInstallPath, L"");
}

// A backslash is searched for first; slashes count only in a path that has none, as in
// "/opt/x/y.exe".
TEST(ParentFolderTest, CutsAfterTheLastSeparatorOfThePathWithoutItsOwn) {
    EXPECT_EQ(DownloaderModel::parentFolder(L"D:\\Tarvik\\TarvikX\\"), L"D:\\Tarvik\\");
    EXPECT_EQ(DownloaderModel::parentFolder(L"D:\\Tarvik\\TarvikX"), L"D:\\Tarvik\\");
    EXPECT_EQ(DownloaderModel::parentFolder(L"C:\\a/b\\c.exe"), L"C:\\a/b\\");
    EXPECT_EQ(DownloaderModel::parentFolder(L"/opt/x/y.exe"), L"/opt/x/");
    EXPECT_EQ(DownloaderModel::parentFolder(L"Tarvik\\TarvikX\\"), L"Tarvik\\");
    EXPECT_EQ(DownloaderModel::parentFolder(L"name"), L"");
}

}  // namespace
