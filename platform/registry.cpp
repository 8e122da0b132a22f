/*
 * Maps Windows registry calls onto the RegistryStore database of the current prefix. A handle is
 * either one of the two roots, which resolve to fixed key ids with all rights, or a multiple of 4
 * in a process-wide table holding an OpenKey: its store, its key id and the rights granted when it
 * was opened. Calls resolve the handle, check the right they need, fold names with regName and
 * pass the work to the store; results go through finish, which sets the last error on failure. The
 * store is reopened when the prefix's file changes, while keys opened earlier keep the store they
 * were opened on. Narrow variants take UTF-8 names and convert string data between UTF-8 and the
 * stored UTF-16LE.
 */
#include "platform/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/prefix.h"
#include "platform/registry_store.h"

namespace platform {
namespace {

// Each part of a key path may hold at most 255 characters; splitPath refuses longer parts.
constexpr size_t kMaxKeyNameChars = 255;
// Longest value name accepted; a longer name is refused before the handle is looked at.
constexpr size_t kMaxValueNameChars = 16383;

// What a table handle stands for. The shared store keeps a database alive for open handles after
// the cache has moved on to another one.
struct OpenKey {
    std::shared_ptr<RegistryStore> store;
    int64_t id = 0;
    uint32_t access = 0;
};

// The database of the current prefix, opened again when the prefix or its file changes.
class StoreCache {
  public:
    // Reopens when nothing is open, when the prefix's path changed, or when the file is gone or
    // was replaced (a different inode or device); otherwise hands out the cached store.
    uint32_t current(std::shared_ptr<RegistryStore>* out) {
        const std::string path = currentPrefix().registryPath();
        std::lock_guard lock(m_mutex);
        struct stat info = {};
        const bool exists = stat(path.c_str(), &info) == 0;
        if (!m_store || path != m_path || !exists || info.st_ino != m_inode ||
            info.st_dev != m_device) {
            // Reset before opening so that a failed open leaves nothing cached and the next call
            // tries again.
            m_store.reset();
            if (const uint32_t status = RegistryStore::open(path, &m_store)) {
                return status;
            }
            // Stat again after opening, since the first stat may have found no file; the recorded
            // identity is that of the file now present.
            stat(path.c_str(), &info);
            m_path = path;
            m_inode = info.st_ino;
            m_device = info.st_dev;
        }
        *out = m_store;
        return kErrorSuccess;
    }

  private:
    std::mutex m_mutex;
    std::shared_ptr<RegistryStore> m_store;
    std::string m_path;
    ino_t m_inode = 0;
    dev_t m_device = 0;
};

// Open keys of the process by handle value. Values are multiples of 4, as on Windows, so they
// never meet the odd values of the roots.
class HandleTable {
  public:
    RegHandle add(OpenKey key) {
        std::lock_guard lock(m_mutex);
        // Each call hands out the next multiple of 4 (4, 8, 12 and so on), so a closed handle's
        // value is not given to a later key.
        m_next += 4;
        m_keys.emplace(m_next, std::move(key));
        return static_cast<RegHandle>(m_next);
    }
    bool remove(RegHandle handle) {
        std::lock_guard lock(m_mutex);
        return m_keys.erase(static_cast<uintptr_t>(handle)) > 0;
    }
    // Returns a copy, so a caller keeps its key and store even if another thread closes the handle
    // meanwhile.
    std::optional<OpenKey> find(RegHandle handle) {
        std::lock_guard lock(m_mutex);
        const auto it = m_keys.find(static_cast<uintptr_t>(handle));
        return it == m_keys.end() ? std::nullopt : std::optional<OpenKey>(it->second);
    }

  private:
    std::mutex m_mutex;
    std::unordered_map<uintptr_t, OpenKey> m_keys;
    uintptr_t m_next = 0;
};

// Function-local statics, built once on first use even when several threads call at the same time.
StoreCache& storeCache() {
    static StoreCache cache;
    return cache;
}

HandleTable& handles() {
    static HandleTable table;
    return table;
}

// A failure also becomes the last error; a success leaves the last error as it was.
uint32_t finish(uint32_t status) {
    if (status != kErrorSuccess) {
        setLastError(status);
    }
    return status;
}

// MAXIMUM_ALLOWED or GENERIC_ALL grant every key right; otherwise key rights are kept, generic
// read and write map to the key read and write sets, and all other bits are dropped, so
// kGenericRead | kKeySetValue gives kKeyRead | kKeySetValue.
uint32_t grantedAccess(uint32_t requested) {
    if (requested & (uint32_t{kMaximumAllowed} | kGenericAll)) {
        return kKeyAllAccess;
    }
    uint32_t granted = requested & kKeyAllAccess;
    if (requested & kGenericRead) {
        granted |= kKeyRead;
    }
    if (requested & kGenericWrite) {
        granted |= kKeyWrite;
    }
    return granted;
}

// True only when every bit of right was granted.
bool allows(const OpenKey& key, uint32_t right) {
    return (key.access & right) == right;
}

// The roots have no table entries: they map to fixed ids with all rights and take the store that
// is current at this call, so they follow a change of prefix.
uint32_t resolve(RegHandle handle, OpenKey* key) {
    if (handle == kHkeyCurrentUser || handle == kHkeyLocalMachine) {
        key->id = handle == kHkeyCurrentUser ? RegistryStore::kCurrentUserId
                                             : RegistryStore::kLocalMachineId;
        key->access = kKeyAllAccess;
        return storeCache().current(&key->store);
    }
    std::optional<OpenKey> found = handles().find(handle);
    if (!found) {
        return kErrorInvalidHandle;
    }
    *key = std::move(*found);
    return kErrorSuccess;
}

// "A\B\" names A and B; a leading "\" or an empty name between separators is refused.
uint32_t splitPath(std::wstring_view path, std::vector<RegName>* names) {
    // Only one trailing backslash is dropped: "A" with two backslashes leaves "A" and one
    // backslash, which splits into "A" and an empty part, giving kErrorBadPathname.
    if (!path.empty() && path.back() == L'\\') {
        path.remove_suffix(1);
    }
    // An empty path names the parent key itself and adds no parts.
    if (path.empty()) {
        return kErrorSuccess;
    }
    size_t start = 0;
    while (true) {
        const size_t end = std::min(path.find(L'\\', start), path.size());
        const std::wstring_view part = path.substr(start, end - start);
        if (part.empty()) {
            return kErrorBadPathname;
        }
        if (part.size() > kMaxKeyNameChars) {
            return kErrorInvalidParameter;
        }
        names->push_back(regName(part));
        if (end == path.size()) {
            return kErrorSuccess;
        }
        start = end + 1;
    }
}

bool isStringType(uint32_t type) {
    return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
}

// Moves `key` to the key at `path` below it, creating that when asked and allowed.
uint32_t locate(OpenKey* key, const std::vector<RegName>& path, bool create, bool* created) {
    const uint32_t status = key->store->findKey(key->id, path, &key->id);
    // Any result other than not-found, or not-found without create, is returned as it is.
    if (status != kErrorFileNotFound || !create) {
        return status;
    }
    // Creating needs the create-subkey right on the parent; key->access still holds the parent's
    // grant here, and the roots have every right.
    if (!allows(*key, kKeyCreateSubKey)) {
        return kErrorAccessDenied;
    }
    return key->store->createKey(key->id, path, &key->id, created);
}

uint32_t openKey(RegHandle parent, std::wstring_view subKey, uint32_t access, RegHandle* out,
                 bool create, uint32_t* disposition) {
    if (!out) {
        return kErrorInvalidParameter;
    }
    *out = kRegNull;
    std::vector<RegName> path;
    OpenKey key;
    bool created = false;
    uint32_t status = splitPath(subKey, &path);
    // The steps run in order and stop at the first failure, so a bad path is refused before the
    // parent handle is checked.
    if (status || (status = resolve(parent, &key)) ||
        (status = locate(&key, path, create, &created))) {
        return status;
    }
    // The new handle's rights come from the request alone; the parent's rights matter only for
    // creating.
    key.access = grantedAccess(access);
    *out = handles().add(std::move(key));
    if (disposition) {
        *disposition = created ? kRegCreatedNewKey : kRegOpenedExistingKey;
    }
    return kErrorSuccess;
}

// Resolves the key and checks that it was opened with `right`.
uint32_t keyWith(RegHandle handle, uint32_t right, OpenKey* key) {
    if (const uint32_t status = resolve(handle, key)) {
        return status;
    }
    return allows(*key, right) ? kErrorSuccess : kErrorAccessDenied;
}

// As keyWith, for a call on the value `name`.
uint32_t keyForValue(RegHandle handle, uint32_t right, std::wstring_view name, OpenKey* key,
                     RegName* folded) {
    // The length is checked before the handle, so an over-long name fails with invalid parameter
    // even when the handle is bad.
    if (name.size() > kMaxValueNameChars) {
        return kErrorInvalidParameter;
    }
    if (const uint32_t status = keyWith(handle, right, key)) {
        return status;
    }
    *folded = regName(name);
    return kErrorSuccess;
}

uint32_t getValue(RegHandle handle, std::wstring_view name, RegValue* value) {
    OpenKey key;
    RegName folded;
    if (const uint32_t status = keyForValue(handle, kKeyQueryValue, name, &key, &folded)) {
        return status;
    }
    return key.store->getValue(key.id, folded, value);
}

uint32_t copyOut(const RegValue& value, uint32_t* type, void* data, uint32_t* size) {
    // Data without a size is refused. The type is filled before any size check; without a size
    // only the type is returned, and with a size but no data the needed size is reported. A buffer
    // that is too small gets the needed size and kErrorMoreData with nothing copied: for 10 bytes
    // and a size of 8, the size becomes 10.
    if (data && !size) {
        return kErrorInvalidParameter;
    }
    if (type) {
        *type = value.type;
    }
    if (!size) {
        return kErrorSuccess;
    }
    const auto needed = static_cast<uint32_t>(value.data.size());
    if (data && *size < needed) {
        *size = needed;
        return kErrorMoreData;
    }
    if (data) {
        std::memcpy(data, value.data.data(), needed);
    }
    *size = needed;
    return kErrorSuccess;
}

uint32_t setValue(RegHandle handle, std::wstring_view name, uint32_t type, std::string_view data) {
    OpenKey key;
    RegName folded;
    if (const uint32_t status = keyForValue(handle, kKeySetValue, name, &key, &folded)) {
        return status;
    }
    return key.store->setValue(key.id, folded, type, data);
}

}  // namespace

uint32_t regOpenKey(RegHandle parent, std::wstring_view subKey, uint32_t access, RegHandle* out) {
    return finish(openKey(parent, subKey, access, out, false, nullptr));
}

uint32_t regOpenKey(RegHandle parent, std::string_view subKey, uint32_t access, RegHandle* out) {
    const std::optional<std::wstring> wide = decodeUtf8(subKey);
    // Invalid UTF-8 is refused with out set to null, as the wide path leaves it on failure.
    if (!wide) {
        if (out) {
            *out = kRegNull;
        }
        return finish(kErrorInvalidParameter);
    }
    return regOpenKey(parent, *wide, access, out);
}

uint32_t regCreateKey(RegHandle parent, std::wstring_view subKey, uint32_t access, RegHandle* out,
                      uint32_t* disposition) {
    return finish(openKey(parent, subKey, access, out, true, disposition));
}

uint32_t regCreateKey(RegHandle parent, std::string_view subKey, uint32_t access, RegHandle* out,
                      uint32_t* disposition) {
    const std::optional<std::wstring> wide = decodeUtf8(subKey);
    if (!wide) {
        if (out) {
            *out = kRegNull;
        }
        return finish(kErrorInvalidParameter);
    }
    return regCreateKey(parent, *wide, access, out, disposition);
}

uint32_t regCloseKey(RegHandle key) {
    // Closing a root succeeds and does nothing, since roots have no table entry.
    if (key == kHkeyCurrentUser || key == kHkeyLocalMachine) {
        return kErrorSuccess;
    }
    return finish(handles().remove(key) ? kErrorSuccess : kErrorInvalidHandle);
}

uint32_t regQueryValue(RegHandle key, std::wstring_view name, uint32_t* type, void* data,
                       uint32_t* size) {
    RegValue value;
    if (const uint32_t status = getValue(key, name, &value)) {
        return finish(status);
    }
    return finish(copyOut(value, type, data, size));
}

uint32_t regQueryValue(RegHandle key, std::string_view name, uint32_t* type, void* data,
                       uint32_t* size) {
    const std::optional<std::wstring> wide = decodeUtf8(name);
    RegValue value;
    if (const uint32_t status = wide ? getValue(key, *wide, &value) : kErrorInvalidParameter) {
        return finish(status);
    }
    // String data is stored as UTF-16LE; the narrow caller gets it as UTF-8, so the sizes it sees
    // are UTF-8 byte counts.
    if (isStringType(value.type)) {
        value.data = encodeUtf8(decodeUtf16Le(value.data));
    }
    return finish(copyOut(value, type, data, size));
}

uint32_t regSetValue(RegHandle key, std::wstring_view name, uint32_t type, const void* data,
                     uint32_t size) {
    // A null buffer is accepted only with size 0 and then stores an empty value.
    if (!data && size > 0) {
        return finish(kErrorInvalidParameter);
    }
    const std::string_view bytes(static_cast<const char*>(data), data ? size : 0);
    return finish(setValue(key, name, type, bytes));
}

uint32_t regSetValue(RegHandle key, std::string_view name, uint32_t type, const void* data,
                     uint32_t size) {
    const std::optional<std::wstring> wide = decodeUtf8(name);
    if (!wide || (!data && size > 0)) {
        return finish(kErrorInvalidParameter);
    }
    std::string bytes(static_cast<const char*>(data), data ? size : 0);
    // String data given as UTF-8 is stored as UTF-16LE; bytes that are not UTF-8 are refused.
    if (isStringType(type)) {
        const std::optional<std::wstring> text = decodeUtf8(bytes);
        if (!text) {
            return finish(kErrorInvalidParameter);
        }
        bytes = encodeUtf16Le(*text);
    }
    return finish(setValue(key, *wide, type, bytes));
}

uint32_t regSetString(RegHandle key, std::wstring_view name, std::wstring_view text) {
    // The text plus a two-byte UTF-16 terminator: "ab" gives 4 bytes and 2 zero bytes, 6 in all.
    std::string bytes = encodeUtf16Le(text);
    bytes.append(2, '\0');
    return finish(setValue(key, name, kRegSz, bytes));
}

uint32_t regDeleteValue(RegHandle key, std::wstring_view name) {
    OpenKey open;
    RegName folded;
    // Deleting a value needs the set-value right, as setting one does.
    if (const uint32_t status = keyForValue(key, kKeySetValue, name, &open, &folded)) {
        return finish(status);
    }
    return finish(open.store->deleteValue(open.id, folded));
}

uint32_t regDeleteValue(RegHandle key, std::string_view name) {
    const std::optional<std::wstring> wide = decodeUtf8(name);
    return wide ? regDeleteValue(key, *wide) : finish(kErrorInvalidParameter);
}

uint32_t regGetValue(RegHandle key, std::wstring_view name, RegValue* value) {
    return finish(value ? getValue(key, name, value) : kErrorInvalidParameter);
}

uint32_t regEnumValue(RegHandle key, uint32_t index, RegValue* value) {
    if (!value) {
        return finish(kErrorInvalidParameter);
    }
    OpenKey open;
    // Listing values needs the query-value right; the value at index comes from the store.
    if (const uint32_t status = keyWith(key, kKeyQueryValue, &open)) {
        return finish(status);
    }
    return finish(open.store->valueAt(open.id, index, value));
}

uint32_t regEnumKey(RegHandle key, uint32_t index, std::wstring* name) {
    if (!name) {
        return finish(kErrorInvalidParameter);
    }
    OpenKey open;
    // Listing subkeys needs the enumerate right; the name at index comes from the store.
    if (const uint32_t status = keyWith(key, kKeyEnumerateSubKeys, &open)) {
        return finish(status);
    }
    return finish(open.store->subKeyAt(open.id, index, name));
}

RegKeyHandle& RegKeyHandle::operator=(RegKeyHandle&& other) noexcept {
    // A self-move does nothing; otherwise the held key is closed before taking the other's, which
    // is left empty.
    if (this != &other) {
        close();
        m_key = other.release();
    }
    return *this;
}

RegHandle* RegKeyHandle::receive() {
    // Closes any held key first, so an open call writing through this pointer does not leak it.
    close();
    return &m_key;
}

void RegKeyHandle::close() {
    // Calling again does nothing, since the handle is nulled after the first close; the close
    // status is not returned.
    if (m_key != kRegNull) {
        regCloseKey(m_key);
        m_key = kRegNull;
    }
}

// Hands the key to the caller, who must close it; this object no longer does.
RegHandle RegKeyHandle::release() {
    const RegHandle key = m_key;
    m_key = kRegNull;
    return key;
}

}  // namespace platform
