/*
 * Reads the expected package digests from a configuration object and checks a downloaded file
 * against them through OpenSSL's EVP digest interface. readPackageDigest keeps a value only when
 * it is a hex string of the right length and lowers its case. packageDigestMatches hashes the file
 * with SHA-256 when that digest is named, otherwise with MD5, and compares the result with
 * fileDigest's lower-case hex text.
 */
#include "model/package_digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <string_view>

#include "platform/paths.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace {

// Hex digits per digest, two for each byte: 16 bytes for MD5 and 32 for SHA-256.
constexpr size_t kMd5Digits = 32;
constexpr size_t kSha256Digits = 64;
constexpr size_t kReadBlock = 1 << 16;

// A wrong length or any non-hex character returns empty, which counts as not named. Upper-case
// digits are lowered so that a value such as AB12… compares equal to fileDigest's lower-case
// output.
std::string digestMember(const rapidjson::Value& package, const char* name, size_t digits) {
    const auto member = package.FindMember(name);
    if (member == package.MemberEnd() || !member->value.IsString()) {
        return {};
    }
    std::string text(member->value.GetString(), member->value.GetStringLength());
    const bool isHex = std::all_of(text.begin(), text.end(),
                                   [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (text.size() != digits || !isHex) {
        return {};
    }
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Lower-case hexadecimal digest of the file, empty when it cannot be read.
std::string fileDigest(const std::wstring& path, const EVP_MD* kind) {
    std::ifstream in(platform::toHostPath(path), std::ios::binary);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                          &EVP_MD_CTX_free);
    if (!in || !context || EVP_DigestInit_ex(context.get(), kind, nullptr) != 1) {
        return {};
    }
    std::string block(kReadBlock, '\0');
    // The loop also runs after a short final read: read fails at end of file, but gcount still
    // holds what was read. For example, a 70000-byte file gives one 65536-byte block, then 4464
    // bytes.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        if (EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(in.gcount())) != 1) {
            return {};
        }
    }
    // bad signals a read error rather than end of file, so a file that was only partly read is
    // never reported as hashed.
    if (in.bad()) {
        return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return {};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0x3c becomes the text 3c.
        text.push_back(kDigits[digest[i] >> 4]);
        text.push_back(kDigits[digest[i] & 0x0f]);
    }
    return text;
}

}  // namespace

PackageDigest readPackageDigest(const rapidjson::Value& package) {
    return {digestMember(package, "md5", kMd5Digits),
            digestMember(package, "sha256", kSha256Digits)};
}

bool packageDigestMatches(const std::wstring& path, const PackageDigest& expected) {
    if (expected.empty()) {
        return true;
    }
    const bool sha = !expected.sha256.empty();
    const std::string& want = sha ? expected.sha256 : expected.md5;
    const std::string actual = fileDigest(path, sha ? EVP_sha256() : EVP_md5());
    // An unreadable file gives an empty text, which never equals a validated digest, so it counts
    // as a mismatch.
    if (actual == want) {
        return true;
    }
    TLOG(L"package digest mismatch %s: expected %s %s, actual %s", path, sha ? L"sha256" : L"md5",
         utility::ansiToWide(want), utility::ansiToWide(actual));
    return false;
}
