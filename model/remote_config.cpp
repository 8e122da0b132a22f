/*
 * Reads package addresses and digests from a remote JSON object into PackageUrls: "tarvikx" feeds
 * the x fields, "dad9x" or else "dad9" feeds the main ones, and each spare left empty then takes
 * its primary.
 */
#include "model/json_object.h"
#include "model/package_urls.h"

namespace {

// A digest left from an earlier document would belong to the addresses it replaced.
void copyPackageUrls(const rapidjson::Value& package, std::wstring& url, std::wstring& spareUrl,
                     PackageDigest& digest) {
    if (package.IsObject()) {
        json_object::stringMember(package, "url", url);
        json_object::stringMember(package, "url_spare", spareUrl);
        digest = readPackageDigest(package);
    }
}

}  // namespace

bool isJsonObject(std::string_view json) {
    rapidjson::Document document;
    return json_object::parse(json, document);
}

bool applyRemoteConfig(std::string_view json, PackageUrls& urls) {
    rapidjson::Document document;
    if (!json_object::parse(json, document)) {
        return false;
    }
    if (const auto x = document.FindMember("tarvikx"); x != document.MemberEnd()) {
        copyPackageUrls(x->value, urls.xPackageUrl, urls.xPackageSpareUrl, urls.xPackageDigest);
    }
    auto nine = document.FindMember("dad9x");
    // A "dad9x" that is not an object gives way to "dad9", but a "dad9" that is not an object is
    // still passed on, and copyPackageUrls then ignores it.
    if (nine == document.MemberEnd() || !nine->value.IsObject()) {
        nine = document.FindMember("dad9");
    }
    if (nine != document.MemberEnd()) {
        copyPackageUrls(nine->value, urls.packageUrl, urls.packageSpareUrl, urls.packageDigest);
    }
    // Runs for every parsed document, so an earlier primary fills an empty spare even when this
    // document names no package.
    if (urls.packageSpareUrl.empty()) {
        urls.packageSpareUrl = urls.packageUrl;
    }
    if (urls.xPackageSpareUrl.empty()) {
        urls.xPackageSpareUrl = urls.xPackageUrl;
    }
    return true;
}
