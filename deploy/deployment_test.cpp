/*
 * Exercises deployment loading end to end through temporary files: a full local document, the
 * compiled tables, rejection of bad documents, unreadable or endless inputs, and the
 * environment-driven current(). Rejections are checked by comparing the whole Deployment with
 * compiledDeployment(), which the defaulted operator== allows, and by the single log line
 * loadDeployment writes for each load.
 */
#include "deploy/deployment.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/log_capture.h"
#include "tests/support/temp_prefix.h"

namespace deploy {
namespace {

using tarvik::test::LogCapture;
using tarvik::test::TempDir;
using tarvik::test::writeHostFile;

// The trailing slash on config_server, the http scheme and other port on description_server_cn,
// the relative ca_file and the partial analytics and home_pages tables each exercise one rule of
// applyDeployment.
constexpr const char* kLocalDeployment = R"({
  "config_server": "https://127.0.0.1:8443/",
  "description_server": "https://127.0.0.1:8443",
  "description_server_cn": "http://localhost:8080/cn",
  "package_server": "https://127.0.0.1:8443",
  "collection_server": "https://127.0.0.1:8443",
  "analytics_server": "https://127.0.0.1:8443",
  "licence_site": "https://127.0.0.1:8443/site",
  "ca_file": "certs/ca.pem",
  "analytics": {"default": {"measurement_id": "G-LOCAL00001", "api_secret": "abc_DEF-123"}},
  "home_pages": {"default": "https://127.0.0.1:8443/home/en", "de": "https://127.0.0.1:8443/home/de"}
})";

TEST(DeploymentTest, FileReplacesTheCompiledTables) {
    TempDir dir;
    writeHostFile(dir.file("deploy.json"), kLocalDeployment);

    const Deployment tables = loadDeployment(dir.file("deploy.json"));

    // The trailing slash has been stripped.
    EXPECT_EQ(tables.configServer, L"https://127.0.0.1:8443");
    EXPECT_EQ(tables.descriptionServerCn, L"http://localhost:8080/cn");
    EXPECT_EQ(tables.licenceSite, L"https://127.0.0.1:8443/site");
    // The relative ca_file resolves against the document's own folder.
    EXPECT_EQ(tables.caFile, dir.file("certs/ca.pem"));
    EXPECT_EQ(tables.analyticsFor("en").measurementId, L"G-LOCAL00001");
    EXPECT_EQ(tables.analyticsFor("en").apiSecret, L"abc_DEF-123");
    // Entries the file leaves out keep their compiled values.
    EXPECT_EQ(tables.analyticsFor("cn"), compiledDeployment().analyticsFor("cn"));
    EXPECT_EQ(tables.homePageFor("de"), L"https://127.0.0.1:8443/home/de");
    // A code with no entry, in the file or compiled, gets the file's "default" page.
    EXPECT_EQ(tables.homePageFor("xx"), L"https://127.0.0.1:8443/home/en");
    EXPECT_EQ(tables.homePageFor("kr"), compiledDeployment().homePageFor("kr"));
}

TEST(DeploymentTest, CompiledTablesHaveEveryHomePageAndUseExampleHosts) {
    const Deployment tables = compiledDeployment();
    for (const char* code :
         {"tw", "kr", "vn", "th", "ru", "pt", "id", "es", "fr", "jp", "ar", "fa", "de", "cn"}) {
        // "en" has no entry and so yields "default"; each listed code must have a page of its own
        // that differs from it.
        EXPECT_NE(tables.homePageFor(code), tables.homePageFor("en")) << code;
    }
    for (const std::wstring& server :
         {tables.configServer, tables.descriptionServer, tables.descriptionServerCn,
          tables.packageServer, tables.collectionServer, tables.analyticsServer}) {
        EXPECT_TRUE(server.ends_with(L".example")) << server;
    }
    EXPECT_TRUE(tables.caFile.empty());
}

TEST(DeploymentTest, RejectedDocumentKeepsTheCompiledTablesWhole) {
    const struct {
        const char* name;
        const char* json;
    } cases[] = {
        {"not JSON", "config_server = x"},
        {"empty", ""},
        {"array root", R"(["https://a.example"])"},
        {"trailing garbage", R"({"config_server": "https://a.example"} x)"},
        {"number for a server", R"({"config_server": 443})"},
        {"scheme", R"({"config_server": "ftp://a.example"})"},
        {"blank in address", R"({"config_server": "https://a.example/x y"})"},
        {"invalid UTF-8", "{\"config_server\": \"https://a.example/\xC3\x28\"}"},
        {"unknown member", R"({"config_server": "https://a.example", "confg_server": "x"})"},
        {"query injection",
         R"({"analytics": {"default": {"measurement_id": "G-A&x=1", "api_secret": "s"}}})"},
        {"missing secret", R"({"analytics": {"default": {"measurement_id": "G-A"}}})"},
        {"analytics key",
         R"({"analytics": {"English": {"measurement_id": "G-A", "api_secret": "s"}}})"},
        {"home page key", R"({"home_pages": {"xx": "https://a.example"}})"},
        {"zero in ca_file", "{\"ca_file\": \"a\\u0000b\"}"},
        // A good member before a bad one must not slip through.
        {"partly good", R"({"config_server": "https://a.example", "ca_file": 1})"},
    };
    TempDir dir;
    // Every case reuses the same file path and its own log capture, so each load is judged alone.
    for (const auto& c : cases) {
        LogCapture log;
        writeHostFile(dir.file("deploy.json"), c.json);
        EXPECT_EQ(loadDeployment(dir.file("deploy.json")), compiledDeployment()) << c.name;
        const auto lines = log.messages("deploy::loadDeployment");
        // loadDeployment logs exactly one line per load, whichever member failed.
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(L"not used"), std::wstring::npos) << c.name;
    }
}

TEST(DeploymentTest, DeeplyNestedDocumentIsRefusedNotOverflowed) {
    // One million open brackets, never closed: the iterative parser must return an error where
    // recursive descent would risk the stack.
    const std::string json = R"({"analytics": )" + std::string(1000000, '[');
    Deployment tables = compiledDeployment();
    EXPECT_NE(applyDeployment(json, "/base", tables), "");
    // Refusal must leave the tables exactly as they were.
    EXPECT_EQ(tables, compiledDeployment());
}

TEST(DeploymentTest, UnreadableOrEndlessFileKeepsTheCompiledTables) {
    LogCapture log;
    TempDir dir;
    EXPECT_EQ(loadDeployment(dir.file("absent.json")), compiledDeployment());
    EXPECT_TRUE(log.contains(L"cannot be read"));
    // Neither a device that never ends nor a FIFO without a writer may hold up the start.
    EXPECT_EQ(loadDeployment("/dev/zero"), compiledDeployment());
    const std::string fifo = dir.file("fifo.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(loadDeployment(fifo), compiledDeployment());
    // One byte over the 1048576-byte cap.
    writeHostFile(dir.file("big.json"), std::string(1024 * 1024 + 1, ' '));
    EXPECT_EQ(loadDeployment(dir.file("big.json")), compiledDeployment());
    EXPECT_TRUE(log.contains(L"larger than 1048576 bytes"));
}

// current() caches its tables on the first call in the process, so this passes only if nothing
// earlier called it; unsetting the variable afterwards changes nothing.
TEST(DeploymentTest, CurrentReadsTheFileNamedByTheEnvironment) {
    TempDir dir;
    writeHostFile(dir.file("deploy.json"), kLocalDeployment);
    setenv("TARVIK_DEPLOYMENT", dir.file("deploy.json").c_str(), 1);
    EXPECT_EQ(current().configServer, L"https://127.0.0.1:8443");
    unsetenv("TARVIK_DEPLOYMENT");
    // Both calls return the one cached object.
    EXPECT_EQ(&current(), &current());
}

}  // namespace
}  // namespace deploy
