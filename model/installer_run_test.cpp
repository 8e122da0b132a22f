/*
 * Tests the install job's campaign settings and the nine player's parameters. runJob gives the
 * model an install folder without installers, starts the job and pumps the main loop until the
 * finish callback arrives. Each case then reads back every key of data.ini's setting section and
 * checks whether the Run value set beforehand is still there. Each case gets its own TempPrefix.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/downloader_model.h"
#include "platform/main_loop.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "tests/support/temp_prefix.h"
#include "utility/log.h"

namespace {

using tarvik::test::TempPrefix;

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Creates the key if needed and writes the value that campaigns with ads off or the clean model
// are expected to remove.
void setRunValue() {
    platform::RegKeyHandle key;
    ASSERT_EQ(platform::regCreateKey(platform::kHkeyCurrentUser, std::wstring_view(kRunKey),
                                     platform::kKeyAllAccess, key.receive()),
              0u);
    platform::regSetString(key.get(), L"VERuda", L"C:\\ad.exe");
}

// True only when the query on the VERuda value returns 0.
bool runValueExists() {
    platform::RegKeyHandle key;
    platform::regOpenKey(platform::kHkeyCurrentUser, std::wstring_view(kRunKey), platform::kKeyRead,
                         key.receive());
    return platform::regQueryValue(key.get(), std::wstring_view(L"VERuda"), nullptr, nullptr,
                                   nullptr) == 0;
}

// The install job over a folder without installers: both fail to start and the campaign is
// still applied.
bool runJob(const CampaignSettings& campaign) {
    auto model = std::make_shared<DownloaderModel>();
    model->location.installPath = L"C:\\Emu\\";
    // compatible9 skips the nine installer, so only inst_X.exe is tried; it fails to start, and
    // the job finishes with false.
    model->location.compatible9 = true;
    model->campaign = campaign;
    std::optional<bool> started;
    model->onInstallFinished = [&started](bool value) { started = value; };
    model->runInstallJob();
    // The callback arrives through the main loop, so the loop is pumped until started is set.
    while (!started) {
        platform::pumpMainLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    model->stop();
    return *started;
}

TEST(InstallerRunTest, CampaignSettingsAreWrittenOnlyUnderTheirConditions) {
    utility::utilityInit();
    struct Case {
        const char* name;
        void (*set)(CampaignSettings&);
        std::vector<std::wstring> keys;
        bool runValueKept;
    };
    // Each case lists the keys expected in data.ini, in the order they are read back, and whether
    // the Run value survives; a default campaign writes nothing.
    const Case cases[] = {
        {"defaults", [](CampaignSettings&) {}, {}, true},
        {"no ads", [](CampaignSettings& c) { c.adShow = false; }, {L"adshow=0"}, false},
        {"clean with ads",
         [](CampaignSettings& c) { c.cleanModel = true; },
         {L"cleanmodel=1"},
         false},
        {"root", [](CampaignSettings& c) { c.useRoot = 1; }, {}, true},
        {"no root", [](CampaignSettings& c) { c.useRoot = 0; }, {L"useroot=0"}, true},
        {"texts",
         [](CampaignSettings& c) {
             c.runAppStore = false;
             c.title = L"Spiele \u00b7 \u30b2\u30fc\u30e0";
             c.heapSize = L"512";
             // The line break is expected to vanish from the written value, so it cannot add an
             // adshow key of its own.
             c.qqLink = L"q\r\nadshow=1";
             c.runApp = L"com.game";
         },
         {L"runappstore=0", L"title=Spiele \u00b7 \u30b2\u30fc\u30e0", L"heapsize=512",
          L"qqlink=qadshow=1", L"runapp=com.game"},
         true},
    };
    for (const Case& c : cases) {
        TempPrefix prefix;
        setRunValue();
        CampaignSettings campaign;
        c.set(campaign);
        EXPECT_FALSE(runJob(campaign)) << c.name;
        // The doubled backslash comes from joining "C:\Emu\" with "\data\".
        const std::wstring ini = L"C:\\Emu\\\\data\\data.ini";
        std::vector<std::wstring> keys;
        for (const std::wstring& key : platform::getPrivateProfileKeyNames(L"setting", ini)) {
            keys.push_back(key + L"=" +
                           platform::getPrivateProfileString(L"setting", key, L"", ini));
        }
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(runValueExists(), c.runValueKept) << c.name;
    }
}

// The path goes to the parent of the install folder; for "D:\Games" that parent is the drive root.
TEST(InstallerRunTest, TheTarvik9InstallerIsToldTheFolderBesideTarvikX) {
    EXPECT_EQ(DownloaderModel::ninePlayerParameters(L"1234", L"en", L"D:\\Tarvik\\TarvikX\\"),
              L"-silence -downloader -openid=123400 -language=en -path=\"D:\\Tarvik\\Tarvik9\\\"");
    EXPECT_EQ(DownloaderModel::ninePlayerParameters(L"", L"", L"D:\\Games"),
              L"-silence -downloader -openid= -path=\"D:\\Tarvik9\\\"");
}

}  // namespace
