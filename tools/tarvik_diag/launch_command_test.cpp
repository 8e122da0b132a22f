/*
 * Runs the built tarvik-diag launch command through the shell inside a temporary prefix whose
 * system language is set. It parses the printed JSON and checks each field for two names: a
 * campaign-style name with a command line, and a plain name without one.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "model/test_system_language.h"
#include "tests/support/temp_prefix.h"

namespace {

using tarvik::test::TempPrefix;

// Runs the built tarvik-diag through the shell; the child inherits $TARVIK_PREFIX.
std::string runLaunch(const std::string& quotedArguments) {
    // Without TARVIK_BUILD_DIR the program is looked up relative to the working directory.
    const char* buildDir = std::getenv("TARVIK_BUILD_DIR");
    const std::string command =
        std::string(buildDir ? buildDir : ".") + "/tools/tarvik-diag launch " + quotedArguments;
    std::string out;
    // If the shell cannot be started, the output is empty; parsing then fails and the IsObject
    // assertion reports it.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const size_t got = fread(buffer, 1, sizeof(buffer), pipe)) {
            out.append(buffer, got);
        }
        // A nonzero status from the child fails the test but still returns what it printed.
        EXPECT_EQ(pclose(pipe), 0) << command;
    }
    return out;
}

// A missing or non-string member becomes "<missing>", so the comparison fails with a readable
// value instead of a crash.
std::string member(const rapidjson::Document& doc, const char* name) {
    return doc.HasMember(name) && doc[name].IsString() ? doc[name].GetString() : "<missing>";
}

TEST(LaunchCommandTest, ReportsWhatACopyOfTheInstallerWouldTake) {
    TempPrefix prefix;
    // The prefix lives for the whole test, so both runs see the same system language.
    tarvik::test::setSystemLanguage(prefix, 0x0407);

    rapidjson::Document campaign;
    // The single quotes are for the shell, so the program receives one argument that still carries
    // its double quotes. The expected values show the edition, language, openid, package and
    // source being taken from the name's parts, and the task fields from the command line.
    campaign.Parse(runLaunch("tarvik9_kr_2050_com.example.game_banner_qv.exe "
                             "'\"name=Demo Game|package=com.example.demo|"
                             "apkurl=http://127.0.0.1/demo.apk\"'")
                       .c_str());
    ASSERT_TRUE(campaign.IsObject());
    EXPECT_EQ(member(campaign, "edition"), "tarvik9");
    EXPECT_EQ(member(campaign, "configLanguage"), "kr");
    EXPECT_EQ(member(campaign, "channelName"), "Tarvik Installer_200");
    EXPECT_EQ(member(campaign, "openid"), "2050");
    EXPECT_EQ(member(campaign, "package"), "com.example.game");
    EXPECT_EQ(member(campaign, "from"), "banner");
    EXPECT_EQ(member(campaign, "languageCode"), "kr");
    EXPECT_EQ(member(campaign, "locale"), "ko_KR");
    EXPECT_EQ(member(campaign, "fontFace"), "Noto Sans");
    EXPECT_EQ(member(campaign, "fontFile"), "NotoSans-Regular.otf");
    ASSERT_TRUE(campaign["apkTasks"].IsArray());
    ASSERT_EQ(campaign["apkTasks"].Size(), 1u);
    const rapidjson::Value& task = campaign["apkTasks"][0];
    EXPECT_STREQ(task["url"].GetString(), "http://127.0.0.1/demo.apk");
    EXPECT_STREQ(task["package"].GetString(), "com.example.demo");
    EXPECT_STREQ(task["name"].GetString(), "Demo Game");

    rapidjson::Document systemLanguage;
    // languageCode and locale are expected to differ from configLanguage here, unlike in the first
    // run.
    systemLanguage.Parse(runLaunch("tarvik64_ens_5678_qv.exe").c_str());
    ASSERT_TRUE(systemLanguage.IsObject());
    EXPECT_EQ(member(systemLanguage, "edition"), "tarvik64");
    EXPECT_EQ(member(systemLanguage, "configLanguage"), "en");
    EXPECT_EQ(member(systemLanguage, "channelName"), "Downloader");
    EXPECT_EQ(member(systemLanguage, "openid"), "5678");
    EXPECT_EQ(member(systemLanguage, "languageCode"), "de");
    EXPECT_EQ(member(systemLanguage, "locale"), "de_DE");
    EXPECT_EQ(member(systemLanguage, "fontFace"), "Roboto");
    EXPECT_EQ(systemLanguage["apkTasks"].Size(), 0u);
}

}  // namespace
