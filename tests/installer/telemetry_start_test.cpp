/*
 * Runs copies of the installer, named like campaign downloads, against a local development server
 * that plays all three back ends. It then checks what that server received. runCampaignCopy writes
 * a deployment file, copies the binary into drive C under the given name and runs it to
 * completion. The tests then read the recorded analytics events and collection batches. Campaign
 * data such as language and openid reach the reports only through the copy's file name.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <filesystem>

#include "tests/support/devserver_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

namespace {

using tarvik::test::builtProgram;
using tarvik::test::runProcess;

// A user's run of a campaign copy of the installer against the local maker server.
class CampaignStart : public ::testing::Test {
  protected:
    // Must run before any check: the server only records what this single run sent, so each test
    // reads exactly one event and one batch.
    void runCampaignCopy(const std::string& name) {
        const std::string https = server.httpsUrl("");
        const std::string deployment = folder.file("deployment.json");
        // Config, collection and analytics all point at the same HTTPS server, and ca_file lets
        // the installer accept that server's certificate.
        tarvik::test::writeHostFile(
            deployment, "{\"config_server\": \"" + https + "\", \"collection_server\": \"" + https +
                            "\", \"analytics_server\": \"" + https + "\", \"ca_file\": \"" +
                            server.caFile() + "\"}");
        const std::string copy = prefix.driveC(name);
        std::filesystem::copy_file(builtProgram("app/tarvik-installer"), copy);
        const auto result = runProcess(
            {copy}, {{"TARVIK_PREFIX", prefix.root()}, {"TARVIK_DEPLOYMENT", deployment}});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }

    tarvik::test::DevServer server;
    tarvik::test::TempPrefix prefix;
    tarvik::test::TempDir folder;
};

TEST_F(CampaignStart, ReportsTheRunToBothChannels) {
    // The name carries language "en" and openid "1234", and both reports must echo them.
    runCampaignCopy("tarvik9_en_1234_qv.exe");

    const auto events = server.analyticsEvents();
    ASSERT_EQ(events.size(), 1u);
    rapidjson::Document analytics;
    analytics.Parse(events[0].body.c_str());
    ASSERT_TRUE(analytics.IsObject()) << events[0].body;
    EXPECT_STREQ(analytics["events"][0]["name"].GetString(), "download_run");
    EXPECT_STREQ(analytics["events"][0]["params"]["event_label"].GetString(), "1234");

    const auto batches = server.collectionBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].verdict, "ok");
    rapidjson::Document batch;
    batch.Parse(batches[0].body.c_str());
    ASSERT_TRUE(batch.IsArray() && batch.Size() == 1) << batches[0].body;
    EXPECT_STREQ(batch[0]["eventKey"].GetString(), "run_downloader");
    const auto& properties = batch[0]["properties"];
    // Exactly six properties. device_id must equal dad_mac and the analytics client_id, so both
    // channels identify the same device.
    EXPECT_EQ(properties.MemberCount(), 6u);
    EXPECT_STREQ(properties["openid"].GetString(), "1234");
    EXPECT_STREQ(properties["language"].GetString(), "en");
    EXPECT_STREQ(properties["device_id"].GetString(), properties["dad_mac"].GetString());
    EXPECT_STREQ(analytics["client_id"].GetString(), properties["device_id"].GetString());
}

TEST_F(CampaignStart, AnInvalidOpenidFallsBackToTheDefaultCampaign) {
    // "12a4" is not a number, so the batch must carry the fallback openid "126" in place of the
    // name's value.
    runCampaignCopy("tarvik9_en_12a4_qv.exe");
    const auto batches = server.collectionBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_NE(batches[0].body.find("\"openid\": \"126\""), std::string::npos) << batches[0].body;
}

}  // namespace
