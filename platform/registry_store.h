#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry.h"

struct sqlite3;

// The SQLite database behind the registry. Writers take the database lock up front (BEGIN
// IMMEDIATE) and wait for each other, so concurrent processes never lose an update.
namespace platform {

// A key or value name: as created, and folded for matching without regard to case (UTF-8).
struct RegName {
    std::string text;
    std::string folded;
};

RegName regName(std::wstring_view name);

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};

class RegistryStore {
  public:
    static constexpr int64_t kCurrentUserId = 1;
    static constexpr int64_t kLocalMachineId = 2;

    // Opens or creates the database file.
    static uint32_t open(const std::string& path, std::shared_ptr<RegistryStore>* out);

    explicit RegistryStore(std::unique_ptr<sqlite3, SqliteCloser> db) : m_db(std::move(db)) {}

    // The key at `path` below `parent`; 2 when some part is missing.
    uint32_t findKey(int64_t parent, const std::vector<RegName>& path, int64_t* id);
    // As findKey, creating what is missing; `created` tells whether the last part was new.
    uint32_t createKey(int64_t parent, const std::vector<RegName>& path, int64_t* id,
                       bool* created);

    uint32_t getValue(int64_t key, const RegName& name, RegValue* value);
    uint32_t setValue(int64_t key, const RegName& name, uint32_t type, std::string_view data);
    uint32_t deleteValue(int64_t key, const RegName& name);
    uint32_t valueAt(int64_t key, uint32_t index, RegValue* value);
    uint32_t subKeyAt(int64_t key, uint32_t index, std::wstring* name);

  private:
    uint32_t setUp();
    uint32_t childKey(int64_t parent, const RegName& name, int64_t* id);

    std::mutex m_mutex;  // one connection serves every thread of the process
    std::unique_ptr<sqlite3, SqliteCloser> m_db;
};

}  // namespace platform
