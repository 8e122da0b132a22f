/*
 * Exercises the public registry calls end to end. Values round-trip with their type and bytes,
 * names match regardless of case but keep their spelling, the two roots stay apart, and failures
 * yield Windows statuses. Narrow calls convert string data, and open handles keep reading the
 * registry they were opened in. The last two tests write to one key from four threads and from
 * eight child processes, each a rerun of this binary limited to a disabled test. They then
 * enumerate the key to show that no write was lost and that only one key was created. Each test
 * makes its own TempPrefix before touching the registry.
 */
#include "platform/registry.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "tests/support/temp_prefix.h"

extern char** environ;

namespace platform {
namespace {

using tarvik::test::TempPrefix;

// REG_SZ bytes as the registry stores them: UTF-16LE followed by a two-byte terminator. Example:
// L"ab" gives 4 + 2 = 6 bytes.
std::string utf16z(std::wstring_view text) {
    return encodeUtf16Le(text) + std::string(2, '\0');
}

// Uses EXPECT rather than ASSERT because ASSERT can only return from a void function; on failure
// the returned handle is simply invalid and later checks fail.
RegKeyHandle createKey(std::wstring_view path, uint32_t access = kKeyAllAccess) {
    RegKeyHandle key;
    EXPECT_EQ(regCreateKey(kHkeyCurrentUser, path, access, key.receive()), 0u) << encodeUtf8(path);
    return key;
}

// regGetValue returns the whole value whatever its size, so callers need no buffer; type is filled
// only when asked for.
std::string queryBytes(RegHandle key, std::wstring_view name, uint32_t* type = nullptr) {
    RegValue value;
    EXPECT_EQ(regGetValue(key, name, &value), 0u);
    if (type) {
        *type = value.type;
    }
    return value.data;
}

class RegistryTest : public ::testing::Test {
  protected:
    TempPrefix m_prefix;
};

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
    struct Case {
        const wchar_t* name;
        uint32_t type;
        std::string bytes;
    };
    // The empty name is the key's default value, and the empty binary checks that a zero-length
    // value comes back empty rather than missing. Each case must fit the 64-byte buffer below, or
    // the query would return more data.
    const Case cases[] = {
        {L"Text", kRegSz, utf16z(L"C:\\Tarvik\\TarvikX\\ \u00e9\u4e2d\U0001F600")},
        {L"Expand", kRegExpandSz, utf16z(L"%APPDATA%\\x")},
        {L"Binary", kRegBinary, std::string("\x00\x01\xff\x00", 4)},
        {L"Empty", kRegBinary, std::string()},
        {L"Dword", kRegDword, std::string("\x78\x56\x34\x12", 4)},
        {L"Qword", kRegQword, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8)},
        {L"", kRegSz, utf16z(L"default value")},
    };
    RegKeyHandle key = createKey(L"Software\\Morvent\\TarvikX");
    for (const Case& c : cases) {
        ASSERT_EQ(regSetValue(key.get(), std::wstring_view(c.name), c.type, c.bytes.data(),
                              static_cast<uint32_t>(c.bytes.size())),
                  0u);
    }
    // A second handle, opened read-only, shows that the data lives in the store and not in the
    // handle used to write it.
    RegKeyHandle again;
    ASSERT_EQ(
        regOpenKey(kHkeyCurrentUser, L"Software\\Morvent\\TarvikX", kKeyRead, again.receive()), 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(encodeUtf8(c.name));
        uint32_t type = 0;
        char buffer[64] = {};
        // size goes in as the buffer's capacity and comes back as the number of bytes written.
        auto size = static_cast<uint32_t>(sizeof buffer);
        ASSERT_EQ(regQueryValue(again.get(), std::wstring_view(c.name), &type, buffer, &size), 0u);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(std::string(buffer, size), c.bytes);
    }
    EXPECT_EQ(queryBytes(again.get(), L"Text"), cases[0].bytes);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling) {
    uint32_t disposition = 0;
    RegKeyHandle created;
    ASSERT_EQ(regCreateKey(kHkeyCurrentUser, L"Software\\Morvent\\\u00c4rger", kKeyAllAccess,
                           created.receive(), &disposition),
              0u);
    EXPECT_EQ(disposition, kRegCreatedNewKey);
    ASSERT_EQ(regSetString(created.get(), L"InstallDir", L"first"), 0u);
    // The same name in other case updates the existing value instead of adding a second one.
    ASSERT_EQ(regSetString(created.get(), L"INSTALLDIR", L"second"), 0u);

    RegKeyHandle opened;
    // Different case in every part and a trailing backslash still reach the key created above, so
    // disposition reports an existing key.
    ASSERT_EQ(regCreateKey(kHkeyCurrentUser, L"SOFTWARE\\morvent\\\u00e4RGER\\", kKeyRead,
                           opened.receive(), &disposition),
              0u);
    EXPECT_EQ(disposition, kRegOpenedExistingKey);
    EXPECT_EQ(queryBytes(opened.get(), L"installdir"), utf16z(L"second"));

    RegValue value;
    // Only one value exists, and it keeps the spelling of its first write.
    ASSERT_EQ(regEnumValue(opened.get(), 0, &value), 0u);
    EXPECT_EQ(value.name, L"InstallDir");
    EXPECT_EQ(regEnumValue(opened.get(), 1, &value), kErrorNoMoreItems);

    RegKeyHandle parent;
    ASSERT_EQ(regOpenKey(kHkeyCurrentUser, L"software\\MORVENT", kKeyRead, parent.receive()), 0u);
    std::wstring name;
    ASSERT_EQ(regEnumKey(parent.get(), 0, &name), 0u);
    // Enumeration returns the spelling from creation, not the case used in the lookup.
    EXPECT_EQ(name, L"\u00c4rger");
    EXPECT_EQ(regEnumKey(parent.get(), 1, &name), kErrorNoMoreItems);
}

TEST_F(RegistryTest, RootsAreSeparate) {
    RegKeyHandle user = createKey(L"Software\\Shared");
    ASSERT_EQ(regSetString(user.get(), L"Where", L"user"), 0u);
    // The same path under the other root must not exist, because the roots are separate keys of
    // one tree.
    RegKeyHandle machine;
    EXPECT_EQ(regOpenKey(kHkeyLocalMachine, L"Software\\Shared", kKeyRead, machine.receive()),
              kErrorFileNotFound);
}

TEST_F(RegistryTest, FailuresReturnWindowsStatuses) {
    RegKeyHandle key = createKey(L"Software\\Morvent\\TarvikX");
    ASSERT_EQ(regSetString(key.get(), L"InstallDir", L"C:\\x"), 0u);  // 10 bytes
    // The view flag is accepted, so this handle is simply read-only.
    RegKeyHandle readOnly;
    ASSERT_EQ(regOpenKey(kHkeyCurrentUser, L"Software\\Morvent\\TarvikX",
                         kKeyRead | kKeyWow64_64Key, readOnly.receive()),
              0u);

    // Pre-set to a root so the test shows that a failed open writes null to out and also sets the
    // thread's last error.
    RegHandle missing = kHkeyCurrentUser;
    EXPECT_EQ(regOpenKey(kHkeyCurrentUser, L"Software\\Nobody", kKeyRead, &missing),
              kErrorFileNotFound);
    EXPECT_EQ(missing, kRegNull);
    EXPECT_EQ(getLastError(), kErrorFileNotFound);

    char buffer[16];
    uint32_t size = sizeof buffer;
    EXPECT_EQ(regQueryValue(key.get(), L"Nothing", nullptr, buffer, &size), kErrorFileNotFound);

    // The stored value is 10 bytes, so a capacity of 9 gives 234 and reports the size needed.
    size = 9;
    EXPECT_EQ(regQueryValue(key.get(), L"InstallDir", nullptr, buffer, &size), kErrorMoreData);
    EXPECT_EQ(size, 10u);
    size = 0;
    // Null data makes this a size query, which succeeds.
    EXPECT_EQ(regQueryValue(key.get(), L"InstallDir", nullptr, nullptr, &size), 0u);
    EXPECT_EQ(size, 10u);
    // A buffer without a size is refused.
    EXPECT_EQ(regQueryValue(key.get(), L"InstallDir", nullptr, buffer, nullptr),
              kErrorInvalidParameter);

    // This handle lacks write and create rights, so setting, deleting and creating a sub-key
    // through it are all denied.
    EXPECT_EQ(regSetString(readOnly.get(), L"InstallDir", L"y"), kErrorAccessDenied);
    EXPECT_EQ(regDeleteValue(readOnly.get(), L"InstallDir"), kErrorAccessDenied);
    RegHandle child = kRegNull;
    EXPECT_EQ(regCreateKey(readOnly.get(), L"Child", kKeyRead, &child), kErrorAccessDenied);
    EXPECT_EQ(regDeleteValue(key.get(), L"Nothing"), kErrorFileNotFound);

    // A leading backslash and an empty part between two backslashes are bad paths. A 256-character
    // name, and a narrow name with a byte that cannot occur in UTF-8, are invalid parameters.
    EXPECT_EQ(regCreateKey(kHkeyCurrentUser, L"\\Software", kKeyRead, &child), kErrorBadPathname);
    EXPECT_EQ(regCreateKey(kHkeyCurrentUser, L"Software\\\\x", kKeyRead, &child),
              kErrorBadPathname);
    EXPECT_EQ(regCreateKey(kHkeyCurrentUser, std::wstring(256, L'k'), kKeyRead, &child),
              kErrorInvalidParameter);
    EXPECT_EQ(regOpenKey(kHkeyCurrentUser, "Software\xff", kKeyRead, &child),
              kErrorInvalidParameter);

    // release hands the handle out so key's destructor will not close it again. After one close it
    // is stale: closing or querying it again reports an invalid handle, while closing a root does
    // nothing.
    const RegHandle stale = key.release();
    EXPECT_EQ(regCloseKey(stale), 0u);
    EXPECT_EQ(regCloseKey(stale), kErrorInvalidHandle);
    EXPECT_EQ(regQueryValue(stale, L"InstallDir", nullptr, nullptr, &size), kErrorInvalidHandle);
    EXPECT_EQ(regCloseKey(kHkeyCurrentUser), 0u);
}

TEST_F(RegistryTest, NarrowCallsSeeStringDataAsNarrowText) {
    RegKeyHandle key;
    // The trailing backslash is accepted here as in the wide form.
    ASSERT_EQ(regCreateKey(kHkeyCurrentUser, "Software\\zoro\\", kKeyAllAccess, key.receive()), 0u);
    // Three UTF-8 bytes per character against two in UTF-16: a size taken from the stored
    // data would be too small for the narrow text.
    const std::string text = "\xe4\xb8\xad\xe6\x96\x87";
    // Seven bytes: the six bytes of text and the terminator.
    ASSERT_EQ(regSetValue(key.get(), "pcmac", kRegSz, (text + '\0').data(), 7), 0u);
    const uint32_t dword = 0x12345678;
    ASSERT_EQ(regSetValue(key.get(), "Count", kRegDword, &dword, 4), 0u);

    // Stored as UTF-16LE, so the wide view sees two characters plus the terminator.
    EXPECT_EQ(queryBytes(key.get(), L"pcmac"), utf16z(L"\u4e2d\u6587"));

    uint32_t size = 0;
    // The narrow size is the narrow text with its terminator, 7, not the 6 bytes stored.
    ASSERT_EQ(regQueryValue(key.get(), "PCMAC", nullptr, nullptr, &size), 0u);
    EXPECT_EQ(size, 7u);
    char buffer[16] = {};
    size = 6;
    // One byte short gives 234 and the size needed.
    EXPECT_EQ(regQueryValue(key.get(), "pcmac", nullptr, buffer, &size), kErrorMoreData);
    EXPECT_EQ(size, 7u);
    uint32_t type = 0;
    ASSERT_EQ(regQueryValue(key.get(), "pcmac", &type, buffer, &size), 0u);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(std::string(buffer, size), text + '\0');

    size = sizeof buffer;
    // Data of types other than strings passes through the narrow form unchanged.
    ASSERT_EQ(regQueryValue(key.get(), "count", &type, buffer, &size), 0u);
    EXPECT_EQ(type, kRegDword);
    EXPECT_EQ(std::string(buffer, size), std::string("\x78\x56\x34\x12", 4));

    // Narrow string data that does not convert is refused.
    EXPECT_EQ(regSetValue(key.get(), "bad", kRegSz, "\xff", 1), kErrorInvalidParameter);
    // Deletion matches names regardless of case.
    ASSERT_EQ(regDeleteValue(key.get(), "PcMac"), 0u);
    EXPECT_EQ(regQueryValue(key.get(), "pcmac", nullptr, nullptr, &size), kErrorFileNotFound);
}

TEST(RegistryPrefixTest, HandlesStayWithTheirRegistry) {
    TempPrefix first;
    RegKeyHandle old = createKey(L"Software\\Old");
    ASSERT_EQ(regSetString(old.get(), L"Name", L"first"), 0u);

    // Once a second TempPrefix exists, a new open misses Software\Old, yet the handle from the
    // first still reads it.
    TempPrefix second;
    RegHandle probe = kRegNull;
    EXPECT_EQ(regOpenKey(kHkeyCurrentUser, L"Software\\Old", kKeyRead, &probe), kErrorFileNotFound);
    EXPECT_EQ(queryBytes(old.get(), L"Name"), utf16z(L"first"));
    RegKeyHandle fresh = createKey(L"Software\\New");
    EXPECT_EQ(regSetString(fresh.get(), L"Name", L"second"), 0u);
}

TEST(RegistryThreadsTest, ThreadsWritingOneKeyLoseNothing) {
    TempPrefix prefix;
    // 4 threads of 50 values each: 200 distinct names expected.
    constexpr int kThreads = 4;
    constexpr int kValues = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // An ASSERT inside the lambda only leaves that thread's lambda; the failure is still
        // recorded for the test.
        threads.emplace_back([t] {
            RegKeyHandle key;
            ASSERT_EQ(
                regCreateKey(kHkeyCurrentUser, L"Software\\Threads", kKeyAllAccess, key.receive()),
                0u);
            for (int i = 0; i < kValues; ++i) {
                const std::wstring name = L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i);
                // The data equals the name, so enumeration can check that every value kept its own
                // data.
                ASSERT_EQ(regSetString(key.get(), name, name), 0u);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    RegKeyHandle key = createKey(L"Software\\Threads");
    std::set<std::wstring> names;
    RegValue value;
    // Enumeration runs until the first nonzero status, which is 259 past the last value.
    for (uint32_t i = 0; regEnumValue(key.get(), i, &value) == 0; ++i) {
        EXPECT_EQ(value.data, utf16z(value.name));
        names.insert(value.name);
    }
    EXPECT_EQ(names.size(), size_t{kThreads * kValues});
}

constexpr int kProcesses = 8;
constexpr int kValuesPerProcess = 40;
// Set only in the children, to their index; its presence is what lets the disabled writer test do
// any work.
constexpr const char* kChildVariable = "TARVIK_REGISTRY_WRITER";

// Run in a child process by ProcessesWritingOneKeyLoseNothing.
TEST(RegistryWriter, DISABLED_AddValues) {
    // Disabled tests run only with --gtest_also_run_disabled_tests; without the variable such a
    // run skips instead of writing.
    const char* index = std::getenv(kChildVariable);
    if (!index) {
        GTEST_SKIP();
    }
    for (int i = 0; i < kValuesPerProcess; ++i) {
        // A handle per value: each write also races the others' key creation and lookups.
        RegKeyHandle key;
        ASSERT_EQ(regCreateKey(kHkeyCurrentUser, "Software\\Morvent\\Shared", kKeyAllAccess,
                               key.receive()),
                  0u);
        const std::string name = "p" + std::string(index) + "_" + std::to_string(i);
        // Narrow REG_SZ: the name's bytes with their terminator, stored as UTF-16LE, so the parent
        // compares the data with utf16z of the name.
        ASSERT_EQ(regSetValue(key.get(), name, kRegSz, name.c_str(),
                              static_cast<uint32_t>(name.size() + 1)),
                  0u);
    }
}

// Copies the parent's environment and adds the child's index. envp points into environment's
// strings, which are not resized after that and outlive posix_spawn. Returns -1 when spawning
// fails.
pid_t spawnWriter(int index) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    environment.push_back(std::string(kChildVariable) + "=" + std::to_string(index));
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // /proc/self/exe reruns this same test binary, limited by the filter to the writer test.
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=RegistryWriter.DISABLED_AddValues";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
        return -1;
    }
    return pid;
}

TEST(RegistryProcessesTest, ProcessesWritingOneKeyLoseNothing) {
    TempPrefix prefix;  // a registry.db the writers race to create
    std::vector<pid_t> writers;
    for (int p = 0; p < kProcesses; ++p) {
        writers.push_back(spawnWriter(p));
        ASSERT_GT(writers.back(), 0);
    }
    // A writer's exit status of 0 means its own test run passed.
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid;
    }

    RegKeyHandle key;
    ASSERT_EQ(regOpenKey(kHkeyCurrentUser, L"Software\\Morvent\\Shared", kKeyRead, key.receive()),
              0u);
    std::set<std::wstring> names;
    RegValue value;
    for (uint32_t i = 0; regEnumValue(key.get(), i, &value) == 0; ++i) {
        EXPECT_EQ(value.data, utf16z(value.name));
        names.insert(value.name);
    }
    // 8 processes of 40 values each: 320 names.
    EXPECT_EQ(names.size(), size_t{kProcesses * kValuesPerProcess});
    RegKeyHandle parent;
    ASSERT_EQ(regOpenKey(kHkeyCurrentUser, L"Software\\Morvent", kKeyRead, parent.receive()), 0u);
    std::wstring child;
    // The parent holds only the writers' key here, so a second entry would mean the racing writers
    // created the key more than once.
    EXPECT_EQ(regEnumKey(parent.get(), 1, &child), kErrorNoMoreItems) << "one key, not several";
}

}  // namespace
}  // namespace platform
