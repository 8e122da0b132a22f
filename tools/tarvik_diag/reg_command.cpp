/*
 * Carries out "tarvik-diag reg". regCommand parses the arguments and either prints the parse error
 * or dispatches to add, query or remove, each of which opens or creates the key through the
 * platform registry layer and reports failures in reg's wording. Success messages and query
 * listings go to stdout, errors go to stderr, and the exit status is 0 or 1. Query output shows
 * each value as its name, type name and data text, with helpers turning the raw stored bytes into
 * reg's text.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "tools/tarvik_diag/commands.h"
#include "tools/tarvik_diag/reg_args.h"

namespace diag {
namespace {

using platform::RegKeyHandle;
using platform::RegValue;

// Printed on stdout after a successful add or delete; query prints its listing instead.
constexpr const char* kDone = "The operation completed successfully.";

// Maps a non-zero registry status to reg's error line on stderr and returns exit status 1.
// Statuses without a mapping print their number, so callers need no handling of their own.
int fail(uint32_t status) {
    switch (status) {
        case platform::kErrorFileNotFound:
            std::fputs(
                "ERROR: The system was unable to find the specified registry key or value.\n",
                stderr);
            break;
        case platform::kErrorAccessDenied:
            std::fputs("ERROR: Access is denied.\n", stderr);
            break;
        case platform::kErrorInvalidParameter:
        case platform::kErrorBadPathname:
            std::fputs("ERROR: Invalid key name.\n", stderr);
            break;
        default:
            std::fprintf(stderr, "ERROR: The registry operation failed with status %u.\n", status);
            break;
    }
    return 1;
}

// Gives two upper-case hex digits per byte with no separators, so the bytes 0x01 and 0xAB give
// "01AB". An empty input gives an empty string.
std::string hexBytes(const std::string& bytes) {
    std::string text;
    char digits[3];
    for (const char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
        text += digits;
    }
    return text;
}

// Reads a Number from the first sizeof(Number) bytes in host order and prints it as lower-case hex
// with a 0x prefix, so 255 gives "0xff". Callers must check the size first, because memcpy reads
// that many bytes.
template <typename Number>
std::string hexNumber(const std::string& bytes) {
    Number number = 0;
    std::memcpy(&number, bytes.data(), sizeof number);
    // Room for "0x", sixteen digits of a 64-bit value and the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, static_cast<uint64_t>(number));
    return text;
}

// reg's text for the data: strings up to their terminator, numbers in hex, the rest as bytes.
std::string dataText(const RegValue& value) {
    switch (value.type) {
        case platform::kRegSz:
        case platform::kRegExpandSz: {
            const std::wstring text = platform::decodeUtf16Le(value.data);
            // Cuts the text at the first NUL, which drops the stored terminator. With no NUL, find
            // returns npos and substr keeps the whole text.
            return platform::encodeUtf8(text.substr(0, text.find(L'\0')));
        }
        case platform::kRegDword:
            // A DWORD whose data is not exactly 4 bytes is shown as raw bytes instead of being
            // read as a number; a QWORD needs exactly 8.
            return value.data.size() == 4 ? hexNumber<uint32_t>(value.data) : hexBytes(value.data);
        case platform::kRegQword:
            return value.data.size() == 8 ? hexNumber<uint64_t>(value.data) : hexBytes(value.data);
        default:
            return hexBytes(value.data);
    }
}

std::string typeText(uint32_t type) {
    switch (type) {
        case platform::kRegNone:
            return "REG_NONE";
        case platform::kRegSz:
            return "REG_SZ";
        case platform::kRegExpandSz:
            return "REG_EXPAND_SZ";
        case platform::kRegBinary:
            return "REG_BINARY";
        case platform::kRegDword:
            return "REG_DWORD";
        case platform::kRegMultiSz:
            return "REG_MULTI_SZ";
        case platform::kRegQword:
            return "REG_QWORD";
        // Types without a name are printed as their number in hex.
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", type);
            return text;
        }
    }
}

void printValue(const RegValue& value) {
    // The empty name is the key's default value, which reg lists as (Default).
    const std::string name = value.name.empty() ? "(Default)" : platform::encodeUtf8(value.name);
    std::printf("    %s    %s    %s\n", name.c_str(), typeText(value.type).c_str(),
                dataText(value).c_str());
}

int add(const RegRequest& request) {
    RegKeyHandle key;
    uint32_t status = platform::regCreateKey(request.root, request.subKey, platform::kKeyAllAccess,
                                             key.receive());
    // Without /v or /ve, only the key is created. Checking the create status first means no value
    // is written through a key that failed to open.
    if (status == 0 && request.valueName) {
        status =
            platform::regSetValue(key.get(), *request.valueName, request.type, request.data.data(),
                                  static_cast<uint32_t>(request.data.size()));
    }
    if (status != 0) {
        return fail(status);
    }
    std::puts(kDone);
    return 0;
}

int queryValue(const RegRequest& request, platform::RegHandle key) {
    RegValue value;
    // valueName is set here, because query calls queryValue only when it is present.
    if (const uint32_t status = platform::regGetValue(key, *request.valueName, &value)) {
        return fail(status);
    }
    // The key path is printed only after the value was read, so a missing value leaves stdout
    // empty.
    std::printf("\n%s\n", platform::encodeUtf8(request.keyPath).c_str());
    printValue(value);
    std::puts("");
    return 0;
}

// The key's values, a blank line, then the full paths of its sub-keys.
int queryKey(const RegRequest& request, platform::RegHandle key) {
    const std::string path = platform::encodeUtf8(request.keyPath);
    std::printf("\n%s\n", path.c_str());
    RegValue value;
    // Indices count up from 0, and enumeration stops at the first non-zero status. An error
    // therefore ends the listing without any report.
    for (uint32_t i = 0; platform::regEnumValue(key, i, &value) == 0; ++i) {
        printValue(value);
    }
    std::puts("");
    std::wstring name;
    for (uint32_t i = 0; platform::regEnumKey(key, i, &name) == 0; ++i) {
        std::printf("%s\\%s\n", path.c_str(), platform::encodeUtf8(name).c_str());
    }
    return 0;
}

// Opens the key for reading. A value name selects the single-value listing; without one, the whole
// key is listed.
int query(const RegRequest& request) {
    RegKeyHandle key;
    if (const uint32_t status =
            platform::regOpenKey(request.root, request.subKey, platform::kKeyRead, key.receive())) {
        return fail(status);
    }
    return request.valueName ? queryValue(request, key.get()) : queryKey(request, key.get());
}

int remove(const RegRequest& request) {
    RegKeyHandle key;
    uint32_t status =
        platform::regOpenKey(request.root, request.subKey, platform::kKeySetValue, key.receive());
    if (status == 0) {
        // The parser refuses a delete without /v or /ve, so valueName is set here. The key is
        // opened only with the right to set values.
        status = platform::regDeleteValue(key.get(), *request.valueName);
    }
    if (status != 0) {
        return fail(status);
    }
    std::puts(kDone);
    return 0;
}

}  // namespace

int regCommand(const Args& args) {
    const RegParseResult parsed = parseRegArgs(args);
    if (!parsed.request) {
        // Parse errors already carry reg's wording and usage hint; they go to stderr with exit
        // status 1.
        std::fprintf(stderr, "%s\n", parsed.error.c_str());
        return 1;
    }
    switch (parsed.request->operation) {
        case RegOperation::kAdd:
            return add(*parsed.request);
        case RegOperation::kQuery:
            return query(*parsed.request);
        case RegOperation::kDelete:
            return remove(*parsed.request);
    }
    // Reached only for an operation value outside the enumeration.
    return 1;
}

}  // namespace diag
