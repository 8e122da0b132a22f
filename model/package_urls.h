#pragma once

#include <string>
#include <string_view>

#include "model/package_digest.h"

// Where the two installer packages are fetched from: primary and spare addresses of each.
struct PackageUrls {
    std::wstring packageUrl;  // Tarvik9 installer
    std::wstring packageSpareUrl;
    std::wstring xPackageUrl;  // TarvikX installer
    std::wstring xPackageSpareUrl;
    PackageDigest packageDigest;
    PackageDigest xPackageDigest;

    bool operator==(const PackageUrls&) const = default;
};

// JSON with an object at its root.
bool isJsonObject(std::string_view json);

// Applies the remote configuration document over `urls`: the members it holds replace their
// fields (a package object present sets its digest, named or not), then an empty spare address
// takes its primary one. False, with `urls` untouched, when
// the text is not JSON with an object at its root.
bool applyRemoteConfig(std::string_view json, PackageUrls& urls);
