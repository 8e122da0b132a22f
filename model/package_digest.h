#pragma once

#include <string>

#include <rapidjson/document.h>

// What a package's bytes must hash to, as the configuration document names it: lower-case
// hexadecimal, empty when not named. SHA-256 is checked when both are named.
struct PackageDigest {
    std::string md5;
    std::string sha256;

    bool empty() const { return md5.empty() && sha256.empty(); }
    bool operator==(const PackageDigest&) const = default;
};

// The "md5" and "sha256" members of a package object; a value that is not a digest of its kind
// counts as absent, so a typo cannot block every install.
PackageDigest readPackageDigest(const rapidjson::Value& package);

// True when nothing is expected or the file at `path` (a Windows path) hashes to what is. A
// mismatch is logged with both digests.
bool packageDigestMatches(const std::wstring& path, const PackageDigest& expected);
