#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/apk_task.h"
#include "toolkit/language_font_info.h"

class ConfigImp;

// The installer is told what to install by its own file name
// (type_language_openid[_package[_from]]_anything.exe) and by an optional command line of
// key=value pairs joined by "|".
namespace launch {

inline constexpr wchar_t kDefaultOpenid[] = L"126";

struct FileNamePieces {
    std::wstring type;
    std::wstring language;  // as named, "|" and '"' included
    std::wstring openid;
    std::wstring package;  // empty unless the name has five pieces or more
    std::wstring from;     // empty unless the name has six pieces or more
};

// The executable's base name without its extension.
std::wstring exeBaseName(std::wstring_view modulePath);
// Nothing when the name has fewer than four pieces.
std::optional<FileNamePieces> splitFileName(const std::wstring& baseName);

struct CommandLineApp {
    std::wstring name;
    std::wstring package;
    std::wstring url;
};
// "silent=1": the install runs without a window. A null command line asks for nothing.
bool silentRequested(const wchar_t* commandLine);

// Nothing when the command line holds no key=value pair.
std::optional<CommandLineApp> parseCommandLine(std::wstring_view commandLine);

// What the launch parameters decide for the model.
struct LaunchValues {
    std::wstring openid = kDefaultOpenid;
    std::wstring package;
    std::wstring from;
    std::wstring languageCode;
    std::wstring locale;
    LanguageFontInfo fontInfo;
    std::vector<ApkTask> apkTasks;
};

// The stages of the model's start-up that read the launch parameters, in the order it runs them
// with its own stages in between. Each logs as the model's init.
void applyFileName(std::wstring_view modulePath, ConfigImp& config, LaunchValues& values);
void resolveInterfaceLanguage(LaunchValues& values);
void validateOpenid(LaunchValues& values);
void applyChannelName(ConfigImp& config, const LaunchValues& values);
// A null command line is skipped.
void applyCommandLine(const wchar_t* commandLine, LaunchValues& values);

// Every stage back to back: what a copy of the installer at `modulePath` would decide.
LaunchValues readLaunchParameters(std::wstring_view modulePath, const wchar_t* commandLine,
                                  ConfigImp& config);

}  // namespace launch
