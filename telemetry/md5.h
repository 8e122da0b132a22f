#pragma once

#include <string>
#include <string_view>

namespace telemetry {

// 32 lower-case hexadecimal digits of the MD5 digest (RFC 1321) of `bytes`.
std::string md5Hex(std::string_view bytes);

}  // namespace telemetry
