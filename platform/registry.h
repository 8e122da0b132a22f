#pragma once

#include "platform/access_rights.h"

#include <cstdint>
#include <string>
#include <string_view>

// The registry of the emulated Windows: HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE, kept in the
// prefix's registry.db so that several processes can read and write it at once. Key and value
// names are matched without regard to case and keep the case they were created with; a path
// separates keys with "\". Every function returns a Windows status (0 on success, codes of
// platform/last_error.h otherwise), also stores a failure as the thread's last error, and is
// safe from any thread.
//
// Narrow names are in the ANSI code page, which is UTF-8 here. As with the Windows "A"
// functions, string data (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) passes through the narrow
// overloads as narrow text and is stored as UTF-16LE.
namespace platform {

// An open key, or one of the predefined roots. Handles of a key stay with the registry they
// were opened in, even when the prefix changes afterwards.
enum class RegHandle : uintptr_t {};

inline constexpr RegHandle kRegNull{0};
inline constexpr RegHandle kHkeyCurrentUser{0x80000001u};
inline constexpr RegHandle kHkeyLocalMachine{0x80000002u};

enum RegAccess : uint32_t {
    kKeyQueryValue = 0x0001,
    kKeySetValue = 0x0002,
    kKeyCreateSubKey = 0x0004,
    kKeyEnumerateSubKeys = 0x0008,
    kKeyWow64_64Key = 0x0100,  // one registry view only: accepted and ignored
    kKeyWow64_32Key = 0x0200,
    kKeyRead = 0x20019,
    kKeyWrite = 0x20006,
    kKeyAllAccess = 0xF003F,
    kMaximumAllowed = 0x02000000,
};

enum RegType : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

enum RegDisposition : uint32_t {
    kRegCreatedNewKey = 1,
    kRegOpenedExistingKey = 2,
};

// Statuses of the registry beyond the common last-error codes.
enum RegStatus : uint32_t {
    kErrorBadPathname = 161,       // a path that starts with "\" or has an empty key name
    kErrorRegistryCorrupt = 1015,  // registry.db is not a database
    kErrorRegistryIoFailed = 1016,
    kErrorUnsupportedType = 1630,
};

// RegOpenKeyEx: opens `subKey` (empty: the key itself again) below an open key or a root.
// `out` is null on failure.
uint32_t regOpenKey(RegHandle parent, std::wstring_view subKey, uint32_t access, RegHandle* out);
uint32_t regOpenKey(RegHandle parent, std::string_view subKey, uint32_t access, RegHandle* out);

// RegCreateKeyEx: opens `subKey`, creating it and any missing parents. `disposition` (may be
// null) tells whether the key was created.
uint32_t regCreateKey(RegHandle parent, std::wstring_view subKey, uint32_t access, RegHandle* out,
                      uint32_t* disposition = nullptr);
uint32_t regCreateKey(RegHandle parent, std::string_view subKey, uint32_t access, RegHandle* out,
                      uint32_t* disposition = nullptr);

// RegCloseKey. Closing a root does nothing.
uint32_t regCloseKey(RegHandle key);

// RegQueryValueEx. With `data` null, `*size` receives the size the data needs. When `*size` is
// smaller than that the result is 234 (more data) and `*size` is the size needed. `type` and
// `size` may be null. The narrow form measures string data in narrow bytes.
uint32_t regQueryValue(RegHandle key, std::wstring_view name, uint32_t* type, void* data,
                       uint32_t* size);
uint32_t regQueryValue(RegHandle key, std::string_view name, uint32_t* type, void* data,
                       uint32_t* size);

// RegSetValueEx: stores `size` bytes as given (REG_SZ data is UTF-16LE with its terminator).
uint32_t regSetValue(RegHandle key, std::wstring_view name, uint32_t type, const void* data,
                     uint32_t size);
uint32_t regSetValue(RegHandle key, std::string_view name, uint32_t type, const void* data,
                     uint32_t size);

// Stores `text` as REG_SZ: UTF-16LE with its terminator.
uint32_t regSetString(RegHandle key, std::wstring_view name, std::wstring_view text);

// RegDeleteValue.
uint32_t regDeleteValue(RegHandle key, std::wstring_view name);
uint32_t regDeleteValue(RegHandle key, std::string_view name);

struct RegValue {
    std::wstring name;
    uint32_t type = kRegNone;
    std::string data;  // the stored bytes
};

// One whole value, whatever its size.
uint32_t regGetValue(RegHandle key, std::wstring_view name, RegValue* value);

// RegEnumValue and RegEnumKeyEx: the entry at `index`, 259 (no more items) past the last one.
// Values come in the order they were created, sub-keys in the order of their names.
uint32_t regEnumValue(RegHandle key, uint32_t index, RegValue* value);
uint32_t regEnumKey(RegHandle key, uint32_t index, std::wstring* name);

// Sole owner of an open key; closes it when destroyed.
class RegKeyHandle {
  public:
    RegKeyHandle() = default;
    explicit RegKeyHandle(RegHandle key) : m_key(key) {}
    RegKeyHandle(RegKeyHandle&& other) noexcept : m_key(other.release()) {}
    RegKeyHandle& operator=(RegKeyHandle&& other) noexcept;
    RegKeyHandle(const RegKeyHandle&) = delete;
    RegKeyHandle& operator=(const RegKeyHandle&) = delete;
    ~RegKeyHandle() { close(); }

    RegHandle get() const { return m_key; }
    bool valid() const { return m_key != kRegNull; }
    // Closes the key held and returns the place for an open call to store a new one.
    RegHandle* receive();
    void close();
    RegHandle release();

  private:
    RegHandle m_key = kRegNull;
};

}  // namespace platform
