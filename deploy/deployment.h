#pragma once

#include <map>
#include <string>
#include <string_view>

// Where the installer's servers live and which analytics property it reports to. The product
// tables are compiled in; a JSON file named by $TARVIK_DEPLOYMENT replaces them at run time (the
// demo and the tests point the installer at a local maker server that way).
//
// Server entries are base URLs: scheme, host, optional port and path prefix, no trailing "/".
// The callers append their fixed paths ("/player_files/en/brisca", "/collection/biz/upload" ...).
namespace deploy {

struct AnalyticsIds {
    std::wstring measurementId;  // "G-" and upper-case letters and digits
    std::wstring apiSecret;      // base64url alphabet

    bool operator==(const AnalyticsIds&) const = default;
};

struct Deployment {
    std::wstring configServer;         // remote configuration document
    std::wstring descriptionServer;    // package descriptions, every language but "cn"
    std::wstring descriptionServerCn;  // package descriptions for "cn"
    std::wstring packageServer;        // built-in default installer package URLs
    std::wstring collectionServer;     // event reporter's collection endpoint
    std::wstring analyticsServer;      // Measurement Protocol endpoint
    std::wstring licenceSite;          // web site holding the licence page

    // Keyed by short language code; "default" serves every code without an entry.
    std::map<std::string, AnalyticsIds> analytics;
    // Full page addresses keyed by short language code: "tw", "kr", "vn", "th", "ru", "pt",
    // "id", "es", "fr", "jp", "ar", "fa", "de", "cn"; "default" serves the rest.
    std::map<std::string, std::wstring> homePages;

    // Host path of a PEM file with CA certificates trusted besides the system's; empty for none.
    std::string caFile;

    const AnalyticsIds& analyticsFor(const std::string& languageCode) const;
    const std::wstring& homePageFor(const std::string& languageCode) const;

    bool operator==(const Deployment&) const = default;
};

// The product's compiled tables.
Deployment compiledDeployment();

// Applies a deployment document over `tables`. Every member present replaces its counterpart;
// "analytics" and "home_pages" replace entry by entry. A relative "ca_file" is taken from
// `baseFolder`. Returns an empty text on success; otherwise the reason, and `tables` is left as
// it was: a document is taken whole or not at all.
//
// {"config_server": "https://...", "description_server": "...", "description_server_cn": "...",
//  "package_server": "...", "collection_server": "...", "analytics_server": "...",
//  "licence_site": "...", "ca_file": "ca.pem",
//  "analytics": {"default": {"measurement_id": "G-...", "api_secret": "..."}, "cn": {...}},
//  "home_pages": {"default": "https://...", "cn": "https://..."}}
std::string applyDeployment(std::string_view json, const std::string& baseFolder,
                            Deployment& tables);

// The tables in force: the compiled ones, replaced by $TARVIK_DEPLOYMENT's file when it names
// one that applies. Loaded once; a rejected file is logged and the compiled tables stay.
const Deployment& current();

// The tables for a named file over the compiled ones (what current() does once).
Deployment loadDeployment(const std::string& hostPath);

}  // namespace deploy
