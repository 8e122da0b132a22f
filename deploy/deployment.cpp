/*
 * Builds the installer's server and analytics tables, either from compiled values or by applying a
 * JSON document over them. applyDeployment parses the text and hands each root member to
 * applyMember, which routes it to a validator that writes into a copy of the tables. Only when
 * every member passes does the copy replace the caller's tables. loadDeployment feeds a host file
 * through that path and logs the outcome, and current() does this once per process with the file
 * the environment names.
 */
#include "deploy/deployment.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "platform/codepage.h"
#include "platform/host_file.h"
#include "utility/log.h"

namespace deploy {
namespace {

using Member = rapidjson::Value::ConstMemberIterator;

// A deployment document is a few hundred bytes.
constexpr size_t kMaxDocumentBytes = 1024 * 1024;

// These are the only keys home_pages may carry, and the codes compiledDeployment fills with a
// generated page; "default" serves any other code.
constexpr const char* kHomePageKeys[] = {"default", "tw", "kr", "vn", "th", "ru", "pt", "id",
                                         "es",      "fr", "jp", "ar", "fa", "de", "cn"};

// Accepts every byte above space except DEL, so bytes of 0x80 and up pass here and multi-byte
// UTF-8 is judged afterwards by decodeUtf8.
bool isUrlCharacter(char c) {
    return static_cast<unsigned char>(c) > 0x20 && c != 0x7F;
}

// An address the transfer layers can take as it stands: http(s), no blanks or controls.
std::string checkUrl(const rapidjson::Value& value, std::wstring& out) {
    if (!value.IsString()) {
        return "not a string";
    }
    std::string_view text(value.GetString(), value.GetStringLength());
    if (!text.starts_with("https://") && !text.starts_with("http://")) {
        return "not an http(s) address";
    }
    if (!std::all_of(text.begin(), text.end(), isUrlCharacter)) {
        return "blank or control character in address";
    }
    auto wide = platform::decodeUtf8(text);
    if (!wide) {
        return "not UTF-8";
    }
    // out is assigned only after every check has passed, so a rejected value leaves the caller's
    // field as it was.
    out = std::move(*wide);
    return {};
}

std::string checkServer(const rapidjson::Value& value, std::wstring& out) {
    std::string error = checkUrl(value, out);
    while (error.empty() && out.ends_with(L'/')) {
        out.pop_back();
    }
    return error;
}

// The ids go into a query string unescaped, so only their own alphabets pass.
std::string checkId(const rapidjson::Value& value, std::string_view alphabet, std::wstring& out) {
    // One character outside the alphabet rejects the value, e.g. "G-A&x=1" fails at '&'.
    // Byte-by-byte widening below is exact because both alphabets are ASCII.
    if (!value.IsString() || value.GetStringLength() == 0) {
        return "not a non-empty string";
    }
    std::string_view text(value.GetString(), value.GetStringLength());
    if (text.find_first_not_of(alphabet) != std::string_view::npos) {
        return "character outside its alphabet";
    }
    out.assign(text.begin(), text.end());
    return {};
}

// Entries are stored one by one, so on a later error earlier ones are already in tables;
// applyDeployment then discards that copy. Keys absent from the document keep their values, and a
// repeated key's last value wins.
std::string applyAnalytics(const rapidjson::Value& value, Deployment& tables) {
    if (!value.IsObject()) {
        return "not an object";
    }
    constexpr std::string_view kDigits = "0123456789";
    const std::string measurementAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ-" + std::string(kDigits);
    const std::string secretAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_" + std::string(kDigits);
    for (Member entry = value.MemberBegin(); entry != value.MemberEnd(); ++entry) {
        const std::string key(entry->name.GetString(), entry->name.GetStringLength());
        // A language code is two or three lower-case ASCII letters: "de" and "fil" pass, "English"
        // and "EN" do not.
        const bool shortCode =
            key.size() >= 2 && key.size() <= 3 &&
            std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (key != "default" && !shortCode) {
            return "analytics key '" + key + "' is not a language code";
        }
        const rapidjson::Value& ids = entry->value;
        // Exactly these two names: an extra member, a missing secret, or a duplicated name (which
        // leaves the other name absent) is refused.
        if (!ids.IsObject() || ids.MemberCount() != 2 || !ids.HasMember("measurement_id") ||
            !ids.HasMember("api_secret")) {
            return "analytics." + key + " needs exactly measurement_id and api_secret";
        }
        AnalyticsIds parsed;
        std::string error =
            checkId(ids["measurement_id"], measurementAlphabet, parsed.measurementId);
        if (error.empty()) {
            error = checkId(ids["api_secret"], secretAlphabet, parsed.apiSecret);
        }
        if (!error.empty()) {
            return "analytics." + key + ": " + error;
        }
        tables.analytics[key] = std::move(parsed);
    }
    return {};
}

std::string applyHomePages(const rapidjson::Value& value, Deployment& tables) {
    if (!value.IsObject()) {
        return "not an object";
    }
    for (Member entry = value.MemberBegin(); entry != value.MemberEnd(); ++entry) {
        const std::string key(entry->name.GetString(), entry->name.GetStringLength());
        if (std::find(std::begin(kHomePageKeys), std::end(kHomePageKeys), key) ==
            std::end(kHomePageKeys)) {
            return "home_pages key '" + key + "' is not one of the table's";
        }
        std::wstring url;
        if (std::string error = checkUrl(entry->value, url); !error.empty()) {
            return "home_pages." + key + ": " + error;
        }
        tables.homePages[key] = std::move(url);
    }
    return {};
}

std::string applyCaFile(const rapidjson::Value& value, const std::string& baseFolder,
                        Deployment& tables) {
    if (!value.IsString()) {
        return "not a string";
    }
    const std::string path(value.GetString(), value.GetStringLength());
    if (path.find('\0') != std::string::npos) {
        return "zero byte in path";
    }
    // An empty path clears caFile and a path starting with '/' is kept as written; any other is
    // joined to baseFolder and normalised, e.g. "/srv/d" and "certs/../ca.pem" give
    // "/srv/d/ca.pem".
    if (path.empty() || path.front() == '/') {
        tables.caFile = path;
    } else {
        tables.caFile = (std::filesystem::path(baseFolder) / path).lexically_normal().string();
    }
    return {};
}

std::string applyMember(const std::string& name, const rapidjson::Value& value,
                        const std::string& baseFolder, Deployment& tables) {
    // Each server member name maps through a pointer to member to the field it fills, so all seven
    // share checkServer.
    const std::pair<const char*, std::wstring Deployment::*> servers[] = {
        {"config_server", &Deployment::configServer},
        {"description_server", &Deployment::descriptionServer},
        {"description_server_cn", &Deployment::descriptionServerCn},
        {"package_server", &Deployment::packageServer},
        {"collection_server", &Deployment::collectionServer},
        {"analytics_server", &Deployment::analyticsServer},
        {"licence_site", &Deployment::licenceSite},
    };
    for (const auto& [key, field] : servers) {
        if (name == key) {
            return checkServer(value, tables.*field);
        }
    }
    if (name == "analytics") {
        return applyAnalytics(value, tables);
    }
    if (name == "home_pages") {
        return applyHomePages(value, tables);
    }
    if (name == "ca_file") {
        return applyCaFile(value, baseFolder, tables);
    }
    // Any other name, a misspelling included, rejects the whole document instead of being ignored.
    return "unknown member";
}

}  // namespace

// Falls back to "default"; at() throws std::out_of_range if that is missing too. Compiled tables
// have one, and documents only add or replace entries.
const AnalyticsIds& Deployment::analyticsFor(const std::string& languageCode) const {
    const auto entry = analytics.find(languageCode);
    return entry != analytics.end() ? entry->second : analytics.at("default");
}

const std::wstring& Deployment::homePageFor(const std::string& languageCode) const {
    const auto entry = homePages.find(languageCode);
    return entry != homePages.end() ? entry->second : homePages.at("default");
}

// The loop gives every kHomePageKeys code a generated page first, then "default" and "cn" are
// overwritten; reversed, the loop would replace them.
Deployment compiledDeployment() {
    Deployment tables;
    tables.configServer = L"https://cdn.tarvik.example";
    tables.descriptionServer = L"https://cdn.tarvik.example";
    tables.descriptionServerCn = L"https://dl.tarvik-cn.example";
    tables.packageServer = L"https://cdn.tarvik.example";
    tables.collectionServer = L"https://collect.tarvik.example";
    tables.analyticsServer = L"https://analytics.tarvik.example";
    tables.licenceSite = L"https://www.tarvikx.example";
    tables.analytics["default"] = {L"G-TRVKX00000", L"exampleSecretNotReal00"};
    tables.analytics["cn"] = {L"G-TRVKCN0000", L"exampleSecretCnNotReal"};
    for (const char* key : kHomePageKeys) {
        const std::string code = key;
        tables.homePages[code] =
            L"https://www.tarvik.example/" + std::wstring(code.begin(), code.end()) + L"/";
    }
    tables.homePages["default"] = L"https://www.tarvikx.example/en/";
    tables.homePages["cn"] = L"https://www.tarvik-cn.example/";
    return tables;
}

std::string applyDeployment(std::string_view json, const std::string& baseFolder,
                            Deployment& tables) {
    rapidjson::Document doc;
    // Iterative: a deeply nested document must not exhaust the stack.
    doc.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(json.data(),
                                                                                      json.size());
    // Encoding validation makes invalid UTF-8 a parse error, as are empty input and text after the
    // root value such as "{...} x"; the message carries the byte offset.
    if (doc.HasParseError()) {
        return std::string("JSON error at offset ") + std::to_string(doc.GetErrorOffset()) + ": " +
               rapidjson::GetParseError_En(doc.GetParseError());
    }
    if (!doc.IsObject()) {
        return "the root is not an object";
    }
    // The first failing member returns with tables untouched, and its text is prefixed with the
    // member name, e.g. "ca_file: not a string".
    Deployment updated = tables;
    for (Member member = doc.MemberBegin(); member != doc.MemberEnd(); ++member) {
        const std::string name(member->name.GetString(), member->name.GetStringLength());
        if (std::string error = applyMember(name, member->value, baseFolder, updated);
            !error.empty()) {
            return name + ": " + error;
        }
    }
    tables = std::move(updated);
    return {};
}

// The document's folder, made absolute, becomes the base for a relative ca_file. A read failure
// keeps its description as the reason; a rejected document leaves the compiled tables, so one log
// line reports either outcome.
Deployment loadDeployment(const std::string& hostPath) {
    Deployment tables = compiledDeployment();
    const platform::HostFile file = platform::readHostFile(hostPath, kMaxDocumentBytes);
    std::string error = platform::describeHostFileFailure(file, kMaxDocumentBytes);
    if (file.read()) {
        error = applyDeployment(file.bytes,
                                std::filesystem::absolute(hostPath).parent_path().string(), tables);
    }
    const std::wstring path = platform::decodeUtf8(hostPath).value_or(L"?");
    if (error.empty()) {
        TLOG(L"deployment %s", path);
    } else {
        TLOG(L"deployment %s not used, compiled tables kept: %s", path,
             platform::decodeUtf8(error).value_or(L"?"));
    }
    return tables;
}

const Deployment& current() {
    // A function-local static is initialised once, thread-safely, on the first call; the
    // environment is read only then, and an unset or empty variable means the compiled tables.
    static const Deployment tables = [] {
        const char* path = std::getenv("TARVIK_DEPLOYMENT");
        return path && *path ? loadDeployment(path) : compiledDeployment();
    }();
    return tables;
}

}  // namespace deploy
