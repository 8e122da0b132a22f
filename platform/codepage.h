#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text encodings at the layer's boundary. Wide text is UTF-32 in wchar_t and holds the same
// characters as the UTF-16 strings of the Windows code it stands for.
namespace platform {

// Strict UTF-8 decoding: nullopt for any invalid sequence, as Windows' conversion with
// MB_ERR_INVALID_CHARS would refuse it.
std::optional<std::wstring> decodeUtf8(std::string_view bytes);

// Encodes wide text as UTF-8; unpaired surrogates and out-of-range values become U+FFFD.
std::string encodeUtf8(std::wstring_view text);

// Host names and arguments (file names, argv) are bytes, UTF-8 by convention only. These map
// them to wide text and back without loss: bytes that are not UTF-8 become lone surrogates.
std::wstring decodeHostText(std::string_view bytes);
std::string encodeHostText(std::wstring_view text);

// UTF-16LE bytes (surrogate pairs for characters above U+FFFF) and back.
std::string encodeUtf16Le(std::wstring_view text);
std::wstring decodeUtf16Le(std::string_view bytes);

}  // namespace platform
