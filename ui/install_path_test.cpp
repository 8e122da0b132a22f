/*
 * Tests the install-folder helpers against a temporary prefix whose JSON file describes four fake
 * drives, reloaded before each test so the disk helpers see them. Each test walks a table of cases
 * under SCOPED_TRACE, so a failure names its case. The configuration is reset around every test
 * and, in the first test, before each case.
 */
#include "ui/install_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/codepage.h"
#include "platform/prefix.h"
#include "tests/support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;

// One GiB in bytes, 2^30; the drives' free space is given in bytes.
constexpr int64_t kGiB = 1073741824;

// A prefix with C: an SSD with room, D: a roomy hard disk, E: a hard disk with 1 GiB free and
// F: an SSD with 1 GiB free.
class InstallPathTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ConfigImp::resetForTesting();
        std::string drives;
        const auto add = [&](char letter, int64_t free, bool ssd) {
            // Adding 32 gives the lower-case ASCII letter, so C gets the folder "drive_c".
            const std::string folder = std::string("drive_") + static_cast<char>(letter + 32);
            fs::create_directories(prefix_.root() + "/" + folder);
            // Builds one JSON member per drive, with a comma before every member but the first.
            drives += std::string(drives.empty() ? "" : ", ") + "\"" + letter +
                      "\": {\"path\": \"" + folder +
                      "\", \"type\": \"fixed\", \"fileSystem\": \"NTFS\", \"freeBytes\": " +
                      std::to_string(free) + ", \"solidState\": " + (ssd ? "true" : "false") + "}";
        };
        add('C', 100 * kGiB, true);
        add('D', 500 * kGiB, false);
        add('E', kGiB, false);
        add('F', kGiB, true);
        tarvik::test::writeHostFile(prefix_.root() + "/prefix.json",
                                    "{\"drives\": {" + drives + "}}");
        platform::reloadPrefix();
    }
    void TearDown() override { ConfigImp::resetForTesting(); }

    tarvik::test::TempPrefix prefix_;
};

TEST_F(InstallPathTest, ChosenFoldersGetTheEditionsFolder) {
    struct Case {
        const wchar_t* chosen;
        const wchar_t* language;
        int edition;  // 9, 4, 64 or 3
        const wchar_t* stored;
    };
    const Case cases[] = {
        {L"D:\\", L"en", 9, L"D:\\Tarvik\\Tarvik9\\"},
        {L"D:", L"en", 9, L"D:\\Tarvik\\Tarvik9\\"},
        {L"D:\\", L"cn", 9, L"D:\\Brisca\\Tarvik9\\"},
        {L"D:\\Games\\Brisca\\", L"en", 9, L"D:\\Games\\Brisca\\Tarvik9\\"},
        {L"D:\\Games\\BRISCA", L"en", 4, L"D:\\Games\\BRISCA\\4.0\\"},
        {L"D:\\Games\\Brisca", L"cn", 4, L"D:\\Games\\Brisca\\Tarvik4.0\\"},
        {L"D:\\Games\\Tarvik9", L"en", 9, L"D:\\Games\\Tarvik9\\"},
        {L"D:\\Games\\emuhost", L"en", 9, L"D:\\Games\\emuhost\\"},
        // "Tarvik" is looked for case as typed.
        {L"D:\\games\\tarvik", L"en", 64, L"D:\\games\\tarvik\\Tarvik\\Tarvik64\\"},
        {L"D:\\Games", L"en", 3, L"D:\\Games\\Tarvik\\Tarvik3.0\\"},
        {L"D:\\Brisca\\Old", L"en", 9, L"D:\\Brisca\\Old\\Tarvik\\Tarvik9\\"},
        // Valid folders are tidied; invalid ones are stored as they came.
        {L"D:\\\\Games\\\\\\Tarvik9", L"en", 9, L"D:\\Games\\Tarvik9\\"},
        {L"Q:\\Games", L"en", 9, L"Q:\\Games\\Tarvik\\Tarvik9\\"},
        {L"D:\\a|b\\\\Tarvik", L"en", 9, L"D:\\a|b\\\\Tarvik\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::encodeUtf8(c.chosen));
        // Resets per case so an edition set by an earlier case does not carry over; edition 9 sets
        // nothing, so the reset configuration must already select it.
        ConfigImp::resetForTesting();
        ConfigImp& config = ConfigImp::get();
        config.languageCode = c.language;
        if (c.edition == 4) {
            config.setPlayer4();
        } else if (c.edition == 64) {
            config.setPlayer64();
        } else if (c.edition == 3) {
            // Edition 3 is what both edition helpers fall back to when no edition flag is set.
            config.player9 = false;
        }
        EXPECT_EQ(ui::normalizeInstallPath(c.chosen, config), c.stored);
    }
}

TEST_F(InstallPathTest, SlashesBecomeBackSlashesWithOneForALeadingRun) {
    EXPECT_EQ(ui::backslashPath(L"D:/Games/Tarvik"), L"D:\\Games\\Tarvik");
    EXPECT_EQ(ui::backslashPath(L"///srv/x"), L"\\srv\\x");
    EXPECT_EQ(ui::backslashPath(L"D:\\Games"), L"D:\\Games");
    EXPECT_EQ(ui::backslashPath(L""), L"");
}

TEST_F(InstallPathTest, QuestionsProposeTheRecommendedDrive) {
    // The fourth member is the recommended folder and the fifth whether its drive is an SSD; the
    // first is the folder before the change, passed as previousPath.
    InstallLocation ssdBest{L"D:\\Old\\", false, true, L"C:\\Tarvik\\Tarvik9\\", true};
    InstallLocation hddBest{L"D:\\Old\\", false, true, L"D:\\Tarvik\\Tarvik9\\", false};
    // F: is an SSD with 1 GiB free, so this recommendation itself would fail the space check.
    InstallLocation smallBest{L"D:\\Old\\", false, true, L"F:\\Tarvik\\Tarvik9\\", true};
    // No recommendation, so a space question falls back to "C:\Old\".
    InstallLocation earlier{L"C:\\Old\\", false, false, L"", false};
    struct Case {
        const char* name;
        bool userChosen;
        const wchar_t* path;
        const InstallLocation& location;
        ui::PathQuestion question;
        const wchar_t* target;
    };
    // E: and F: have 1024 MiB free, below the 17408 MiB needed; D: with 500 GiB passes, and Q:,
    // absent from the prefix, also gets the space question.
    const Case cases[] = {
        {"recommended drive, even with little space", true, L"F:\\Games", smallBest,
         ui::PathQuestion::None, L""},
        {"hard disk chosen over an SSD", true, L"D:\\Games", ssdBest, ui::PathQuestion::Ssd,
         L"C:\\Tarvik\\Tarvik9\\"},
        {"declined SSD question checks space", false, L"D:\\Games", ssdBest, ui::PathQuestion::None,
         L""},
        {"declined, little space", false, L"E:\\Games", ssdBest, ui::PathQuestion::Space,
         L"C:\\Tarvik\\Tarvik9\\"},
        {"another SSD with little space", true, L"F:\\Games", ssdBest, ui::PathQuestion::Space,
         L"C:\\Tarvik\\Tarvik9\\"},
        {"hard disk recommended", true, L"E:\\Games", hddBest, ui::PathQuestion::Space,
         L"D:\\Tarvik\\Tarvik9\\"},
        {"no recommendation: back to the earlier folder", true, L"E:\\Games", earlier,
         ui::PathQuestion::Space, L"C:\\Old\\"},
        {"unknown drive counts as full", true, L"Q:\\Games", hddBest, ui::PathQuestion::Space,
         L"D:\\Tarvik\\Tarvik9\\"},
        {"roomy drive", true, L"D:\\Games", earlier, ui::PathQuestion::None, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // previousPath is the case's own install folder, which shows as the target only when there
        // is no recommendation.
        const ui::PathAdvice advice =
            ui::adviseInstallPath(c.userChosen, c.path, c.location.installPath, c.location);
        EXPECT_EQ(advice.question, c.question);
        EXPECT_EQ(advice.target, c.target);
    }
}

TEST_F(InstallPathTest, BoxTextsAreFilledInAndCut) {
    EXPECT_EQ(ui::formatBoxText(L"HDD (Disk %s) or SSD (Disk %s)?", L"D", L"C"),
              L"HDD (Disk D) or SSD (Disk C)?");
    // The second argument defaults to empty and is not needed by a single placeholder.
    EXPECT_EQ(ui::formatBoxText(L"Use Disk %s?", L"C"), L"Use Disk C?");
    // A translation with a broken placeholder shows as it is.
    EXPECT_EQ(ui::formatBoxText(L"Disk %d", L"C"), L"Disk %d");
    // 300 characters plus "C" make 301, cut to 255.
    EXPECT_EQ(ui::formatBoxText(std::wstring(300, L'x') + L"%s", L"C").size(), 255u);
}

}  // namespace
