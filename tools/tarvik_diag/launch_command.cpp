/*
 * Provides the launch subcommand. It reads the launch parameters that an installer copy named
 * NAME, started with CMDLINE, would use, and prints them as one JSON object. NAME is read as a
 * file in the root of C:. The process-wide ConfigImp goes into readLaunchParameters, and both the
 * config and the returned LaunchValues go into toJson. The output gives the edition, two config
 * fields, the launch values and one object per APK task.
 */
#include <cstdio>
#include <optional>
#include <string>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "model/config_imp.h"
#include "model/launch_parameters.h"
#include "platform/codepage.h"
#include "tools/tarvik_diag/commands.h"

namespace diag {
namespace {

constexpr char kUsage[] = "launch NAME [CMDLINE]";

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Wide text goes out as UTF-8 with an explicit length, so the written string is not cut at an
// embedded NUL.
void writeMember(JsonWriter& writer, const char* name, const std::wstring& value) {
    const std::string utf8 = platform::encodeUtf8(value);
    writer.Key(name);
    writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

// The flags are tested in order, so player4 wins over player64, which wins over player9; with none
// set the edition is tarvik3.
std::string edition(const ConfigImp& config) {
    if (config.player4) {
        return "tarvik4";
    }
    if (config.player64) {
        return "tarvik64";
    }
    return config.player9 ? "tarvik9" : "tarvik3";
}

// Keys are written in a fixed order, and apkTasks is always present, possibly as an empty array.
std::string toJson(const ConfigImp& config, const launch::LaunchValues& values) {
    rapidjson::StringBuffer out;
    JsonWriter writer(out);
    writer.StartObject();
    writer.Key("edition");
    writer.String(edition(config).c_str());
    writeMember(writer, "configLanguage", config.languageCode);
    writeMember(writer, "channelName", config.channelName);
    writeMember(writer, "openid", values.openid);
    writeMember(writer, "package", values.package);
    writeMember(writer, "from", values.from);
    writeMember(writer, "languageCode", values.languageCode);
    writeMember(writer, "locale", values.locale);
    writeMember(writer, "fontFace", values.fontInfo.face);
    writeMember(writer, "fontFile", values.fontInfo.file);
    writer.Key("apkTasks");
    writer.StartArray();
    for (const ApkTask& task : values.apkTasks) {
        writer.StartObject();
        writeMember(writer, "url", task.url);
        writeMember(writer, "package", task.package);
        writeMember(writer, "name", task.name);
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return out.GetString();
}

}  // namespace

// What a copy of the installer named NAME, started with CMDLINE, would take from its launch
// parameters; nothing is fetched, started or reported.
int launchCommand(const Args& args) {
    // One or two arguments; anything else prints the usage line and exits 2.
    if (args.empty() || args.size() > 2) {
        return usage(kUsage);
    }
    const std::optional<std::wstring> name = platform::decodeUtf8(args[0]);
    std::optional<std::wstring> commandLine;
    if (args.size() == 2) {
        commandLine = platform::decodeUtf8(args[1]);
    }
    // Text that is not valid UTF-8 also exits 2, but with its own message instead of the usage
    // line.
    if (!name || (args.size() == 2 && !commandLine)) {
        std::fputs("tarvik-diag: arguments must be UTF-8\n", stderr);
        return 2;
    }
    ConfigImp& config = ConfigImp::get();
    // toJson runs after this call, so the config fields it prints are read after the launch
    // parameters have been taken. A missing CMDLINE is passed as nullptr, not as an empty string.
    const launch::LaunchValues values = launch::readLaunchParameters(
        L"C:\\" + *name, commandLine ? commandLine->c_str() : nullptr, config);
    std::printf("%s\n", toJson(config, values).c_str());
    return 0;
}

}  // namespace diag
