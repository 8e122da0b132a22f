/*
 * Checks how remote JSON becomes package addresses, digests, campaign settings and download tasks,
 * and how safe_text cuts values down for file names, parameters and settings files. Most tests are
 * tables run against fresh output objects, so no case can leak into the next, and each failure
 * names its input. Two tests start from filled objects instead, to show which earlier values a
 * document leaves in place.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/campaign_settings.h"
#include "model/package_urls.h"
#include "model/safe_text.h"

namespace {

TEST(RemoteConfigTest, TakesPackageAddressesByTheirRules) {
    struct Case {
        const char* json;
        PackageUrls urls;
    };
    // The aggregate lists the main primary and spare, then the x primary and spare, then the two
    // digests. The first case shows "dad9x" winning over "dad9" and "ver" being ignored; "{}"
    // leaves everything empty, because empty spares copy empty primaries.
    const Case cases[] = {
        {R"({"tarvikx": {"url": "x1", "url_spare": "x2", "ver": 3}, "dad9x": {"url": "n1",
            "url_spare": "n2"}, "dad9": {"url": "old"}})",
         {L"n1", L"n2", L"x1", L"x2", {}, {}}},
        // Only "dad9", and no spare members: spares repeat the primaries.
        {R"({"tarvikx": {"url": "x1"}, "dad9": {"url": "n1"}})",
         {L"n1", L"n1", L"x1", L"x1", {}, {}}},
        // "dad9x" that is not an object gives way to "dad9".
        {R"({"dad9x": "n0", "dad9": {"url": "n1", "url_spare": "n2"}})",
         {L"n1", L"n2", L"", L"", {}, {}}},
        // Members of other types count as absent.
        {R"({"tarvikx": ["x1"], "dad9x": {"url": 5, "url_spare": "n2"}})",
         {L"", L"n2", L"", L"", {}, {}}},
        {R"({"tarvikx": {"url": "http://h/\u00e9\u4e2d"}})",
         {L"", L"", L"http://h/\u00e9\u4e2d", L"http://h/\u00e9\u4e2d", {}, {}}},
        {"{}", {}},
    };
    for (const Case& c : cases) {
        // A fresh PackageUrls for each case, since applyRemoteConfig keeps the values of members a
        // document lacks.
        PackageUrls urls;
        EXPECT_TRUE(applyRemoteConfig(c.json, urls)) << c.json;
        EXPECT_EQ(urls, c.urls) << c.json;
    }
}

TEST(RemoteConfigTest, KeepsEarlierValuesOfMembersItLacks) {
    PackageUrls urls{L"n1", L"", L"x1", L"x2", {}, {}};
    ASSERT_TRUE(applyRemoteConfig(R"({"tarvikx": {"url": "x3"}})", urls));
    // The main spare ends as n1 though the document has no main object, because the spare fallback
    // runs after every document; x2 stays because it was not empty, and x3 replaces only the x
    // primary.
    EXPECT_EQ(urls, (PackageUrls{L"n1", L"n1", L"x3", L"x2", {}, {}}));
}

TEST(RemoteConfigTest, TakesWellFormedDigestsFromTheObjectItTakesAddressesFrom) {
    const std::string md5(32, 'a');
    const std::string sha(64, 'b');
    struct Case {
        std::string member;  // the digest members of "dad9x"
        PackageDigest digest;
    };
    // Upper-case hex is accepted and stored in lower case. A 33-character md5 and a 64-character
    // sha256 holding a 'g' both count as absent, as do a number and an array.
    const Case cases[] = {
        {R"("md5": ")" + md5 + R"(", "sha256": ")" + sha + '"', {md5, sha}},
        {R"("md5": ")" + std::string(32, 'A') + '"', {md5, ""}},
        {R"("sha256": ")" + sha + '"', {"", sha}},
        // Wrong length, not hexadecimal, not a string: absent.
        {R"("md5": ")" + md5 + R"(0", "sha256": ")" + std::string(63, 'b') + "g\"", {}},
        {R"("md5": 5, "sha256": [")" + sha + "\"]", {}},
    };
    for (const Case& c : cases) {
        PackageUrls urls;
        // Both fields start stale, so each case shows the whole digest replaced by what "dad9x"
        // holds, even by an empty one.
        urls.packageDigest = {"stale", "stale"};
        // With no "tarvikx" in the document, the x digest is never assigned and must come through
        // unchanged.
        urls.xPackageDigest = {"kept", ""};
        const std::string json = R"({"dad9x": {"url": "n1", )" + c.member + "}}";
        ASSERT_TRUE(applyRemoteConfig(json, urls)) << json;
        EXPECT_EQ(urls.packageDigest, c.digest) << json;
        EXPECT_EQ(urls.xPackageDigest, (PackageDigest{"kept", ""})) << json;
    }
}

TEST(RemoteConfigTest, RefusesWhatIsNotAnObjectDocument) {
    // Deep nesting, invalid UTF-8 and a NUL followed by more text are each expected to be refused,
    // along with an array, HTML, an empty text, a bare string and an unclosed object.
    const std::string deep(200000, '[');
    const std::string notUtf8 = "{\"tarvikx\": {\"url\": \"\xff\xfe\"}}";
    // The length 10 keeps the NUL and the brace after it; the C-string constructor would stop at
    // the NUL.
    const std::string withZero("{\"a\": 1}\0{", 10);
    for (const std::string& text :
         {std::string("[{\"tarvikx\": {\"url\": \"x\"}}]"), std::string("<html>502</html>"),
          std::string(""), std::string("\"text\""), std::string("{\"a\": 1"), deep, notUtf8,
          withZero}) {
        // A primary with an empty spare: if a refused document still ran the spare fallback, the
        // spare would become "keep" and the next check would fail.
        PackageUrls urls{L"keep", L"", L"", L"", {}, {}};
        EXPECT_FALSE(applyRemoteConfig(text, urls)) << text.substr(0, 40);
        EXPECT_EQ(urls, (PackageUrls{L"keep", L"", L"", L"", {}, {}}));
        EXPECT_FALSE(isJsonObject(text));
    }
}

TEST(PackageDescriptionTest, SettingsTakeOnlyMembersOfTheirType) {
    struct Case {
        const char* json;
        CampaignSettings settings;
    };
    CampaignSettings full;
    full.launchImageLandscapeUrl = L"h";
    full.launchImagePortraitUrl = L"v";
    full.title = L"T\u00eftle";
    full.adShow = false;
    full.runApp = L"com.game";
    full.runAppStore = false;
    full.qqLink = L"q";
    full.shortcutName = L"Game";
    full.shortcutIconUrl = L"i";
    full.cleanModel = true;
    full.heapSize = L"512";
    full.useRoot = 0;
    CampaignSettings rooted;
    rooted.useRoot = 1;
    // "ad": 1 together with "cleanmodel": 1 yields settings that differ from the defaults only in
    // cleanModel, so ad 1 matches the default adShow.
    CampaignSettings cleanWithAds;
    cleanWithAds.cleanModel = true;
    // The portrait key is "launch_V" with a capital V. The wrong-type case gives ad a string,
    // cleanmodel a boolean, root an integer and runappstore a double, which are types the other
    // cases show are not taken.
    const Case cases[] = {
        {R"({"launch_h": "h", "launch_V": "v", "title": "T\u00eftle", "ad": 0,
            "runapp": "com.game", "runappstore": 0, "qqlink": "q", "shortcutname": "Game",
            "shortcuturl": "i", "cleanmodel": 1, "heapsize": "512", "root": false})",
         full},
        {R"({"root": true})", rooted},
        {R"({"ad": 1, "cleanmodel": 1})", cleanWithAds},
        // Wrong types leave the defaults.
        {R"({"ad": "0", "cleanmodel": true, "root": 0, "title": 5, "runappstore": 0.0,
            "shortcutname": ["x"], "heapsize": null})",
         {}},
        {"not json", {}},
        {R"(["ad", 0])", {}},
    };
    for (const Case& c : cases) {
        CampaignSettings settings;
        std::vector<ApkTask> tasks;
        applyPackageDescription(c.json, settings, tasks);
        EXPECT_EQ(settings, c.settings) << c.json;
        // A document without a "result" array adds no task, and neither does one that does not
        // parse.
        EXPECT_TRUE(tasks.empty());
    }
}

TEST(PackageDescriptionTest, ResultElementsBecomeTasksInOrder) {
    ApkTask fromCommandLine;
    fromCommandLine.url = L"cmd-url";
    // A task from the command line is already in the list; tasks from the document go after it and
    // do not replace it.
    std::vector<ApkTask> tasks{fromCommandLine};
    CampaignSettings settings;
    applyPackageDescription(R"({"result": [
        {"app_download_url": "u1", "app_package_name": "p1", "gamename": "G1",
         "game_slt_url": "s1", "resolution": "1280x720", "gameid": "7", "app_icon": "i1",
         "app_obb": "o1", "from_appstore": "1", "xapk": "1"},
        {"gameid": "8"},
        {"gamename": "only a name"},
        "not an object", 5, null,
        {"app_package_name": 12, "app_download_url": "u3", "xapk": 1},
        {"app_package_name": "com.x\"|y", "gamename": "a \"quoted\" | name"}
    ]})",
                            settings, tasks);
    // The eight elements give four tasks. Strings, numbers and null are skipped, and so is the
    // object holding only gamename, while the object holding only gameid is kept.
    ASSERT_EQ(tasks.size(), 5u);
    EXPECT_EQ(tasks[0].url, L"cmd-url");
    // from_appstore and xapk arrive as the string "1" and become the two true flags; in the u3
    // element xapk is the integer 1 and is ignored, like the integer package name.
    EXPECT_EQ(tasks[1],
              (ApkTask{L"u1", L"p1", L"G1", L"s1", L"1280x720", L"7", L"i1", L"o1", true, true}));
    ApkTask onlyId;
    onlyId.gameId = L"8";
    EXPECT_EQ(tasks[2], onlyId);
    // Members of other types count as empty.
    ApkTask onlyUrl;
    onlyUrl.url = L"u3";
    EXPECT_EQ(tasks[3], onlyUrl);
    // Task values go into command lines: nothing in them can end an argument or a pair.
    EXPECT_EQ(tasks[4].package, L"com.xy");
    // The quotes and the bar are removed, not replaced, so two blanks are left between "quoted"
    // and "name".
    EXPECT_EQ(tasks[4].name, L"a quoted  name");
}

TEST(SafeTextTest, FileNamesCannotLeaveTheirFolder) {
    struct Case {
        const wchar_t* name;
        const wchar_t* safe;
    };
    // Separators are dropped but leading dots stay, so "..\\..\\Windows\\evil" becomes one plain
    // name. ".." trims to nothing and gets the fallback, and "Lpt9 .x" has the stem "lpt9" once
    // its blanks are trimmed and case is ignored.
    const Case cases[] = {
        {L"Game Center", L"Game Center"},
        {L"\u6e38\u620f", L"\u6e38\u620f"},
        {L"..", L"fallback"},
        {L"..\\..\\Windows\\evil", L"....Windowsevil"},
        {L"../../x", L"....x"},
        {L"C:\\x", L"Cx"},
        {L"a|b\"c<d>e?f*g:h", L"abcdefgh"},
        {L"name. . ", L"name"},
        {L" lead", L"lead"},
        {L"CON", L"fallback"},
        {L"com1.txt", L"fallback"},
        {L"Lpt9 .x", L"fallback"},
        {L"console", L"console"},
        {L"tab\there\nline", L"tabhereline"},
        {L"", L"fallback"},
        {L"\\/:", L"fallback"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(safe_text::fileName(c.name, L"fallback"), c.safe) << c.name;
    }
    // 500 characters are cut to 120 before trimming; with no trailing dot or blank, exactly 120
    // are left.
    EXPECT_EQ(safe_text::fileName(std::wstring(500, L'a'), L"f").size(), 120u);
    EXPECT_EQ(safe_text::parameterValue(L"a|b=\"c\""), L"ab=c");
    // The length 9 also takes the literal's terminating NUL, so two NULs are in the string, and
    // both go along with CR and LF.
    EXPECT_EQ(safe_text::settingValue(std::wstring(L"a\r\n[x]\0b", 9)), L"a[x]b");
}

}  // namespace
