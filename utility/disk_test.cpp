/*
 * Tests the disk helpers against temporary prefixes whose drives are described in a prefix.json
 * file. Facts given there (type, file system, free bytes, solid state) are used as they are, so
 * most tests fix every fact of a drive and check exact scores, choices and path verdicts; one test
 * instead compares the measured facts of C: with what std::filesystem, findmnt and lsblk report on
 * the host. useDrives rewrites the description and reloads the prefix, so a test may change drives
 * between cases.
 */
#include "utility/disk.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/disks.h"
#include "platform/last_error.h"
#include "platform/prefix.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

namespace helper::disk {
namespace {

namespace fs = std::filesystem;
using tarvik::test::runProcess;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

constexpr uint64_t kMiB = 1048576;

std::string narrow(const std::wstring& text) {
    return platform::encodeUtf8(text);
}

// A prefix whose drives are `drives`, a JSON object of letter to settings; each drive's folder
// is created unless its settings say "missing".
class DiskTest : public ::testing::Test {
  protected:
    void useDrives(const std::string& drives) {
        writeHostFile(m_prefix.root() + "/prefix.json", "{\"drives\": " + drives + "}");
        // Creates drive_a to drive_y so any drive in a description has a folder, then removes
        // drive_missing for a drive whose folder does not exist.
        for (char letter = 'a'; letter <= 'y'; ++letter) {
            fs::create_directories(m_prefix.root() + "/drive_" + letter);
        }
        fs::remove_all(m_prefix.root() + "/drive_missing");
        platform::reloadPrefix();
    }

    static std::string drive(char letter, const std::string& facts) {
        // drive('D', facts) gives "D": {"path": "drive_d", facts}; with empty facts no comma is
        // written.
        return std::string("\"") + letter + "\": {\"path\": \"drive_" +
               static_cast<char>(letter - 'A' + 'a') + "\"" + (facts.empty() ? "" : ", ") + facts +
               "}";
    }

    TempPrefix m_prefix;
};

TEST_F(DiskTest, DriveFactsSetInThePrefixWinOverMeasuredOnes) {
    useDrives("{" + drive('C', "\"type\": \"fixed\"") + ", " +
              drive('D', R"("fileSystem": "NTFS", "solidState": true, "freeBytes": 21474836480)") +
              ", " + drive('E', R"("fileSystem": "FAT32", "freeBytes": 0)") + ", " +
              drive('F', R"("fileSystem": "exFAT", "solidState": false)") + ", " +
              drive('G', R"("type": "removable", "fileSystem": "NTFS")") + ", " +
              R"("H": {"path": "drive_missing"}, "Z": {"path": "/", "type": "network"}})");

    // G (removable), H (no folder) and Z (network) are left out; C, with only a type, is listed.
    EXPECT_EQ(listFixedDrives(), (std::vector<std::wstring>{L"C:\\", L"D:\\", L"E:\\", L"F:\\"}));
    EXPECT_EQ(platform::driveType(L"G:\\"), platform::kDriveRemovable);
    EXPECT_EQ(platform::driveType(L"H:\\"), platform::kDriveNoRootDir);
    EXPECT_EQ(platform::driveType(L"Z:\\"), platform::kDriveRemote);
    EXPECT_EQ(platform::driveType(L"Q:\\"), platform::kDriveNoRootDir);

    EXPECT_TRUE(isSolidState(L"D:"));
    EXPECT_FALSE(isSolidState(L"F:"));
    EXPECT_FALSE(isSolidState(L"Q:"));
    // 21474836480 / 1048576 = 20480 MiB, and any path on D: is measured by its root.
    EXPECT_EQ(getFreeSpaceMB(L"D:\\Program Files\\Tarvik"), 20480.0);
    EXPECT_EQ(getFreeSpaceMB(L"E:\\"), 0.0) << "a full drive";

    // The file-system test applies to a drive root only.
    EXPECT_EQ(getFreeSpaceMBChecked(L"D:\\"), 20480.0);
    EXPECT_EQ(getFreeSpaceMBChecked(L"F:\\"), 0.0);
    // The name of a non-root path cannot be read, so the exFAT check does not apply and F:'s space
    // counts.
    EXPECT_GT(getFreeSpaceMBChecked(L"F:\\Games"), 0.0);
    EXPECT_EQ(getFreeSpaceMBChecked(L"Q:\\"), 0.0);

    struct Name {
        const wchar_t* root;
        const wchar_t* name;  // nullptr: not answered
        uint32_t error;
    };
    // Only a root with a trailing slash or backslash answers; a deeper path or a bare "D:" fails
    // with error 144, and an unknown drive or one without a folder with 3.
    const Name names[] = {
        {L"D:\\", L"NTFS", 0},    {L"e:/", L"FAT32", 0}, {L"F:\\", L"exFAT", 0},
        {L"D:\\x", nullptr, 144}, {L"D:", nullptr, 144}, {L"Q:\\", nullptr, 3},
        {L"H:\\", nullptr, 3},
    };
    for (const Name& n : names) {
        std::wstring name;
        EXPECT_EQ(platform::volumeFileSystemName(n.root, name), n.name != nullptr)
            << narrow(n.root);
        if (n.name) {
            EXPECT_EQ(name, n.name);
        } else {
            EXPECT_EQ(platform::getLastError(), n.error) << narrow(n.root);
        }
    }
}

TEST_F(DiskTest, MeasuredFactsAgreeWithTheHost) {
    const std::string host = m_prefix.root() + "/drive_c";
    const double measured = getFreeSpaceMB(L"C:\\users");
    const double reference = static_cast<double>(fs::space(host).available) / kMiB;
    // The tolerance of 64 MiB allows for other writers between the two reads.
    EXPECT_NEAR(measured, reference, 64.0) << "only other writers may move it in between";

    const auto findmnt = runProcess({"/bin/findmnt", "-n", "-o", "FSTYPE", "-T", host});
    ASSERT_EQ(findmnt.exitCode, 0) << findmnt.err;
    // Only the first output line is kept as the host type.
    const std::string type = findmnt.out.substr(0, findmnt.out.find('\n'));
    EXPECT_EQ(platform::hostFileSystemType(host), type);
    std::wstring name;
    ASSERT_TRUE(platform::volumeFileSystemName(L"C:\\", name));
    EXPECT_EQ(name, platform::windowsFileSystemName(type));

    // The rotation flag of the block device under the folder, as lsblk sees it.
    const auto source = runProcess({"/bin/findmnt", "-n", "-o", "SOURCE", "-T", host});
    // Cuts the source at a bracket or newline, so only a device path is left to check.
    const std::string device = source.out.substr(0, source.out.find_first_of("[\n"));
    // Sources that are not block devices have no rotation flag to compare, and the check is
    // skipped.
    if (device.starts_with("/dev/")) {
        const auto lsblk = runProcess({"/bin/lsblk", "-dno", "ROTA", device});
        ASSERT_EQ(lsblk.exitCode, 0) << lsblk.err;
        const int rotational = std::stoi(lsblk.out);
        EXPECT_EQ(platform::hostRotational(host), rotational);
        EXPECT_EQ(isSolidState(L"C:"), rotational == 0);
    }

    struct Case {
        const char* host;
        const wchar_t* windows;
    };
    for (const Case c :
         {Case{"ext4", L"NTFS"}, Case{"xfs", L"NTFS"}, Case{"btrfs", L"NTFS"},
          Case{"vfat", L"FAT32"}, Case{"exfat", L"exFAT"}, Case{"tmpfs", L"tmpfs"}}) {
        EXPECT_EQ(platform::windowsFileSystemName(c.host), c.windows) << c.host;
    }
}

TEST_F(DiskTest, ScoresAreFreeMiBWithAThousandfoldBoostForRoomySolidStateDrives) {
    const std::string ssd = R"("fileSystem": "NTFS", "solidState": true, "freeBytes": )";
    const std::string hdd = R"("fileSystem": "NTFS", "solidState": false, "freeBytes": )";
    useDrives("{" + drive('D', ssd + std::to_string(20480 * kMiB)) + ", " +
              drive('E', ssd + std::to_string(17408 * kMiB)) + ", " +
              drive('F', ssd + std::to_string(17408 * kMiB + kMiB / 2)) + ", " +
              drive('G', hdd + std::to_string(921600 * kMiB)) + ", " +
              drive('H', R"("fileSystem": "FAT32", "solidState": true, "freeBytes": )" +
                             std::to_string(17409 * kMiB)) +
              ", " + drive('I', R"("fileSystem": "exFAT", "freeBytes": 1000000000000)") + ", " +
              drive('J', R"("fileSystem": "ReFS", "freeBytes": 1000000000000)") + ", " +
              R"("K": {"path": "drive_missing"}})");

    struct Case {
        const wchar_t* root;
        double score;
        bool isSsd;  // starts true, so a drive that leaves it alone keeps true
    };
    const Case cases[] = {
        {L"D:\\", 20480.0 * 1000, true},
        {L"E:\\", 17408.0, true},
        {L"F:\\", 17408.5, true},
        {L"G:\\", 921600.0, false},
        {L"H:\\", 17409.0 * 1000, true},
        {L"I:\\", 0, true},
        {L"J:\\", 0, true},
        {L"K:\\", 0, true},
    };
    for (const Case& c : cases) {
        bool isSsd = true;
        EXPECT_EQ(driveScore(c.root, isSsd), c.score) << narrow(c.root);
        EXPECT_EQ(isSsd, c.isSsd) << narrow(c.root);
    }
}

TEST_F(DiskTest, TheDefaultDriveIsTheBestScoredFixedDrive) {
    const auto facts = [](const char* fileSystem, bool ssd, uint64_t mib) {
        return std::string("\"fileSystem\": \"") + fileSystem +
               "\", \"solidState\": " + (ssd ? "true" : "false") +
               ", \"freeBytes\": " + std::to_string(mib * kMiB);
    };
    struct Case {
        const char* what;
        std::string drives;
        std::wstring winner;
        bool isSsd;
    };
    // First case: 921600 MiB on the hard disk against 20480 * 1000 = 20480000 on the SSD, which
    // wins.
    const Case cases[] = {
        {"a roomy SSD beats a far larger hard disk",
         "{" + drive('C', facts("NTFS", false, 921600)) + ", " +
             drive('D', facts("NTFS", true, 20480)) + "}",
         L"D:\\", true},
        {"an SSD at exactly 17 GiB is not boosted",
         "{" + drive('C', facts("NTFS", true, 17408)) + ", " +
             drive('D', facts("NTFS", false, 17409)) + "}",
         L"D:\\", false},
        {"a tie keeps the earlier drive",
         "{" + drive('C', facts("NTFS", false, 1000)) + ", " +
             drive('D', facts("FAT32", false, 1000)) + "}",
         L"C:\\", false},
        {"a zero score is chosen when it is the only fixed drive",
         "{" + drive('C', facts("exFAT", true, 900000)) + ", " +
             drive('D', "\"type\": \"removable\", " + facts("NTFS", true, 900000)) + "}",
         L"C:\\", false},
        {"no fixed drive", "{" + drive('C', "\"type\": \"network\"") + "}", L"", false},
    };
    for (const Case& c : cases) {
        useDrives(c.drives);
        // Starting at the opposite value makes a result that leaves the flag alone fail.
        bool isSsd = !c.isSsd;
        EXPECT_EQ(getMaxFreeSpaceDrive(isSsd), c.winner) << c.what;
        EXPECT_EQ(isSsd, c.isSsd) << c.what;
    }
}

TEST_F(DiskTest, InstallPathsAreCheckedForShapeAndSpace) {
    // C: has no facts and is measured; D: has 0 bytes free; E: has 1 byte, 1/1048576 MiB, which is
    // still above 0.
    useDrives("{" + drive('C', "") + ", " + drive('D', R"("freeBytes": 0)") + ", " +
              drive('E', R"("freeBytes": 1)") + "}");
    struct Case {
        const wchar_t* path;
        bool valid;
    };
    const Case cases[] = {
        {L"C:\\Program Files\\Tarvik", true},
        {L"c:/games//tarvik/", true},
        {L"C:\\\\\\Tarvik\\\\", true},
        {L"  C:\\Tarvik  ", true},
        {L"E:\\Tarvik", true},
        {L"C:\\", false},
        {L"C:", false},
        {L"", false},
        {L"C:\\a\\ \\b", false},
        {L"C:\\what?", false},
        {L"C:\\a<b", false},
        {L"C:\\a>b", false},
        {L"C:\\a|b", false},
        {L"C:\\a\"b", false},
        {L"C:\\a:b", false},
        {L"C:\\a*b", false},
        {L"D:\\Tarvik", false},
        {L"Q:\\Tarvik", false},
        {L"\\\\server\\share\\Tarvik", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidInstallPath(c.path), c.valid) << narrow(c.path);
    }
}

}  // namespace
}  // namespace helper::disk
