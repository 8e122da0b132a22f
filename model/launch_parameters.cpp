/*
 * Builds the launch values at start-up from the executable's own name and its command line.
 * readLaunchParameters runs the steps in a fixed order. The file name's underscore-separated
 * pieces set openid, language, package, source and edition. The language is then resolved to a
 * locale and font, the openid is checked for digits, and a channel is chosen from its leading
 * number. Finally, an "apkurl" on the command line queues an ApkTask. The order matters:
 * validation follows the file name's openid, and the channel reads the validated value.
 */
#include "model/launch_parameters.h"

#include <algorithm>
#include <map>

#include "model/config_imp.h"
#include "model/language.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace launch {
namespace {

constexpr std::string_view kInitFunction = "DownloaderModel::init";
constexpr wchar_t kNoValue[] = L"qv";
constexpr size_t kUnquoteAboveLength = 5;
// Openids whose leading number falls in this range select the installer channel name.
constexpr int kCampaignChannelFirst = 2001;
constexpr int kCampaignChannelLast = 2999;

// These values end up inside "|"-joined parameter texts and quoted command lines; these two
// characters would let them break out. Windows names cannot hold them, host names can.
std::wstring withoutBreakingCharacters(std::wstring text) {
    // Both characters are removed, not replaced, so "a|b" becomes "ab".
    std::erase_if(text, [](wchar_t c) { return c == L'|' || c == L'"'; });
    return text;
}

bool isDecimal(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// The value of the leading digits, saturated: only the campaign range matters.
int leadingNumber(const std::wstring& text) {
    int value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            break;
        }
        // The value is capped at 3000 so long digit runs cannot overflow: "12345" ends at 3000,
        // outside the range, while "2050abc" gives 2050.
        value = std::min(value * 10 + (c - L'0'), kCampaignChannelLast + 1);
    }
    return value;
}

bool carriesValue(const std::wstring& piece) {
    return !piece.empty() && piece != kNoValue;
}

// Matched case-insensitively; an unknown type leaves the edition flags untouched.
void applyEdition(std::wstring type, ConfigImp& config) {
    utility::toLowerAscii(type);
    if (type == L"tarvik4") {
        config.setPlayer4();
    } else if (type == L"tarvik64") {
        config.setPlayer64();
    } else if (type == L"tarvik3") {
        config.player4 = false;
        config.player64 = false;
        config.player9 = false;
    } else if (type == L"tarvik9") {
        config.player4 = false;
        config.player64 = false;
        config.player9 = true;
    }
}

}  // namespace

// Returns empty when the path has no separator at all. A backslash is preferred, and "/" is only
// tried when no backslash exists. Only the last extension is dropped.
std::wstring exeBaseName(std::wstring_view modulePath) {
    size_t separator = modulePath.rfind(L'\\');
    if (separator == std::wstring_view::npos) {
        separator = modulePath.rfind(L'/');
    }
    if (separator == std::wstring_view::npos) {
        return {};
    }
    std::wstring base(modulePath.substr(separator + 1));
    if (const size_t dot = base.rfind(L'.'); dot != std::wstring::npos) {
        base.erase(dot);
    }
    return base;
}

// The first three pieces are copied unchanged. The fourth becomes the package only when a fifth
// exists, and the fifth becomes from only when a sixth exists, since the last piece is never read.
std::optional<FileNamePieces> splitFileName(const std::wstring& baseName) {
    std::vector<std::wstring> pieces;
    utility::splitString(pieces, baseName, L"_");
    if (pieces.size() < 4) {
        return std::nullopt;
    }
    // The last piece never carries a value. The openid is checked for digits later, so a
    // stray character there must still make it invalid rather than vanish.
    FileNamePieces result{pieces[0], pieces[1], pieces[2], {}, {}};
    if (pieces.size() >= 5) {
        result.package = withoutBreakingCharacters(pieces[3]);
    }
    if (pieces.size() >= 6) {
        result.from = withoutBreakingCharacters(pieces[4]);
    }
    return result;
}

namespace {

std::map<std::wstring, std::wstring> commandLinePairs(std::wstring_view commandLine) {
    std::wstring text(commandLine);
    // Outer quotes are only stripped from texts longer than five characters, and each end is
    // checked on its own.
    if (text.size() > kUnquoteAboveLength) {
        if (text.front() == L'"') {
            text.erase(0, 1);
        }
        if (text.back() == L'"') {
            text.pop_back();
        }
    }
    std::vector<std::wstring> pieces;
    utility::splitString(pieces, text, L"|");
    std::map<std::wstring, std::wstring> pairs;
    // Pieces split on "|" become key=value pairs, so "name=Game|package=com.game" yields two
    // entries.
    utility::parseKeyValues(pairs, pieces, L"=");
    return pairs;
}

}  // namespace

// A null line, or one without silent=1, gives false; only the exact value "1" counts.
bool silentRequested(const wchar_t* commandLine) {
    if (!commandLine) {
        return false;
    }
    std::wstring value;
    utility::findValue(value, commandLinePairs(commandLine), L"silent");
    return value == L"1";
}

std::optional<CommandLineApp> parseCommandLine(std::wstring_view commandLine) {
    const std::map<std::wstring, std::wstring> pairs = commandLinePairs(commandLine);
    // A command line that yields no pairs gives no app; otherwise, missing keys leave their fields
    // empty.
    if (pairs.empty()) {
        return std::nullopt;
    }
    CommandLineApp app;
    utility::findValue(app.name, pairs, L"name");
    utility::findValue(app.package, pairs, L"package");
    utility::findValue(app.url, pairs, L"apkurl");
    app.name = withoutBreakingCharacters(app.name);
    app.package = withoutBreakingCharacters(app.package);
    app.url = withoutBreakingCharacters(app.url);
    return app;
}

void applyFileName(std::wstring_view modulePath, ConfigImp& config, LaunchValues& values) {
    const std::wstring baseName = exeBaseName(modulePath);
    utility::writeLog(kInitFunction, 113, L"DownloaderModel exe filename= %s", baseName);
    const std::optional<FileNamePieces> pieces = splitFileName(baseName);
    if (!pieces) {
        return;
    }
    utility::writeLog(kInitFunction, 134, L"type: %s, language:%s, openID:%s ", pieces->type,
                      pieces->language, pieces->openid);
    utility::writeLog(kInitFunction, 135, L"other: package %s from %s", pieces->package,
                      pieces->from);

    // The file name's openid only replaces the default value.
    if (!pieces->openid.empty() && values.openid == kDefaultOpenid) {
        values.openid = pieces->openid;
    }
    // The length is that of the piece as named, before the removal can shorten it.
    const std::wstring language = withoutBreakingCharacters(pieces->language);
    // The length limit is checked on the raw piece: "k|r" is three characters long and becomes
    // "kr", while "kr||" is rejected.
    if (!language.empty() && pieces->language.size() <= 3) {
        // "ens": English regional tables, but the interface follows the system.
        if (language == L"ens") {
            // Only config's code changes here; values.languageCode is left untouched.
            config.languageCode = L"en";
        } else {
            config.languageCode = language;
            values.languageCode = language;
        }
    }
    if (carriesValue(pieces->package)) {
        values.package = pieces->package;
    }
    if (carriesValue(pieces->from)) {
        values.from = pieces->from;
    }
    applyEdition(pieces->type, config);
}

void resolveInterfaceLanguage(LaunchValues& values) {
    resolveLanguage(values.languageCode, values.locale);
    values.fontInfo = LanguageFontInfo::forLanguage(values.languageCode);
}

void validateOpenid(LaunchValues& values) {
    // An empty openid passes this check, because all_of holds on an empty range, and it is kept.
    if (!isDecimal(values.openid)) {
        values.openid = kDefaultOpenid;
    }
    utility::writeLog(kInitFunction, 203, L"openid is %s, package is %s", values.openid,
                      values.package);
}

void applyChannelName(ConfigImp& config, const LaunchValues& values) {
    // For example, openid "2500" gives 2500, which is in range, while "20011" saturates to 3000
    // and is not.
    const int number = leadingNumber(values.openid);
    if (number >= kCampaignChannelFirst && number <= kCampaignChannelLast) {
        config.channelName = L"Tarvik Installer_200";
    }
    utility::writeLog(kInitFunction, 217, L"ad id : %s", config.channelName);
}

void applyCommandLine(const wchar_t* commandLine, LaunchValues& values) {
    if (!commandLine) {
        return;
    }
    const std::optional<CommandLineApp> app = parseCommandLine(commandLine);
    if (!app) {
        return;
    }
    // Only an apkurl queues a task; a name and package alone are logged and then dropped.
    if (!app->url.empty()) {
        ApkTask task;
        task.url = app->url;
        task.package = app->package;
        task.name = app->name;
        values.apkTasks.push_back(std::move(task));
    }
    utility::writeLog(kInitFunction, 256, L"cmdline is %s, %s, %s", app->name, app->package,
                      app->url);
}

LaunchValues readLaunchParameters(std::wstring_view modulePath, const wchar_t* commandLine,
                                  ConfigImp& config) {
    LaunchValues values;
    applyFileName(modulePath, config, values);
    resolveInterfaceLanguage(values);
    validateOpenid(values);
    applyChannelName(config, values);
    applyCommandLine(commandLine, values);
    return values;
}

}  // namespace launch
