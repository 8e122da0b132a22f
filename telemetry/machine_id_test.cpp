/*
 * Tests the machine identifier helpers one function at a time: MD5 hex against known digests,
 * parsing of kernel address texts, the adapter identifier built from address fields, reading
 * adapters from a directory laid out like the kernel's network tree, and pulling the identifier
 * out of the file's UTF-16LE bytes. Each test runs a table of cases through one function and
 * compares the result with the expected value, so a new case is one more row.
 */
#include "telemetry/machine_id.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "telemetry/md5.h"
#include "tests/support/temp_prefix.h"

namespace telemetry {
namespace {

using tarvik::test::TempDir;
using tarvik::test::writeHostFile;

// Builds an address field the way the parser returns one: the given bytes, then zero padding up to
// eight. For example, {1, 2} becomes 01 02 00 00 00 00 00 00.
HardwareAddress field(std::initializer_list<uint8_t> bytes) {
    HardwareAddress address(bytes);
    address.resize(8, 0);
    return address;
}

// The first digest is that of empty input. The second hashes a twelve-digit address text of the
// kind the adapter identifier joins.
TEST(MachineIdTest, Md5MatchesReferenceDigests) {
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("001122334455"), "572e74cdf761d0e4038509919cd8af1a");
}

TEST(MachineIdTest, ParsesKernelAddressTexts) {
    struct Case {
        const char* text;
        HardwareAddress expected;
    };
    // Upper-case hex and a trailing newline are accepted. An empty text, a short last group, a
    // trailing colon, dash separators or a non-hex digit each give an empty field, never a partial
    // one.
    const Case cases[] = {
        {"00:11:22:33:44:55\n", field({0x00, 0x11, 0x22, 0x33, 0x44, 0x55})},
        {"0a:1B:2c:3d:4e:5f", field({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f})},
        // Longer hardware addresses keep only the eight bytes of the adapter record.
        {"01:02:03:04:05:06:07:08:09:0a", field({1, 2, 3, 4, 5, 6, 7, 8})},
        {"", {}},
        {"\n", {}},
        {"00:11:22:33:44:5", {}},
        {"00:11:22:33:44:55:", {}},
        {"00-11-22-33-44-55", {}},
        {"zz:11:22:33:44:55", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseHardwareAddress(c.text), c.expected) << c.text;
    }
}

TEST(MachineIdTest, AdapterIdentifierIsOrderFreeAndCountsSeveralAdapters) {
    const HardwareAddress a = field({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f});
    const HardwareAddress b = field({0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5});
    const HardwareAddress zero = field({});
    std::vector<HardwareAddress> eleven;
    // With eleven addresses ending in 1 to 11, the count prefix is 11 in hexadecimal, "b-".
    for (uint8_t i = 1; i <= 11; ++i) {
        eleven.push_back(field({0, 0, 0, 0, 0, i}));
    }
    struct Case {
        std::vector<HardwareAddress> addresses;
        std::string expected;
    };
    // {b, a} matches {a, b}, which shows the addresses are sorted before hashing. {zero, a, zero}
    // matches {a} because zero fields are skipped. A single address gets no count prefix.
    const Case cases[] = {
        {{a}, "04373bcd90003faaa0880577512b6251"},
        {{a, b}, "2-2d93ec2f0039f6bdb897012da9170cde"},
        {{b, a}, "2-2d93ec2f0039f6bdb897012da9170cde"},
        {{zero, a, zero}, "04373bcd90003faaa0880577512b6251"},
        // Only the first six bytes are named, but a field is zero only when all eight are.
        {{field({0, 0, 0, 0, 0, 0, 0, 1})}, "35b9ab5a36f3234dd26db357fd4a0dc1"},
        {eleven, "b-a6c0aa52c1f6567d7a7db3dabe643b38"},
        {{zero}, ""},
        {{}, ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(adapterIdentifier(cases[i].addresses), cases[i].expected) << "case " << i;
    }
}

TEST(MachineIdTest, ReadsAdaptersFromSysfsWithoutLoopback) {
    TempDir net;
    const auto adapter = [&](const std::string& name, const std::string& type,
                             const std::string& address) {
        std::filesystem::create_directory(net.file(name));
        writeHostFile(net.file(name + "/type"), type + "\n");
        writeHostFile(net.file(name + "/address"), address + "\n");
    };
    // "loop7" has a nonzero address and another name than "lo", yet it is left out like "lo". The
    // only thing the two share is the type file, so the test pins exclusion by type. "tun0" drops
    // out because its empty address does not parse.
    adapter("lo", "772", "00:00:00:00:00:00");
    adapter("loop7", "772", "02:00:00:00:00:07");
    adapter("eth0", "1", "0a:1b:2c:3d:4e:5f");
    adapter("tun0", "65534", "");
    adapter("wlan0", "1", "a0:b1:c2:d3:e4:f5");

    const std::vector<HardwareAddress> addresses = networkHardwareAddresses(net.path());

    EXPECT_EQ(addresses,
              (std::vector<HardwareAddress>{field({0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f}),
                                            field({0xa0, 0xb1, 0xc2, 0xd3, 0xe4, 0xf5})}));
    // A root that does not exist gives an empty list rather than an error.
    EXPECT_TRUE(networkHardwareAddresses(net.file("missing")).empty());
}

TEST(MachineIdTest, FileBytesYieldTheIdentifierOnlyPastThirtyBytes) {
    // 15 characters are 30 bytes, one short of kMinBodyBytes' counterpart kMinMachineIdBytes (31),
    // so the result is empty. Adding one byte reaches 31, and the odd byte is dropped. 100
    // characters are 200 bytes, of which only the 128-byte read limit counts, giving 64
    // characters. An embedded zero ends the text after "abcdefgh". Forty zero bytes give empty.
    const std::string id32 = platform::encodeUtf16Le(std::wstring(32, L'7'));
    struct Case {
        std::string bytes;
        std::wstring expected;
    };
    const Case cases[] = {
        {platform::encodeUtf16Le(std::wstring(15, L'a')), L""},  // 30 bytes
        {platform::encodeUtf16Le(std::wstring(15, L'a')) + "b", std::wstring(15, L'a')},
        {id32, std::wstring(32, L'7')},
        {platform::encodeUtf16Le(std::wstring(100, L'x')), std::wstring(64, L'x')},
        {platform::encodeUtf16Le(L"abcdefgh") + std::string(2, '\0') + id32, L"abcdefgh"},
        {std::string(40, '\0'), L""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(machineIdFromFileBytes(c.bytes), c.expected) << c.bytes.size();
    }
}

}  // namespace
}  // namespace telemetry
