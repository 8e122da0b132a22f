/*
 * Computes an MD5 digest through OpenSSL's EVP digest interface and renders it as lower-case
 * hexadecimal.
 */
#include "telemetry/md5.h"

#include <openssl/evp.h>

#include <memory>

namespace telemetry {

std::string md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    // If any step fails, the result is an empty string, never a partial digest. On every path the
    // context is freed by the unique_ptr.
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    // Each byte becomes two digits, high nibble first, so MD5's 16 bytes give 32 characters. For
    // example, 0x4e gives "4e".
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0x0f]);
    }
    return text;
}

}  // namespace telemetry
