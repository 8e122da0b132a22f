/*
 * Builds an installer's payload from its own "STANDIN" resources and carries out the install
 * steps. readOwnPayload reads manifest resource 1 and hands it to parsePayload, which fetches each
 * listed file's bytes by resource id. An installer then calls actOnMode, extractInto,
 * writeInstallDir and desktopShortcut in that order, stopping at the first that fails. Paths
 * arrive in Windows form and are mapped to host paths only where files are written.
 */
#include "standins/payload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <rapidjson/document.h>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/shell_link.h"

namespace standin {
namespace {

constexpr std::string_view kResourceType = "STANDIN";

std::optional<std::string> ownResource(uint32_t id) {
    return platform::readModuleResource(kResourceType, id);
}

// A file name of one plain component, so a payload cannot write outside the folder.
bool plainName(const std::string& name) {
    // Rejects empty names, "." and "..", and any name holding a slash, back slash or colon, so
    // "a/b", "..\x" and "C:x" all fail and the whole payload is refused.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

}  // namespace

// Any JSON error, a root that is not an object, an unknown mode, a file value that is not an
// unsigned integer, a refused name or a missing resource makes the whole result nullopt. An absent
// or non-string "mode" keeps kInstall, and a delay_ms that is not unsigned keeps 0.
std::optional<Payload> parsePayload(const std::string& manifest,
                                    std::optional<std::string> (*resource)(uint32_t id)) {
    rapidjson::Document document;
    document.Parse(manifest.c_str(), manifest.size());
    if (document.HasParseError() || !document.IsObject()) {
        return std::nullopt;
    }
    Payload payload;
    if (document.HasMember("mode") && document["mode"].IsString()) {
        const std::string mode = document["mode"].GetString();
        if (mode == "slow") {
            payload.mode = Mode::kSlow;
        } else if (mode == "hang") {
            payload.mode = Mode::kHang;
        } else if (mode == "fail") {
            payload.mode = Mode::kFail;
        } else if (mode != "install") {
            return std::nullopt;
        }
    }
    if (document.HasMember("delay_ms") && document["delay_ms"].IsUint()) {
        payload.delayMs = document["delay_ms"].GetUint();
    }
    if (document.HasMember("files") && document["files"].IsObject()) {
        for (const auto& file : document["files"].GetObject()) {
            const std::string name = file.name.GetString();
            if (!plainName(name) || !file.value.IsUint()) {
                return std::nullopt;
            }
            auto bytes = resource(file.value.GetUint());
            if (!bytes) {
                return std::nullopt;
            }
            // Names are map keys, so a name repeated in the manifest keeps the bytes of its last
            // entry, and files are later written in sorted name order.
            payload.files[name] = std::move(*bytes);
        }
    }
    return payload;
}

std::optional<Payload> readOwnPayload() {
    const auto manifest = ownResource(1);
    return manifest ? parsePayload(*manifest, ownResource) : std::nullopt;
}

void actOnMode(const Payload& payload) {
    switch (payload.mode) {
        case Mode::kHang:
            // pause returns after each handled signal and the loop resumes it, so only a signal
            // that ends the process gets out.
            while (true) {
                pause();
            }
        case Mode::kSlow:
            std::this_thread::sleep_for(std::chrono::milliseconds(payload.delayMs));
            return;
        case Mode::kFail:
            // Exits before any file, registry value or shortcut is written, because the installers
            // call this before extractInto.
            std::exit(1);
        case Mode::kInstall:
            return;
    }
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
    // An empty folder yields the name alone, and a folder that already ends in a separator gets
    // none added: "C:\T\" + "a.exe" and "C:\T" + "a.exe" both give "C:\T\a.exe".
    if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/') {
        return folder + name;
    }
    return folder + L"\\" + name;
}

bool extractInto(const Payload& payload, const std::wstring& folder) {
    // An existing folder counts as success, so installing into the same folder again overwrites
    // its files.
    const uint32_t made = platform::createDirectoryTree(folder);
    if (made != platform::kErrorSuccess && made != platform::kErrorAlreadyExists) {
        return false;
    }
    for (const auto& [name, bytes] : payload.files) {
        const std::string path =
            platform::toHostPath(joinPath(folder, platform::decodeUtf8(name).value_or(L"")));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // The stream is checked after close so errors raised while flushing count too; each file
        // is made 0755, and the first failure stops the loop, leaving the files already written in
        // place.
        if (!out || chmod(path.c_str(), 0755) != 0) {
            return false;
        }
    }
    return true;
}

bool writeInstallDir(const std::wstring& key, const std::wstring& folder) {
    platform::RegKeyHandle handle;
    if (platform::regCreateKey(platform::kHkeyCurrentUser, std::wstring_view(key),
                               platform::kKeyAllAccess, handle.receive()) != 0) {
        return false;
    }
    return platform::regSetString(handle.get(), L"InstallDir", folder) == 0;
}

bool desktopShortcut(const std::wstring& name, const std::wstring& target,
                     const std::wstring& workingFolder) {
    const std::wstring desktop = platform::specialFolderPath(platform::kCsidlDesktopDirectory);
    platform::ShellLink link;
    link.target = target;
    link.workingFolder = workingFolder;
    link.iconPath = target;
    // An empty desktop path fails without saving anything; the shortcut's icon is taken from the
    // target itself.
    return !desktop.empty() && platform::saveShellLink(link, desktop + L"\\" + name + L".lnk");
}

}  // namespace standin
