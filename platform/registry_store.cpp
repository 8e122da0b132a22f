/*
 * Keeps the registry in an SQLite database: keys form a tree in reg_keys linked by parent id, and
 * values hang off a key id in reg_values. Both tables keep a folded copy of each name, which every
 * lookup matches on, while the name column keeps the spelling that enumeration returns.
 * RegistryStore::open connects, switches to WAL and creates the schema with the two roots. Each
 * later method takes the per-process mutex, because the connection is opened without SQLite's own
 * locking, and each write runs in a BEGIN IMMEDIATE transaction so other processes cannot
 * interleave with it. Busy and lock results are retried, and SQLite results are mapped to Windows
 * statuses.
 */
#include "platform/registry_store.h"

#include <glib.h>
#include <sqlite3.h>

#include "platform/codepage.h"
#include "platform/last_error.h"

namespace platform {
namespace {

// Both the busy handler and retryWhileBusy give up after 30 s; at 10 ms per retry the loop makes
// at most 3000 further attempts.
constexpr int kBusyTimeoutMs = 30000;
constexpr int kBusyRetryMs = 10;

// Ids 1 and 2 are the roots and match kCurrentUserId and kLocalMachineId. Each statement can run
// again without harm (IF NOT EXISTS, OR IGNORE). That matters because exec retries the whole
// script and every process that opens the file runs it. UNIQUE on (parent, folded) and (key,
// folded) makes names that differ only in case collide.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS reg_keys(
    id INTEGER PRIMARY KEY,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    UNIQUE(parent, folded));
INSERT OR IGNORE INTO reg_keys(id, parent, name, folded) VALUES
    (1, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER'),
    (2, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE');
CREATE TABLE IF NOT EXISTS reg_values(
    id INTEGER PRIMARY KEY,
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    folded TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    UNIQUE(key, folded));
)sql";

// Only the primary result (the low 8 bits) is mapped, so extended codes fall into their family:
// SQLITE_CORRUPT_VTAB, 267, masks to 11 and reads as registry corrupt. Row and done count as
// success; anything unlisted, such as busy once retries ran out, becomes an I/O failure.
uint32_t statusFromSqlite(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return kErrorSuccess;
        case SQLITE_NOMEM:
            return kErrorNotEnoughMemory;
        case SQLITE_FULL:
            return kErrorDiskFull;
        case SQLITE_PERM:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_AUTH:
            return kErrorAccessDenied;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return kErrorRegistryCorrupt;
        default:
            return kErrorRegistryIoFailed;
    }
}

// Some lock conflicts between processes are reported at once, without the busy handler:
// switching a new database to WAL while others open it, or WAL lock retries running out under
// heavy load. They are waited out the way the busy handler would wait.
template <typename Attempt>
int retryWhileBusy(Attempt attempt) {
    // Makes one attempt, then retries only while the result is busy, locked or protocol, sleeping
    // 10 ms between tries, and returns the last result whatever it is.
    int rc = attempt();
    for (int waited = 0; waited < kBusyTimeoutMs; waited += kBusyRetryMs) {
        const int primary = rc & 0xFF;
        if (primary != SQLITE_BUSY && primary != SQLITE_LOCKED && primary != SQLITE_PROTOCOL) {
            break;
        }
        g_usleep(kBusyRetryMs * 1000);
        rc = attempt();
    }
    return rc;
}

// Lets a Statement finalize its handle when it leaves scope, early returns included.
struct StatementFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// One prepared statement; a failure to prepare shows as the result of step().
class Statement {
  public:
    // The prepare status is kept rather than reported, so callers can chain bind calls. A failed
    // prepare leaves a null handle, and its error comes out of step.
    Statement(sqlite3* db, const char* sql) {
        sqlite3_stmt* raw = nullptr;
        m_prepared = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
        m_statement.reset(raw);
    }

    Statement& bind(int index, int64_t number) {
        sqlite3_bind_int64(m_statement.get(), index, number);
        return *this;
    }
    // SQLITE_STATIC means the text is not copied, so the string must outlive every step; callers
    // bind members of RegName objects that live through the whole call.
    Statement& bind(int index, const std::string& text) {
        sqlite3_bind_text(m_statement.get(), index, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC);
        return *this;
    }
    Statement& bindBlob(int index, std::string_view bytes) {
        // A zero-length blob must still be a blob, not NULL: pass a valid pointer.
        sqlite3_bind_blob(m_statement.get(), index, bytes.empty() ? "" : bytes.data(),
                          static_cast<int>(bytes.size()), SQLITE_STATIC);
        return *this;
    }

    int step() {
        if (m_prepared != SQLITE_OK) {
            return m_prepared;
        }
        // Busy results from a step are retried here, so callers see busy only after the timeout.
        return retryWhileBusy([this] { return sqlite3_step(m_statement.get()); });
    }
    // Runs a statement that returns no rows.
    uint32_t run() {
        const int rc = step();
        // Done is success; every other result goes through statusFromSqlite.
        return rc == SQLITE_DONE ? kErrorSuccess : statusFromSqlite(rc);
    }

    int64_t integer(int column) const { return sqlite3_column_int64(m_statement.get(), column); }
    // A zero-length blob comes back as a null pointer, which becomes an empty string instead of a
    // construction from null.
    std::string bytes(int column) const {
        const void* data = sqlite3_column_blob(m_statement.get(), column);
        const int size = sqlite3_column_bytes(m_statement.get(), column);
        return data ? std::string(static_cast<const char*>(data), size) : std::string();
    }
    // Names are stored as UTF-8 by regName; bytes that fail to decode give an empty name.
    std::wstring text(int column) const {
        return decodeUtf8(bytes(column)).value_or(std::wstring());
    }

  private:
    // Result of sqlite3_prepare_v2, returned by step in place of stepping when it is not
    // SQLITE_OK.
    int m_prepared = SQLITE_OK;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> m_statement;
};

// sqlite3_exec runs every statement of a script such as kSchema; on a busy result the whole script
// is retried from its start.
uint32_t exec(sqlite3* db, const char* sql) {
    return statusFromSqlite(
        retryWhileBusy([db, sql] { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }));
}

// BEGIN IMMEDIATE: the write lock is taken before reading, so a read-modify-write cannot be
// overtaken by another process. Rolled back unless committed.
class WriteTransaction {
  public:
    // m_status is nonzero when BEGIN failed. Callers must check status() before doing any work,
    // and the destructor then issues no ROLLBACK.
    explicit WriteTransaction(sqlite3* db) : m_db(db) { m_status = exec(db, "BEGIN IMMEDIATE"); }
    // Any early return from a write method leaves the transaction uncommitted, so its changes are
    // undone here.
    ~WriteTransaction() {
        if (m_status == kErrorSuccess && !m_committed) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    uint32_t status() const { return m_status; }
    uint32_t commit() {
        m_committed = true;
        return exec(m_db, "COMMIT");
    }

  private:
    sqlite3* m_db;
    uint32_t m_status;
    bool m_committed = false;
};

// Columns name, type, data.
void readValueRow(const Statement& row, RegValue* value) {
    // Column order must match the SELECT lists of getValue and valueAt: name, type, data.
    value->name = row.text(0);
    value->type = static_cast<uint32_t>(row.integer(1));
    value->data = row.bytes(2);
}

}  // namespace

// Example: L"Ärger" and L"äRGER" both fold to L"ÄRGER", so they name one key, while text keeps the
// spelling given. Each wchar_t is mapped on its own, so the folded name has as many characters as
// the original.
RegName regName(std::wstring_view name) {
    // Windows compares names by upper-casing them character by character.
    std::wstring folded(name);
    for (wchar_t& c : folded) {
        c = static_cast<wchar_t>(g_unichar_toupper(static_cast<gunichar>(c)));
    }
    return {encodeUtf8(name), encodeUtf8(folded)};
}

void SqliteCloser::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

// The connection is wrapped before rc is checked because SQLite can return a handle even when
// opening fails, and that handle still needs closing. NOMUTEX leaves serialization to m_mutex.
// *out is set only after setUp succeeds.
uint32_t RegistryStore::open(const std::string& path, std::shared_ptr<RegistryStore>* out) {
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, SqliteCloser> db(raw);
    if (rc != SQLITE_OK) {
        return statusFromSqlite(rc);
    }
    // Ordinary lock waits go through SQLite's busy handler for up to kBusyTimeoutMs;
    // retryWhileBusy covers the conflicts that bypass it.
    sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
    auto store = std::make_shared<RegistryStore>(std::move(db));
    if (const uint32_t status = store->setUp()) {
        return status;
    }
    *out = std::move(store);
    return kErrorSuccess;
}

uint32_t RegistryStore::setUp() {
    sqlite3* db = m_db.get();
    // The journal mode cannot be changed inside a transaction, so it is set before BEGIN. WAL lets
    // readers go on while one writer holds the lock.
    if (const uint32_t status = exec(db, "PRAGMA journal_mode=WAL")) {
        return status;
    }
    if (const uint32_t status = exec(db, "PRAGMA synchronous=NORMAL")) {
        return status;
    }
    // The schema runs under the write lock, so processes racing to create a new file create the
    // tables and roots one at a time.
    WriteTransaction transaction(db);
    if (transaction.status()) {
        return transaction.status();
    }
    if (const uint32_t status = exec(db, kSchema)) {
        return status;
    }
    return transaction.commit();
}

// Matches on the folded name only. No row gives 2 (file not found), which createKey takes as the
// signal to insert; other failures pass through unchanged.
uint32_t RegistryStore::childKey(int64_t parent, const RegName& name, int64_t* id) {
    Statement select(m_db.get(), "SELECT id FROM reg_keys WHERE parent = ?1 AND folded = ?2");
    select.bind(1, parent).bind(2, name.folded);
    const int rc = select.step();
    if (rc == SQLITE_ROW) {
        *id = select.integer(0);
        return kErrorSuccess;
    }
    return rc == SQLITE_DONE ? kErrorFileNotFound : statusFromSqlite(rc);
}

// parent is the cursor of the walk: each part's id becomes the parent of the next part. An empty
// path yields the starting key itself. No transaction is needed because each step is a single
// read.
uint32_t RegistryStore::findKey(int64_t parent, const std::vector<RegName>& path, int64_t* id) {
    std::lock_guard lock(m_mutex);
    for (const RegName& name : path) {
        if (const uint32_t status = childKey(parent, name, &parent)) {
            return status;
        }
    }
    *id = parent;
    return kErrorSuccess;
}

uint32_t RegistryStore::createKey(int64_t parent, const std::vector<RegName>& path, int64_t* id,
                                  bool* created) {
    std::lock_guard lock(m_mutex);
    // Holding the write lock across lookup and insert means two processes creating the same path
    // end up with one key, with no UNIQUE conflict and no duplicate.
    WriteTransaction transaction(m_db.get());
    if (transaction.status()) {
        return transaction.status();
    }
    *created = false;
    // Example: with Software present, the path Software\A\B finds Software (created false), then
    // inserts A and then B. Each new row's id comes from last_insert_rowid and becomes the next
    // parent, so created ends true. When the whole path exists, created stays false.
    for (const RegName& name : path) {
        const uint32_t status = childKey(parent, name, &parent);
        if (status != kErrorFileNotFound) {
            if (status) {
                return status;
            }
            *created = false;
            continue;
        }
        Statement insert(m_db.get(),
                         "INSERT INTO reg_keys(parent, name, folded) VALUES(?1, ?2, ?3)");
        if (const uint32_t inserted =
                insert.bind(1, parent).bind(2, name.text).bind(3, name.folded).run()) {
            return inserted;
        }
        parent = sqlite3_last_insert_rowid(m_db.get());
        *created = true;
    }
    // *id is set only after COMMIT succeeds; on an earlier failure the transaction rolls back and
    // *id is left untouched.
    if (const uint32_t status = transaction.commit()) {
        return status;
    }
    *id = parent;
    return kErrorSuccess;
}

uint32_t RegistryStore::getValue(int64_t key, const RegName& name, RegValue* value) {
    std::lock_guard lock(m_mutex);
    // The row found carries the stored spelling of the name, not the one asked for.
    Statement select(m_db.get(),
                     "SELECT name, type, data FROM reg_values WHERE key = ?1 AND folded = ?2");
    select.bind(1, key).bind(2, name.folded);
    const int rc = select.step();
    if (rc != SQLITE_ROW) {
        return rc == SQLITE_DONE ? kErrorFileNotFound : statusFromSqlite(rc);
    }
    readValueRow(select, value);
    return kErrorSuccess;
}

uint32_t RegistryStore::setValue(int64_t key, const RegName& name, uint32_t type,
                                 std::string_view data) {
    std::lock_guard lock(m_mutex);
    WriteTransaction transaction(m_db.get());
    if (transaction.status()) {
        return transaction.status();
    }
    // An existing value keeps the spelling of its name and its place in the enumeration.
    Statement upsert(
        m_db.get(),
        "INSERT INTO reg_values(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
    // Example: setting "InstallDir" and then "INSTALLDIR" leaves one row named InstallDir that
    // holds the second type and data.
    upsert.bind(1, key)
        .bind(2, name.text)
        .bind(3, name.folded)
        .bind(4, int64_t{type})
        .bindBlob(5, data);
    if (const uint32_t status = upsert.run()) {
        return status;
    }
    return transaction.commit();
}

uint32_t RegistryStore::deleteValue(int64_t key, const RegName& name) {
    std::lock_guard lock(m_mutex);
    WriteTransaction transaction(m_db.get());
    if (transaction.status()) {
        return transaction.status();
    }
    Statement remove(m_db.get(), "DELETE FROM reg_values WHERE key = ?1 AND folded = ?2");
    if (const uint32_t status = remove.bind(1, key).bind(2, name.folded).run()) {
        return status;
    }
    // Nothing matched: the destructor rolls back the empty transaction and the caller gets 2.
    if (sqlite3_changes(m_db.get()) == 0) {
        return kErrorFileNotFound;
    }
    return transaction.commit();
}

uint32_t RegistryStore::valueAt(int64_t key, uint32_t index, RegValue* value) {
    std::lock_guard lock(m_mutex);
    // Each call runs the query again with OFFSET index, so enumerating n values costs n queries,
    // and a value deleted between calls moves later ones down by one.
    Statement select(m_db.get(),
                     "SELECT name, type, data FROM reg_values WHERE key = ?1 ORDER BY id "
                     "LIMIT 1 OFFSET ?2");
    select.bind(1, key).bind(2, int64_t{index});
    const int rc = select.step();
    if (rc != SQLITE_ROW) {
        // Past the last row the step is done, which becomes 259 (no more items).
        return rc == SQLITE_DONE ? kErrorNoMoreItems : statusFromSqlite(rc);
    }
    readValueRow(select, value);
    return kErrorSuccess;
}

uint32_t RegistryStore::subKeyAt(int64_t key, uint32_t index, std::wstring* name) {
    std::lock_guard lock(m_mutex);
    Statement select(
        m_db.get(),
        "SELECT name FROM reg_keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
    select.bind(1, key).bind(2, int64_t{index});
    const int rc = select.step();
    if (rc != SQLITE_ROW) {
        return rc == SQLITE_DONE ? kErrorNoMoreItems : statusFromSqlite(rc);
    }
    *name = select.text(0);
    return kErrorSuccess;
}

}  // namespace platform
