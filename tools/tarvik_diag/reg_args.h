#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/registry.h"

// The command line of "tarvik-diag reg", written as for the Windows reg tool:
//   reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
//   reg query KEY [/v NAME | /ve]
//   reg delete KEY (/v NAME | /ve) [/f]
// Switches may start with "/" or "-" and ignore case; "/reg:32" and "/reg:64" are accepted.
// Nothing asks for confirmation: add overwrites and delete deletes, as with /f.
namespace diag {

enum class RegOperation { kAdd, kQuery, kDelete };

struct RegRequest {
    RegOperation operation = RegOperation::kQuery;
    platform::RegHandle root = platform::kHkeyCurrentUser;
    std::wstring keyPath;                   // as printed: the root spelled out, then the sub-key
    std::wstring subKey;                    // below the root
    std::optional<std::wstring> valueName;  // empty text for the default value
    uint32_t type = platform::kRegSz;
    std::string data;  // the bytes to store
};

struct RegParseResult {
    std::optional<RegRequest> request;
    std::string error;  // the "ERROR: ..." text when there is no request
};

RegParseResult parseRegArgs(const std::vector<std::string>& args);

}  // namespace diag
