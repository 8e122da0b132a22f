/*
 * Checks the identifier and sending behaviour of GoogleAnalytics against real sources and a local
 * telemetry server. PcidTest sets up any mix of registry value, identifier file and fake network
 * adapters, the adapters through a temporary directory named in TARVIK_SYSFS_NET, then asserts
 * which source wins and that the result is stored. Other tests cover an unusable registry, the
 * exact JSON body, and sends through both paths to the server; each test holds a TempPrefix.
 */
#include "telemetry/google_analytics.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "telemetry/telemetry_test_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_prefix.h"

namespace vevo {
namespace {

using tarvik::test::AnalyticsEvent;
using tarvik::test::TempDir;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

// The tests write and read back the stored identifier as the pcmac value under this key, so their
// expectations hold only if calcPCID's registry helpers use the same place.
constexpr wchar_t kPcidKey[] = L"Software\\zoro";

// ASSERT_* in a void helper ends only the helper on failure, not the calling test.
void writeRegistryPcid(const std::wstring& value) {
    platform::RegKeyHandle key;
    ASSERT_EQ(platform::regCreateKey(platform::kHkeyCurrentUser, std::wstring_view(kPcidKey),
                                     platform::kKeyAllAccess, key.receive()),
              0u);
    ASSERT_EQ(platform::regSetString(key.get(), L"pcmac", value), 0u);
}

// The stored bytes of the value, or nullopt when it does not exist.
std::optional<std::string> registryPcidBytes() {
    platform::RegKeyHandle key;
    platform::RegValue value;
    // Gives nullopt when the key or value is missing or the value is not of string type, so a
    // comparison with expected bytes then fails.
    if (platform::regOpenKey(platform::kHkeyCurrentUser, std::wstring_view(kPcidKey),
                             platform::kKeyRead, key.receive()) != 0 ||
        platform::regGetValue(key.get(), L"pcmac", &value) != 0 || value.type != platform::kRegSz) {
        return std::nullopt;
    }
    return value.data;
}

// The bytes a string value is stored as: UTF-16LE text plus a two-byte terminator, so "AB" becomes
// 41 00 42 00 00 00; value() throws on invalid UTF-8.
std::string regSzBytes(const std::string& text) {
    return platform::encodeUtf16Le(platform::decodeUtf8(text).value()) + std::string(2, '\0');
}

// One source set-up, where an absent optional means that source is not created at all.
struct PcidCase {
    const char* name;
    std::optional<std::wstring> registry;
    std::optional<std::string> fileBytes;
    std::vector<std::pair<std::string, std::string>> adapters;  // name, address text
    std::string expected;                                       // empty: a new GUID
};

// Lets gtest show a case by its name in failure messages.
void PrintTo(const PcidCase& c, std::ostream* out) {
    *out << c.name;
}

class PcidTest : public testing::TestWithParam<PcidCase> {
  protected:
    // Points the adapter scan at this test's temporary directory, so the only adapters are the
    // ones the case adds.
    void SetUp() override { setenv("TARVIK_SYSFS_NET", m_net.path().c_str(), 1); }
    void TearDown() override { unsetenv("TARVIK_SYSFS_NET"); }

    // Type 1 is not the loopback type, so the adapter is scanned; its address ends with a newline
    // as a kernel file would.
    void addAdapter(const std::string& name, const std::string& address) {
        std::filesystem::create_directory(m_net.file(name));
        writeHostFile(m_net.file(name + "/type"), "1\n");
        writeHostFile(m_net.file(name + "/address"), address + "\n");
    }

    // Writes raw bytes, with no encoding applied, to quorbine_brisca.data under the AppData
    // special folder.
    void writeMachineIdFile(const std::string& bytes) {
        const std::string host = platform::toHostPath(
            platform::specialFolderPath(platform::kCsidlAppData) + L"\\quorbine_brisca.data");
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        writeHostFile(host, bytes);
    }

    TempPrefix m_prefix;
    TempDir m_net;
};

TEST_P(PcidTest, TakesTheFirstUsableSourceAndStoresIt) {
    const PcidCase& c = GetParam();
    if (c.registry) {
        writeRegistryPcid(*c.registry);
    }
    if (c.fileBytes) {
        writeMachineIdFile(*c.fileBytes);
    }
    for (const auto& [name, address] : c.adapters) {
        addAdapter(name, address);
    }

    // Each case builds its own client, so no cached identifier carries over between cases.
    GoogleAnalytics analytics;
    const std::string pcid = platform::encodeUtf8(analytics.getPCID());

    // An empty expectation means only the GUID fallback could apply, so just the shape is checked.
    if (c.expected.empty()) {
        EXPECT_TRUE(std::regex_match(
            pcid, std::regex("[0-9A-F]{8}_[0-9A-F]{4}_[0-9a-f]{4}_[0-9A-F]{4}_[0-9A-F]{12}")))
            << pcid;
    } else {
        EXPECT_EQ(pcid, c.expected);
    }
    // For the registry case this holds because the value was already stored; for every other case
    // calcPCID must have written it.
    EXPECT_EQ(registryPcidBytes(), regSzBytes(pcid));
    // A second client on the same machine finds the same identifier.
    EXPECT_EQ(platform::encodeUtf8(GoogleAnalytics().getPCID()), pcid);
}

// Opening a FIFO for reading blocks until a writer appears, so this test would hang if the file
// were opened; it expects the same identifier that this address gives alone.
TEST_F(PcidTest, AFifoInPlaceOfTheFileIsPassedOver) {
    const std::string host = platform::toHostPath(
        platform::specialFolderPath(platform::kCsidlAppData) + L"\\quorbine_brisca.data");
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    ASSERT_EQ(mkfifo(host.c_str(), 0600), 0);
    addAdapter("eth0", "0a:1b:2c:3d:4e:5f");

    EXPECT_EQ(GoogleAnalytics().getPCID(), L"04373bcd90003faaa0880577512b6251");
}

// The 32 characters that the file cases store as 64 UTF-16LE bytes, read back as narrow text.
const std::string kFileId = std::string(32, '7');

// Eleven and ten characters fall on either side of kMinRegistryPcidChars; the 30-byte file is too
// short to be taken; both orderings give one identifier because the addresses are sorted before
// hashing, with 2- being their count; the all-zero address is skipped, leaving only a GUID.
INSTANTIATE_TEST_SUITE_P(
    Sources, PcidTest,
    testing::Values(
        PcidCase{"ElevenCharacterRegistryValue",
                 L"ABCDEFGHIJK",
                 platform::encodeUtf16Le(std::wstring(32, L'7')),
                 {{"eth0", "0a:1b:2c:3d:4e:5f"}},
                 "ABCDEFGHIJK"},
        PcidCase{"TenCharacterRegistryValueGivesWayToTheFile",
                 L"ABCDEFGHIJ",
                 platform::encodeUtf16Le(std::wstring(32, L'7')),
                 {{"eth0", "0a:1b:2c:3d:4e:5f"}},
                 kFileId},
        PcidCase{"ThirtyByteFileGivesWayToTheAdapter",
                 std::nullopt,
                 platform::encodeUtf16Le(std::wstring(15, L'7')),
                 {{"eth0", "0a:1b:2c:3d:4e:5f"}},
                 "04373bcd90003faaa0880577512b6251"},
        PcidCase{"TwoAdapters",
                 std::nullopt,
                 std::nullopt,
                 {{"eth0", "0a:1b:2c:3d:4e:5f"}, {"eth1", "a0:b1:c2:d3:e4:f5"}},
                 "2-2d93ec2f0039f6bdb897012da9170cde"},
        PcidCase{"TwoAdaptersListedTheOtherWay",
                 std::nullopt,
                 std::nullopt,
                 {{"eth0", "a0:b1:c2:d3:e4:f5"}, {"eth1", "0a:1b:2c:3d:4e:5f"}},
                 "2-2d93ec2f0039f6bdb897012da9170cde"},
        PcidCase{
            "NothingButAGuid", std::nullopt, std::nullopt, {{"eth0", "00:00:00:00:00:00"}}, ""}),
    [](const testing::TestParamInfo<PcidCase>& testInfo) { return testInfo.param.name; });

// An identifier is still produced when the registry can be neither read nor written, and the
// failure to save it is logged under calcPCID's name.
TEST(GoogleAnalyticsTest, AnUnwritableRegistryKeepsTheIdentifierAndLogsUnderTheCalculation) {
    const TempPrefix prefix;
    // A folder where the database should be: the registry can be neither read nor written.
    std::filesystem::create_directories(platform::currentPrefix().registryPath());
    const tarvik::test::LogCapture log;

    GoogleAnalytics analytics;
    EXPECT_FALSE(analytics.getPCID().empty());

    const std::vector<std::wstring> messages = log.messages("vevo::GoogleAnalytics::calcPCID");
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::wstring& m) {
        return m.starts_with(L"save rcmac error ");
    }));
}

// The first expectation fixes key order and spacing; the second shows a quote and a backslash
// escaped, é arriving as its two UTF-8 bytes, and an empty client id kept as an empty string.
TEST(GoogleAnalyticsTest, BodyIsCompactJsonInTheFixedOrder) {
    EXPECT_EQ(GoogleAnalytics::makeBody("2-abc", L"download_run", L"1234"),
              R"({"client_id":"2-abc","events":[{"name":"download_run","params":)"
              R"({"event_category":"4.4","event_label":"1234"}}]})");
    // Values are escaped, never spliced into the document.
    EXPECT_EQ(GoogleAnalytics::makeBody("", L"a\"b", L"\u00e9\\"),
              "{\"client_id\":\"\",\"events\":[{\"name\":\"a\\\"b\",\"params\":"
              "{\"event_category\":\"4.4\",\"event_label\":\"\xc3\xa9\\\\\"}}]}");
}

class GoogleAnalyticsServerTest : public testing::Test {
  protected:
    // Each test starts from an empty server log and a registry value long enough to be used as the
    // identifier, so every body has a known client_id.
    void SetUp() override {
        telemetry::test::telemetryServer().clearTelemetry();
        writeRegistryPcid(L"PCID-0123456789");
    }

    // Polls every 20 ms for up to 10 seconds and returns whatever has arrived, leaving the count
    // check to the caller.
    static std::vector<AnalyticsEvent> waitForEvents(size_t count) {
        std::vector<AnalyticsEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((events = telemetry::test::telemetryServer().analyticsEvents()).size() < count &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return events;
    }

    TempPrefix m_prefix;
};

TEST_F(GoogleAnalyticsServerTest, BothSendsPostTheCompactBodyToTheMeasurementEndpoint) {
    GoogleAnalytics analytics;
    analytics.setIds(L"G-TEST000001", L"secret_ABC-123");
    ASSERT_EQ(analytics.getPCID(), L"PCID-0123456789");

    analytics.sendEventNow(L"userCancel", L"1234");
    // sendEventNow returns only after the transfer, so its event is already recorded.
    ASSERT_EQ(telemetry::test::telemetryServer().analyticsEvents().size(), 1u);  // already there
    analytics.sendEvent(L"download_run", L"1234");
    analytics.sendEvent(L"download_installPlayerNotExit", L"1234_1");

    // The single worker takes tasks in the order they were queued, so events arrive in send order.
    const std::vector<AnalyticsEvent> events = waitForEvents(3);
    ASSERT_EQ(events.size(), 3u);
    for (const AnalyticsEvent& event : events) {
        EXPECT_EQ(event.query, "measurement_id=G-TEST000001&api_secret=secret_ABC-123");
    }
    EXPECT_EQ(events[0].body,
              R"({"client_id":"PCID-0123456789","events":[{"name":"userCancel","params":)"
              R"({"event_category":"4.4","event_label":"1234"}}]})");
    EXPECT_EQ(events[1].body,
              R"({"client_id":"PCID-0123456789","events":[{"name":"download_run","params":)"
              R"({"event_category":"4.4","event_label":"1234"}}]})");
    EXPECT_NE(events[2].body.find(R"("name":"download_installPlayerNotExit")"), std::string::npos);
}

TEST_F(GoogleAnalyticsServerTest, DisabledClientSendsNothing) {
    GoogleAnalytics analytics;
    analytics.setIds(L"G-TEST000001", L"secret");
    analytics.getPCID();
    analytics.disable();
    analytics.sendEvent(L"download_run", L"1234");
    analytics.sendEventNow(L"userCancel", L"1234");

    // A request of an enabled client marks the moment by which a stray send would have arrived.
    GoogleAnalytics other;
    other.setIds(L"G-TEST000001", L"secret");
    other.getPCID();
    // The marker is sent synchronously, and the 300 ms after it gives any stray queued send from
    // the disabled client time to arrive.
    other.sendEventNow(L"marker", L"");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::vector<AnalyticsEvent> events = telemetry::test::telemetryServer().analyticsEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].body.find(R"("name":"marker")"), std::string::npos);
}

}  // namespace
}  // namespace vevo
