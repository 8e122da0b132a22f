/*
 * Splits the input at newlines into at most 64 arguments for the reg parser, which must fail with
 * an "ERROR: " message or give a request on an HKEY_ key whose added value's data fits its type.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tarvik_diag/reg_args.h"

namespace {

// The bytes that reg would store must fit the type it was asked for.
bool dataFits(const diag::RegRequest& request) {
    // DWORD needs 4 bytes, QWORD 8, binary any length, and every other type a nonzero even count
    // of bytes.
    switch (request.type) {
        case platform::kRegDword:
            return request.data.size() == 4;
        case platform::kRegQword:
            return request.data.size() == 8;
        case platform::kRegBinary:
            return true;
        default:
            return request.data.size() >= 2 && request.data.size() % 2 == 0;
    }
}

}  // namespace

// One argument per line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    size_t start = 0;
    // A trailing newline yields one more empty argument, so "a\n" gives "a" and "".
    while (start <= bytes.size() && args.size() < 64) {
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        args.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    const diag::RegParseResult result = diag::parseRegArgs(args);
    if (!result.request) {
        if (result.error.rfind("ERROR: ", 0) != 0) {
            __builtin_trap();
        }
        return 0;
    }
    const diag::RegRequest& request = *result.request;
    // A sub key may be empty but must not end in a backslash.
    const bool keyed = request.keyPath.rfind(L"HKEY_", 0) == 0 &&
                       (request.subKey.empty() || request.subKey.back() != L'\\');
    const bool adding = request.operation == diag::RegOperation::kAdd && request.valueName;
    if (!keyed || (adding && !dataFits(request))) {
        __builtin_trap();
    }
    return 0;
}
