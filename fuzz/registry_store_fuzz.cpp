#include <sqlite3.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_temp_folder.h"
#include "platform/codepage.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/registry_store.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMaxItems = 32;
constexpr int kMaxDepth = 4;

// Two prefixes used in turn: the registry's cache reopens on the change of path, and the one
// not in use can be rebuilt from nothing.
struct Prefixes {
    // In memory where the host has it: every run creates a database, and syncs to a disk
    // would slow the fuzzer a hundredfold.
    fuzz::TempFolder base{fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                       : fs::temp_directory_path()};
    std::string roots[2] = {base.path() + "/a", base.path() + "/b"};
    int next = 0;

    static Prefixes& instance() {
        static Prefixes prefixes;
        return prefixes;
    }
};

// Only statements that change the database: nothing may reach other files (ATTACH, VACUUM INTO)
// or change how the connection behaves.
bool changesOnlyTheDatabase(std::string_view sql) {
    std::string word;
    for (char c : sql) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        } else if (!word.empty() || !std::isspace(static_cast<unsigned char>(c))) {
            break;
        }
    }
    for (const char* allowed :
         {"INSERT", "REPLACE", "UPDATE", "DELETE", "CREATE", "DROP", "ALTER"}) {
        if (word == allowed) {
            return true;
        }
    }
    return false;
}

int stopLongRuns(void* steps) {
    return ++*static_cast<int*>(steps) > 2000;
}

// Another program's writes: each statement of `sql` that passes, whatever it does to the tables.
void writeAsAnotherProgram(const std::string& path, const std::string& sql) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(raw);
        return;
    }
    const std::unique_ptr<sqlite3, platform::SqliteCloser> db(raw);
    sqlite3_exec(raw, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    sqlite3_limit(raw, SQLITE_LIMIT_LENGTH, 1 << 20);
    sqlite3_limit(raw, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
    int steps = 0;
    sqlite3_progress_handler(raw, 100, stopLongRuns, &steps);
    const char* tail = sql.c_str();
    while (*tail) {
        sqlite3_stmt* statement = nullptr;
        const char* start = tail;
        if (sqlite3_prepare_v2(raw, start, -1, &statement, &tail) != SQLITE_OK || !statement) {
            sqlite3_finalize(statement);
            if (tail == start) {
                break;
            }
            continue;
        }
        if (changesOnlyTheDatabase(std::string_view(start, static_cast<size_t>(tail - start)))) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
            }
        }
        sqlite3_finalize(statement);
    }
}

void readValue(platform::RegHandle key, const std::wstring& name) {
    uint32_t type = 0;
    uint32_t size = 3;  // short on purpose: the "more data" path
    char small[3];
    platform::regQueryValue(key, name, &type, small, &size);
    platform::RegValue value;
    platform::regGetValue(key, name, &value);
    // The narrow form converts string data.
    const std::string narrow = platform::encodeUtf8(name);
    size = 0;
    if (platform::regQueryValue(key, std::string_view(narrow), &type, nullptr, &size) == 0 &&
        size <= (1u << 20)) {
        std::vector<char> data(size + 1);
        platform::regQueryValue(key, std::string_view(narrow), &type, data.data(), &size);
    }
}

void walk(platform::RegHandle key, int depth) {
    for (uint32_t i = 0; i < kMaxItems; ++i) {
        platform::RegValue value;
        if (platform::regEnumValue(key, i, &value) != 0) {
            break;
        }
        readValue(key, value.name);
    }
    for (uint32_t i = 0; i < kMaxItems && depth < kMaxDepth; ++i) {
        std::wstring name;
        if (platform::regEnumKey(key, i, &name) != 0) {
            break;
        }
        platform::RegHandle child = platform::kRegNull;
        if (platform::regOpenKey(key, std::wstring_view(name), platform::kKeyRead, &child) == 0) {
            walk(child, depth + 1);
            platform::regCloseKey(child);
        }
    }
}

}  // namespace

// The input is SQL another program ran on the registry database; the registry then reads and
// enumerates everything it can reach.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Prefixes& prefixes = Prefixes::instance();
    if (prefixes.base.path().empty()) {
        return 0;
    }
    const std::string root = prefixes.roots[prefixes.next];
    prefixes.next ^= 1;
    std::error_code ignored;
    fs::create_directories(root, ignored);
    const std::string path = root + "/registry.db";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        fs::remove(path + suffix, ignored);
    }
    {
        std::shared_ptr<platform::RegistryStore> store;
        if (platform::RegistryStore::open(path, &store) != 0) {
            return 0;
        }
    }
    writeAsAnotherProgram(path, std::string(reinterpret_cast<const char*>(data), size));

    setenv("TARVIK_PREFIX", root.c_str(), 1);
    platform::reloadPrefix();
    if (platform::currentPrefix().registryPath() != path) {
        __builtin_trap();  // the walk would read another file
    }
    walk(platform::kHkeyCurrentUser, 0);
    walk(platform::kHkeyLocalMachine, 0);
    return 0;
}
