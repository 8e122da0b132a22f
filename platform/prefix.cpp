/*
 * Builds the emulated Windows environment on disk. The prefix folder comes from TARVIK_PREFIX or
 * the XDG data folder, and a default prefix.json is written there when missing. That file is
 * applied over the Prefix defaults before drive C:, the profile and system folders and the tool
 * links are created. One Prefix per process lives behind a mutex: currentPrefix loads it on first
 * use, and reloadPrefix replaces it, destroying the object that earlier references point to.
 * applyPrefixSettings changes only fields the JSON names with the right type.
 */
#include "platform/prefix.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "platform/host_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A prefix.json is a few hundred bytes.
constexpr uint64_t kMaxSettingsBytes = 1024 * 1024;

std::mutex g_prefixMutex;
std::unique_ptr<Prefix> g_prefix;

// An empty value counts as unset, so HOME= falls back just like a missing HOME.
std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// With HOME=/home/u and no XDG_DATA_HOME this gives /home/u/.local/share/tarvik/prefix; with
// neither set, /tmp/.local/share/tarvik/prefix.
std::string defaultRoot() {
    const std::string home = envOr("HOME", "/tmp");
    return envOr("XDG_DATA_HOME", home + "/.local/share") + "/tarvik/prefix";
}

// With root /p, "drive_c/" gives /p/drive_c and "../x" gives /x. The loop cuts the slash that
// lexically_normal keeps after a trailing separator and stops at one character, so "/" stays "/".
std::string absoluteFolder(const std::string& root, const std::string& path) {
    fs::path folder = fs::path(path).is_absolute() ? fs::path(path) : fs::path(root) / path;
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

// C: maps to drive_c, which is resolved against the root when read back, and Z: maps to the host
// root. The version values match the Prefix defaults.
std::string defaultPrefixJson(const std::string& userName) {
    using rapidjson::StringRef;
    rapidjson::Document doc(rapidjson::kObjectType);
    auto& a = doc.GetAllocator();
    rapidjson::Value drives(rapidjson::kObjectType);
    rapidjson::Value c(rapidjson::kObjectType);
    c.AddMember("path", "drive_c", a).AddMember("type", "fixed", a);
    rapidjson::Value z(rapidjson::kObjectType);
    z.AddMember("path", "/", a).AddMember("type", "network", a);
    drives.AddMember("C", c, a).AddMember("Z", z, a);
    doc.AddMember("drives", drives, a);
    rapidjson::Value windows(rapidjson::kObjectType);
    windows.AddMember("major", 6, a).AddMember("minor", 2, a).AddMember("build", 19045, a);
    windows.AddMember("trueMajor", 10, a);
    windows.AddMember("architecture", "x64", a);
    doc.AddMember("windows", windows, a);
    doc.AddMember("uiLanguage", languageIdFromLocaleName(envOr("LANG", "en_US")), a);
    doc.AddMember("user", rapidjson::Value(userName.c_str(), a), a);
    rapidjson::StringBuffer out;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
    doc.Accept(writer);
    return std::string(out.GetString(), out.GetSize()) + "\n";
}

// Several processes may create the prefix at once: the file appears whole or not at all.
void writeFileAtomically(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::error_code ignored;
    // rename replaces the target in one step. remove only finds the temp file when rename failed,
    // and a file that never appears leaves the defaults when read.
    fs::rename(temp, path, ignored);
    fs::remove(temp, ignored);
}

// Merges into prefix.drives without clearing it, so drives not named in the JSON stay. Only
// one-letter names from A to Z, in either case, with a string path are taken.
void readDrives(const rapidjson::Value& drives, Prefix& prefix) {
    for (auto it = drives.MemberBegin(); it != drives.MemberEnd(); ++it) {
        const std::string name(it->name.GetString(), it->name.GetStringLength());
        const char letter =
            name.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])))
                             : 0;
        if (letter < 'A' || letter > 'Z' || !it->value.IsObject() || !it->value.HasMember("path") ||
            !it->value["path"].IsString()) {
            continue;
        }
        const auto& spec = it->value;
        DriveMapping drive;
        drive.letter = static_cast<wchar_t>(letter);
        drive.hostRoot = absoluteFolder(prefix.root, spec["path"].GetString());
        if (spec.HasMember("type") && spec["type"].IsString()) {
            drive.type = spec["type"].GetString();
        }
        if (spec.HasMember("fileSystem") && spec["fileSystem"].IsString()) {
            drive.fileSystem = spec["fileSystem"].GetString();
        }
        if (spec.HasMember("freeBytes") && spec["freeBytes"].IsUint64()) {
            drive.freeBytes = spec["freeBytes"].GetUint64();
        }
        if (spec.HasMember("solidState") && spec["solidState"].IsBool()) {
            drive.solidState = spec["solidState"].GetBool();
        }
        // A letter named twice (as "d" and "D") keeps its last mapping.
        std::erase_if(prefix.drives,
                      [&drive](const DriveMapping& d) { return d.letter == drive.letter; });
        prefix.drives.push_back(std::move(drive));
    }
    // Sorting after all merges keeps the drives ordered by letter.
    std::sort(prefix.drives.begin(), prefix.drives.end(),
              [](const DriveMapping& a, const DriveMapping& b) { return a.letter < b.letter; });
}

// IsUint fails for negative, fractional or wider than 32-bit values, which then fall back.
uint32_t uintOr(const rapidjson::Value& object, const char* key, uint32_t fallback) {
    return object.HasMember(key) && object[key].IsUint() ? object[key].GetUint() : fallback;
}

// The name becomes a folder under C:\users, so it must be one plain Windows file name.
bool isUsableUserName(std::string_view name) {
    // The explicit length 10 puts the NUL character in the set. A plain literal would end before
    // it, and names holding a NUL would pass.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:*?\"<>|\0", 10)) == std::string_view::npos;
}

// Uses the effective user's account name, else $USER, else "user". An unusable name, such as one
// with a colon, also gives "user".
std::string currentUserName() {
    const passwd* entry = getpwuid(geteuid());
    const std::string name = entry ? entry->pw_name : envOr("USER", "user");
    return isUsableUserName(name) ? name : "user";
}

}  // namespace

void applyPrefixSettings(std::string_view json, Prefix& prefix) {
    rapidjson::Document doc;
    // Iterative: a deeply nested document must not exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    // A parse error leaves prefix untouched. Otherwise each section applies on its own, so a bad
    // "windows" entry does not stop "user" from applying.
    if (doc.HasParseError() || !doc.IsObject()) {
        return;
    }
    if (doc.HasMember("drives") && doc["drives"].IsObject()) {
        readDrives(doc["drives"], prefix);
    }
    if (doc.HasMember("windows") && doc["windows"].IsObject()) {
        const auto& windows = doc["windows"];
        prefix.versionMajor = uintOr(windows, "major", prefix.versionMajor);
        prefix.versionMinor = uintOr(windows, "minor", prefix.versionMinor);
        prefix.build = uintOr(windows, "build", prefix.build);
        // Builds from 10240 on are Windows 10 and later, whatever the compatibility view says.
        const uint32_t derivedMajor = prefix.build >= 10240 ? 10 : prefix.versionMajor;
        prefix.trueVersionMajor = uintOr(windows, "trueMajor", derivedMajor);
        if (windows.HasMember("architecture") && windows["architecture"].IsString()) {
            prefix.architecture = windows["architecture"].GetString();
        }
    }
    // A missing key keeps the current id. A value above 0xFFFF, such as 70000, is ignored rather
    // than cut down to another id.
    if (const uint32_t language = uintOr(doc, "uiLanguage", prefix.uiLanguage);
        language <= 0xFFFF) {
        prefix.uiLanguage = static_cast<uint16_t>(language);
    }
    if (doc.HasMember("user") && doc["user"].IsString()) {
        const std::string_view user(doc["user"].GetString(), doc["user"].GetStringLength());
        if (isUsableUserName(user)) {
            prefix.userName = user;
        }
    }
}

namespace {

// The layer's own system programs live with the layer; each prefix links to them, so a rebuilt
// tool is the one every prefix runs.
void linkLayerTools(const std::string& systemFolder) {
    const std::string tools = envOr("TARVIK_LAYER_TOOLS", TARVIK_LAYER_TOOLS_DIR);
    for (const char* name : {"taskkill.exe"}) {
        const fs::path target = tools + "/" + name;
        const fs::path link = systemFolder + "/" + name;
        std::error_code error;
        if (!fs::is_regular_file(target, error)) {
            continue;
        }
        // A link already pointing at the tool stays, and one pointing elsewhere is replaced. A
        // regular file at that path is left in place, since create_symlink does not overwrite and
        // its error is ignored.
        if (fs::is_symlink(fs::symlink_status(link, error))) {
            if (fs::read_symlink(link, error) == target) {
                continue;
            }
            fs::remove(link, error);
        }
        fs::create_symlink(target, link, error);
    }
}

// The root is resolved against the working directory. The host user name is set before the
// settings are read, so prefix.json can override it and the profile folders use the result.
std::unique_ptr<Prefix> loadPrefix() {
    auto prefix = std::make_unique<Prefix>();
    prefix->root =
        absoluteFolder(fs::current_path().string(), envOr("TARVIK_PREFIX", defaultRoot()));
    prefix->userName = currentUserName();
    std::error_code ignored;
    fs::create_directories(prefix->root, ignored);
    const std::string settingsPath = prefix->root + "/prefix.json";
    if (!fs::exists(settingsPath)) {
        // An existing file, even an empty or damaged one, is never rewritten.
        writeFileAtomically(settingsPath, defaultPrefixJson(prefix->userName));
    }
    // Unreadable or oversized settings leave the defaults, as an empty file does.
    const HostFile settings = readHostFile(settingsPath, kMaxSettingsBytes);
    applyPrefixSettings(settings.read() ? settings.bytes : std::string(), *prefix);
    // The folders below need a C: drive, so root/drive_c is added when the settings name none.
    if (!prefix->drive(L'C')) {
        prefix->drives.insert(prefix->drives.begin(),
                              DriveMapping{L'C', prefix->root + "/drive_c", "fixed", {}, {}, {}});
    }
    const std::string c = prefix->drive(L'C')->hostRoot;
    const std::string user = c + "/users/" + prefix->userName;
    for (const std::string& folder :
         {user + "/AppData/Roaming", user + "/AppData/Local", user + "/Desktop",
          c + "/users/Public/Desktop", c + "/windows/system32", c + "/Program Files"}) {
        fs::create_directories(folder, ignored);
    }
    linkLayerTools(c + "/windows/system32");
    return prefix;
}

}  // namespace

const DriveMapping* Prefix::drive(wchar_t letter) const {
    // Only ASCII letters are folded, matching the upper-case letters readDrives stores.
    const wchar_t upper = letter >= L'a' && letter <= L'z' ? letter - L'a' + L'A' : letter;
    for (const DriveMapping& d : drives) {
        if (d.letter == upper) {
            return &d;
        }
    }
    return nullptr;
}

uint16_t Prefix::processorArchitecture() const {
    if (architecture == "x64") {
        return 9;
    }
    if (architecture == "ia64") {
        return 6;
    }
    return architecture == "x86" ? 0 : 0xFFFF;
}

const Prefix& currentPrefix() {
    std::lock_guard lock(g_prefixMutex);
    if (!g_prefix) {
        g_prefix = loadPrefix();
    }
    return *g_prefix;
}

void reloadPrefix() {
    std::lock_guard lock(g_prefixMutex);
    g_prefix = loadPrefix();
}

uint16_t languageIdFromLocaleName(const std::string& name) {
    struct Entry {
        const char* prefix;
        uint16_t id;
    };
    // Longer names first: a country decides between variants of one language.
    static constexpr Entry kTable[] = {
        {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh", 0x0804}, {"ko", 0x0412},    {"ja", 0x0411},
        {"de", 0x0407},    {"fr", 0x040C},    {"es", 0x0C0A}, {"pt_BR", 0x0416}, {"pt", 0x0816},
        {"ru", 0x0419},    {"uk", 0x0422},    {"it", 0x0410}, {"th", 0x041E},    {"vi", 0x042A},
        {"id", 0x0421},    {"tr", 0x041F},    {"ar", 0x0401}, {"fa", 0x0429},    {"hi", 0x0439},
        {"ms", 0x043E},    {"en_GB", 0x0809}, {"en", 0x0409},
    };
    // A prefix test where the first match wins: "zh_TW.UTF-8" hits 0x0404 before "zh" is tried,
    // "pt_PT" falls to "pt" for 0x0816, and "C" or "POSIX" match nothing and give 0x0409.
    for (const Entry& entry : kTable) {
        if (name.rfind(entry.prefix, 0) == 0) {
            return entry.id;
        }
    }
    return 0x0409;
}

}  // namespace platform
