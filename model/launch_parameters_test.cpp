/*
 * Tests the launch-parameter stages from end to end through readLaunchParameters, and also one
 * stage at a time through applyFileName, parseCommandLine and silentRequested. Every run writes
 * into the process-wide ConfigImp, so tests reset it before they read and check both sides: the
 * edition flags, language code and channel name in ConfigImp, and the openid, package, from,
 * language, locale and APK tasks in LaunchValues. The fixture installs a German system language in
 * a temporary prefix, so a file name that decides no interface language resolves to de/de_DE.
 * Further tests pin down which function each stage logs under, at which location and with which
 * message, and how ConfigImp's edition setters and home-page table behave.
 */
#include "model/launch_parameters.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/config_imp.h"
#include "model/test_system_language.h"
#include "platform/codepage.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_prefix.h"

namespace {

using launch::LaunchValues;
using tarvik::test::LogCapture;
using tarvik::test::setSystemLanguage;
using tarvik::test::TempPrefix;

// The system language the fixture installs; rows that give no usable language in the file name
// resolve their interface language and locale through it.
constexpr uint16_t kGermanWindows = 0x0407;

// Collapses the three edition flags into the name the cases expect. The checks run in order, so
// player4 wins over player64 and player64 wins over player9; when no flag is set, the result is
// the edition-3 name.
std::wstring edition(const ConfigImp& config) {
    if (config.player4) {
        return L"tarvik4";
    }
    if (config.player64) {
        return L"tarvik64";
    }
    return config.player9 ? L"tarvik9" : L"tarvik3";
}

class LaunchParametersTest : public ::testing::Test {
  protected:
    // ConfigImp is one shared instance, so it is reset before each test and again after it. The
    // system language lives in m_prefix, which exists for as long as the fixture does.
    void SetUp() override {
        ConfigImp::resetForTesting();
        setSystemLanguage(m_prefix, kGermanWindows);
    }
    void TearDown() override { ConfigImp::resetForTesting(); }

    // Passes the shared ConfigImp to every stage; the default null command line makes the
    // command-line stage a no-op.
    LaunchValues read(const std::wstring& modulePath, const wchar_t* commandLine = nullptr) {
        return launch::readLaunchParameters(modulePath, commandLine, ConfigImp::get());
    }

  private:
    TempPrefix m_prefix;
};

TEST_F(LaunchParametersTest, FileNamesDecideEditionLanguageAndCampaign) {
    struct Case {
        const wchar_t* path;
        const wchar_t* edition;
        const wchar_t* configLanguage;
        const wchar_t* channel;
        const wchar_t* openid;
        const wchar_t* package;
        const wchar_t* from;
        const wchar_t* languageCode;
        const wchar_t* locale;
    };
    // The channel expected whenever the openid does not fall in the campaign range tested below.
    const wchar_t* const kDefaultChannel = L"Downloader";
    // Each row gives the path, then the expected edition, ConfigImp language, channel, openid,
    // package, from, interface language and locale. Example: the kr name with openid 2050 and
    // package com.example.game has five pieces, so the package is taken; 2050 lies in the campaign
    // range, so the channel changes; kr gives ko_KR. Other rows show the following: 12a4 is not a
    // number, so the openid stays 126; setup.exe has too few pieces and changes nothing; a path
    // with no separator has no base name; an unknown language such as xx keeps its code but gets
    // en_US; f|r is three characters as named, so after the bar is removed it is fr.
    const Case cases[] = {
        {L"C:\\dl\\tarvik9_en_1234_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"1234", L"", L"",
         L"en", L"en_US"},
        // "ens": English regional tables, interface from the (German) system.
        {L"C:\\dl\\tarvik64_ens_5678_qv.exe", L"tarvik64", L"en", kDefaultChannel, L"5678", L"",
         L"", L"de", L"de_DE"},
        {L"C:\\dl\\tarvik9_kr_2050_com.example.game_qv.exe", L"tarvik9", L"kr",
         L"Tarvik Installer_200", L"2050", L"com.example.game", L"", L"kr", L"ko_KR"},
        {L"C:\\dl\\tarvik9_en_1234_com.example.game_banner_qv.exe", L"tarvik9", L"en",
         kDefaultChannel, L"1234", L"com.example.game", L"banner", L"en", L"en_US"},
        {L"C:\\dl\\tarvik9_en_12a4_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"126", L"", L"",
         L"en", L"en_US"},
        {L"C:\\dl\\setup.exe", L"tarvik9", L"en", kDefaultChannel, L"126", L"", L"", L"de",
         L"de_DE"},
        // Exactly four pieces: the fourth is not a package.
        {L"C:\\dl\\tarvik4_tw_1234_com.example.game.exe", L"tarvik4", L"tw", kDefaultChannel,
         L"1234", L"", L"", L"tw", L"zh_TW"},
        // No extension: the package's last dot cuts the name down to four pieces.
        {L"C:\\dl\\tarvik9_jp_1234_com.example.game_banner", L"tarvik9", L"jp", kDefaultChannel,
         L"1234", L"", L"", L"jp", L"ja_JP"},
        {L"C:\\dl\\TARVIK64_en_1234_qv.exe", L"tarvik64", L"en", kDefaultChannel, L"1234", L"", L"",
         L"en", L"en_US"},
        {L"C:\\dl\\tarvik9x_en_1234_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"1234", L"", L"",
         L"en", L"en_US"},
        {L"C:\\dl\\Tarvik3_en_1234_qv.exe", L"tarvik3", L"en", kDefaultChannel, L"1234", L"", L"",
         L"en", L"en_US"},
        {L"C:\\dl\\tarvik9_xx_1234_qv.exe", L"tarvik9", L"xx", kDefaultChannel, L"1234", L"", L"",
         L"xx", L"en_US"},
        // A language of more than three characters changes nothing.
        {L"C:\\dl\\tarvik9_engl_1234_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"1234", L"", L"",
         L"de", L"de_DE"},
        {L"C:\\dl\\tarvik9__1234_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"1234", L"", L"",
         L"de", L"de_DE"},
        {L"C:\\dl\\tarvik9_en_1234_qv_qv_x.exe", L"tarvik9", L"en", kDefaultChannel, L"1234", L"",
         L"", L"en", L"en_US"},
        {L"C:\\dl\\tarvik9_en__pkg_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"126", L"pkg", L"",
         L"en", L"en_US"},
        // Pieces lose their spaces, not their tabs.
        {L"C:\\dl\\ tarvik4 _ kr _ 2050 _ com.x _ qv.exe", L"tarvik4", L"kr",
         L"Tarvik Installer_200", L"2050", L"com.x", L"", L"kr", L"ko_KR"},
        {L"C:\\dl\\tarvik9_\tkr_1234_qv.exe", L"tarvik9", L"\tkr", kDefaultChannel, L"1234", L"",
         L"", L"\tkr", L"en_US"},
        {L"/home/user/tarvik9_fr_1234_qv.exe", L"tarvik9", L"fr", kDefaultChannel, L"1234", L"",
         L"", L"fr", L"fr_FR"},
        // Without any separator there is no base name at all.
        {L"tarvik4_fr_1234_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"126", L"", L"", L"de",
         L"de_DE"},
        // "|" and '"' would break out of the parameter texts these values are put into.
        {L"/dl/tarvik9_en_1234_com.x|pos=\"y_banner|a=b_qv.exe", L"tarvik9", L"en", kDefaultChannel,
         L"1234", L"com.xpos=y", L"bannera=b", L"en", L"en_US"},
        // An openid with such a character is no number, not a number without it.
        {L"/dl/tarvik9_en_12\"34_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"126", L"", L"",
         L"en", L"en_US"},
        // The length is that of the piece as named: removing the characters makes no language.
        {L"/dl/tarvik9_e\"n\"s_1234_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"1234", L"", L"",
         L"de", L"de_DE"},
        {L"/dl/tarvik9_|fr|_1234_qv.exe", L"tarvik9", L"en", kDefaultChannel, L"1234", L"", L"",
         L"de", L"de_DE"},
        {L"/dl/tarvik9_f|r_1234_qv.exe", L"tarvik9", L"fr", kDefaultChannel, L"1234", L"", L"",
         L"fr", L"fr_FR"},
    };
    // Each row resets ConfigImp because a type that matches no edition leaves the previous flag in
    // place, as the edition test below shows, so one row's values would otherwise leak into the
    // next.
    for (const Case& c : cases) {
        ConfigImp::resetForTesting();
        const LaunchValues values = read(c.path);
        const ConfigImp& config = ConfigImp::get();
        SCOPED_TRACE(testing::Message() << c.path);
        EXPECT_EQ(edition(config), c.edition);
        EXPECT_EQ(config.languageCode, c.configLanguage);
        EXPECT_EQ(config.channelName, c.channel);
        EXPECT_EQ(values.openid, c.openid);
        EXPECT_EQ(values.package, c.package);
        EXPECT_EQ(values.from, c.from);
        EXPECT_EQ(values.languageCode, c.languageCode);
        EXPECT_EQ(values.locale, c.locale);
        // No command line is passed, so no row can produce a task.
        EXPECT_TRUE(values.apkTasks.empty());
    }
}

TEST_F(LaunchParametersTest, CampaignChannelFollowsTheOpenidsLeadingNumber) {
    struct Case {
        const wchar_t* openid;
        bool campaignChannel;
    };
    // Only openids 2001 to 2999 select the campaign channel. 02050 reads as 2050; 20500 and a
    // twenty-digit value that overflows fall outside the range; 2x50 is no number, so the openid
    // stays the default and the default channel is kept.
    const Case cases[] = {{L"2000", false},
                          {L"2001", true},
                          {L"2999", true},
                          {L"3000", false},
                          {L"02050", true},
                          {L"20500", false},
                          {L"99999999999999999999", false},
                          {L"2x50", false}};
    for (const Case& c : cases) {
        ConfigImp::resetForTesting();
        // The channel is stored in the shared ConfigImp, which is why each case resets it first.
        read(std::wstring(L"C:\\tarvik9_en_") + c.openid + L"_qv.exe");
        EXPECT_EQ(ConfigImp::get().channelName,
                  c.campaignChannel ? L"Tarvik Installer_200" : L"Downloader")
            << c.openid;
    }
}

// applyFileName replaces the openid only while it still equals kDefaultOpenid, so an earlier value
// (777 here) survives a name that carries 1234.
TEST_F(LaunchParametersTest, OpenidIsOnlyTakenWhileStillTheDefault) {
    LaunchValues values;
    values.openid = L"777";
    launch::applyFileName(L"C:\\tarvik9_en_1234_qv.exe", ConfigImp::get(), values);
    EXPECT_EQ(values.openid, L"777");
}

// Each edition setter clears the other flags, so the last matching name decides; a type that
// matches no edition, here other, leaves the previous edition standing.
TEST_F(LaunchParametersTest, EditionFlagsSetByOneNameAreReplacedByTheNext) {
    LaunchValues values;
    launch::applyFileName(L"C:\\tarvik4_en_1_qv.exe", ConfigImp::get(), values);
    launch::applyFileName(L"C:\\tarvik9_en_1_qv.exe", ConfigImp::get(), values);
    EXPECT_EQ(edition(ConfigImp::get()), L"tarvik9");
    launch::applyFileName(L"C:\\tarvik64_en_1_qv.exe", ConfigImp::get(), values);
    launch::applyFileName(L"C:\\other_en_1_qv.exe", ConfigImp::get(), values);
    EXPECT_EQ(edition(ConfigImp::get()), L"tarvik64");
}

TEST_F(LaunchParametersTest, CommandLinesNameOneApplication) {
    struct Case {
        const wchar_t* commandLine;
        bool task;
        const wchar_t* name;
        const wchar_t* package;
        const wchar_t* url;
    };
    // These rows show that keys compare without case and without surrounding spaces, that values
    // are trimmed, that a repeated key keeps its last value (u2 over u1) and that quote characters
    // are removed from values. A task appears only in rows where apkurl has a value; name and
    // package alone, pieces without a key, and an empty line give none.
    const Case cases[] = {
        {L"\"name=Demo Game|package=com.example.demo|apkurl=http://127.0.0.1/demo.apk\"", true,
         L"Demo Game", L"com.example.demo", L"http://127.0.0.1/demo.apk"},
        {L"APKURL=http://127.0.0.1/Demo.APK", true, L"", L"", L"http://127.0.0.1/Demo.APK"},
        {L"  Name = A B |apkurl= u1 |apkurl=u2|Package=p", true, L"A B", L"p", L"u2"},
        // Only a leading quote: dropped; there is no trailing one to drop.
        {L"\"apkurl=http://h/a.apk", true, L"", L"", L"http://h/a.apk"},
        {L"apkurl=\"u\"", true, L"", L"", L"u"},
        {L"name=My \"Best\" Game|apkurl=http://h/a.apk", true, L"My Best Game", L"",
         L"http://h/a.apk"},
        {L"name=Demo|package=com.example.demo", false, L"", L"", L""},
        {L"=x|apkurl|hello", false, L"", L"", L""},
        {L"", false, L"", L"", L""},
    };
    for (const Case& c : cases) {
        // The file name carries its own package, so the command line's package can show up only
        // inside the task.
        const LaunchValues values = read(L"C:\\tarvik9_en_1234_com.file.pkg_qv.exe", c.commandLine);
        SCOPED_TRACE(testing::Message() << c.commandLine);
        // The command line's package never replaces the file name's.
        EXPECT_EQ(values.package, L"com.file.pkg");
        // ASSERT ends the test on a wrong count before apkTasks[0] would be read.
        ASSERT_EQ(values.apkTasks.size(), c.task ? 1u : 0u);
        if (c.task) {
            ApkTask expected;
            expected.url = c.url;
            expected.package = c.package;
            expected.name = c.name;
            EXPECT_EQ(values.apkTasks[0], expected);
        }
    }
}

TEST_F(LaunchParametersTest, OnlyCommandLinesLongerThanFiveCharactersAreUnquoted) {
    // Unquoted, the key would be empty and the piece ignored; quoted, '"' is the key.
    EXPECT_TRUE(launch::parseCommandLine(L"\"=bc\""));
    // Six characters: the outer quotes are stripped, leaving =bcd, whose empty key is ignored, so
    // no pair remains.
    EXPECT_FALSE(launch::parseCommandLine(L"\"=bcd\""));
    // A text with no = sign holds no pair.
    EXPECT_FALSE(launch::parseCommandLine(L"nothing"));
}

TEST_F(LaunchParametersTest, OnlySilentEqualToOneAsksForAnUnattendedInstall) {
    // silent=1 counts anywhere in the pair list, quoted or not. Any other value, or the bare key
    // with no value, asks for nothing, and so does a null or empty command line.
    const std::pair<const wchar_t*, bool> cases[] = {
        {L"silent=1", true},
        {L"name=a|silent=1|apkurl=u", true},
        {L"\"silent=1|name=a\"", true},
        {L"silent=0", false},
        {L"silent=yes", false},
        {L"silent", false},
        {L"Silent=1", true},  // keys compare as the other keys do
        {L"", false},
        {nullptr, false},
    };
    for (const auto& [commandLine, silent] : cases) {
        // A null pointer cannot be converted for the failure message, so it prints as the word
        // null; every other command line is converted to UTF-8 first.
        EXPECT_EQ(launch::silentRequested(commandLine), silent)
            << (commandLine ? platform::encodeUtf8(commandLine) : "null");
    }
}

TEST_F(LaunchParametersTest, LogsEachStageUnderInit) {
    LogCapture log;
    read(L"C:\\dl\\tarvik64_kr_2050_com.x_banner_qv.exe",
         L"\"name=Demo|package=com.y|apkurl=http://h/a.apk\"");
    // Every stage logs as DownloaderModel::init with the location its part of the model's start-up
    // records, so the test pins both function and location for each record. The edition setter is
    // the exception and logs under its own name.
    std::vector<std::pair<std::string, int>> where;
    std::vector<std::wstring> messages;
    for (const auto& line : log.lines()) {
        where.emplace_back(line.function, line.line);
        messages.push_back(line.message);
    }
    const std::string init = "DownloaderModel::init";
    EXPECT_EQ(where, (std::vector<std::pair<std::string, int>>{{init, 113},
                                                               {init, 134},
                                                               {init, 135},
                                                               {"ConfigImp::setPlayer64", 617},
                                                               {init, 203},
                                                               {init, 217},
                                                               {init, 256}}));
    // Messages are compared exactly, including the trailing space after the openid and the missing
    // space after the colons, so any change to their wording or spacing fails this test.
    EXPECT_EQ(messages, (std::vector<std::wstring>{
                            L"DownloaderModel exe filename= tarvik64_kr_2050_com.x_banner_qv",
                            L"type: tarvik64, language:kr, openID:2050 ",
                            L"other: package com.x from banner",
                            L"player is 64",
                            L"openid is 2050, package is com.x",
                            L"ad id : Tarvik Installer_200",
                            L"cmdline is Demo, com.y, http://h/a.apk",
                        }));
}

// setup.exe has fewer than four pieces and the command line holds no pair, so only three records
// appear: the file name, the openid and the channel. The piece, package, edition and command-line
// records are absent.
TEST_F(LaunchParametersTest, ShortNamesAndEmptyCommandLinesLogOnlyWhatTheyRead) {
    LogCapture log;
    read(L"C:\\setup.exe", L"no pairs here");
    std::vector<int> lines;
    for (const auto& line : log.lines()) {
        lines.push_back(line.line);
    }
    EXPECT_EQ(lines, (std::vector<int>{113, 203, 217}));
}

// Not a fixture test, so it resets ConfigImp itself before logging starts.
TEST(ConfigImpTest, EditionSettersLogAndClearTheOtherFlags) {
    ConfigImp::resetForTesting();
    LogCapture log;
    ConfigImp& config = ConfigImp::get();
    config.setPlayer64();
    EXPECT_TRUE(config.player64 && !config.player4 && !config.player9);
    config.setPlayer4();
    EXPECT_TRUE(config.player4 && !config.player64 && !config.player9);
    EXPECT_EQ(log.messages("ConfigImp::setPlayer64"), std::vector<std::wstring>{L"player is 64"});
    EXPECT_EQ(log.messages("ConfigImp::setPlayer4"), std::vector<std::wstring>{L"player is 4"});
    // Reset restores player9 alone, the language en and the default channel; the checks below hold
    // on the same reference, so the reset changes the instance and does not replace it.
    ConfigImp::resetForTesting();
    EXPECT_TRUE(config.player9 && !config.player4 && !config.player64);
    EXPECT_EQ(config.languageCode, L"en");
    EXPECT_EQ(config.channelName, L"Downloader");
}

// Fourteen codes must yield a page that differs from the English one; every other code, including
// an empty one, falls back to it. The lambda writes languageCode straight into the shared
// instance, hence the reset at the end.
TEST(ConfigImpTest, HomePageHasRegionalEntriesAndAnEnglishDefault) {
    ConfigImp& config = ConfigImp::get();
    auto pageFor = [&config](const wchar_t* code) {
        config.languageCode = code;
        return config.homePageUrl();
    };
    const std::wstring english = pageFor(L"en");
    EXPECT_FALSE(english.empty());
    for (const wchar_t* code : {L"tw", L"kr", L"vn", L"th", L"ru", L"pt", L"id", L"es", L"fr",
                                L"jp", L"ar", L"fa", L"de", L"cn"}) {
        EXPECT_NE(pageFor(code), english) << code;
    }
    for (const wchar_t* code : {L"it", L"tr", L"my", L"in", L"xx", L""}) {
        EXPECT_EQ(pageFor(code), english) << code;
    }
    ConfigImp::resetForTesting();
}

}  // namespace
