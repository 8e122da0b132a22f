/*
 * Reads a package description JSON text into install tasks and campaign settings.
 * applyPackageDescription parses the text and changes nothing when parsing fails. Otherwise it
 * appends one ApkTask per usable element of the result array, then overwrites only those settings
 * members that the document names.
 */
#include "model/campaign_settings.h"
#include "model/json_object.h"
#include "model/safe_text.h"

namespace {

// Task values end up in the console's command lines and in shortcut arguments.
std::wstring taskValue(const rapidjson::Value& element, const char* name) {
    return safe_text::parameterValue(json_object::anyAsString(element, name));
}

// A missing or non-array result leaves tasks untouched. Elements that are not objects are skipped,
// and an element is kept only when its URL, game id or package is non-empty after filtering, so an
// entry with only a name or icon is dropped.
void appendTasks(const rapidjson::Document& document, std::vector<ApkTask>& tasks) {
    const auto result = document.FindMember("result");
    if (result == document.MemberEnd() || !result->value.IsArray()) {
        return;
    }
    for (const rapidjson::Value& element : result->value.GetArray()) {
        if (!element.IsObject()) {
            continue;
        }
        ApkTask task;
        task.url = taskValue(element, "app_download_url");
        task.package = taskValue(element, "app_package_name");
        task.name = taskValue(element, "gamename");
        task.selectUrl = taskValue(element, "game_slt_url");
        task.resolution = taskValue(element, "resolution");
        task.gameId = taskValue(element, "gameid");
        task.icon = taskValue(element, "app_icon");
        task.obbUrl = taskValue(element, "app_obb");
        // Only the text 1 sets these flags; any other text leaves them false.
        task.fromAppStore = json_object::anyAsString(element, "from_appstore") == L"1";
        task.isXapk = json_object::anyAsString(element, "xapk") == L"1";
        if (!task.url.empty() || !task.gameId.empty() || !task.package.empty()) {
            tasks.push_back(std::move(task));
        }
    }
}

// Leaves the flag unchanged when the member is absent or not an integer; zero clears it and any
// other integer sets it. The unsigned branch covers values above the int64 range.
void integerFlag(const rapidjson::Value& object, const char* name, bool& flag) {
    const auto member = object.FindMember(name);
    if (member == object.MemberEnd()) {
        return;
    }
    if (member->value.IsInt64()) {
        flag = member->value.GetInt64() != 0;
    } else if (member->value.IsUint64()) {
        flag = member->value.GetUint64() != 0;
    }
}

// Only members present in the document overwrite settings, so a partial document keeps earlier
// values. The portrait key is spelled launch_V with a capital V. root must be a JSON boolean and
// is stored as 1 or 0.
void applySettings(const rapidjson::Document& document, CampaignSettings& settings) {
    json_object::stringMember(document, "launch_h", settings.launchImageLandscapeUrl);
    json_object::stringMember(document, "launch_V", settings.launchImagePortraitUrl);
    json_object::stringMember(document, "title", settings.title);
    json_object::stringMember(document, "runapp", settings.runApp);
    json_object::stringMember(document, "qqlink", settings.qqLink);
    json_object::stringMember(document, "shortcutname", settings.shortcutName);
    json_object::stringMember(document, "shortcuturl", settings.shortcutIconUrl);
    json_object::stringMember(document, "heapsize", settings.heapSize);
    integerFlag(document, "ad", settings.adShow);
    integerFlag(document, "cleanmodel", settings.cleanModel);
    integerFlag(document, "runappstore", settings.runAppStore);
    if (const auto root = document.FindMember("root");
        root != document.MemberEnd() && root->value.IsBool()) {
        settings.useRoot = root->value.GetBool() ? 1 : 0;
    }
}

}  // namespace

void applyPackageDescription(std::string_view json, CampaignSettings& settings,
                             std::vector<ApkTask>& tasks) {
    rapidjson::Document document;
    if (!json_object::parse(json, document)) {
        return;
    }
    appendTasks(document, tasks);
    applySettings(document, settings);
}
