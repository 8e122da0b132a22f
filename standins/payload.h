#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// What a stand-in installer carries in its own resources: a manifest (type "STANDIN", id 1)
//   {"mode": "install"|"slow"|"hang"|"fail", "delay_ms": N, "files": {"name": resource id}}
// and each file's bytes as a "STANDIN" resource of that id.
namespace standin {

enum class Mode { kInstall, kSlow, kHang, kFail };

struct Payload {
    Mode mode = Mode::kInstall;
    uint32_t delayMs = 0;
    std::map<std::string, std::string> files;  // name -> bytes
};

// The running program's payload; nullopt when it carries none or a damaged one.
std::optional<Payload> readOwnPayload();
// The payload described by a manifest text; the bytes come from `resource`.
std::optional<Payload> parsePayload(const std::string& manifest,
                                    std::optional<std::string> (*resource)(uint32_t id));

// Honours the payload's mode before an install: "hang" never returns, "slow" waits, "fail"
// ends the program with exit code 1.
void actOnMode(const Payload& payload);

// Writes the files into the Windows folder `folder` (created with its parents), each runnable.
bool extractInto(const Payload& payload, const std::wstring& folder);

// "InstallDir" = `folder` under HKEY_CURRENT_USER\`key`.
bool writeInstallDir(const std::wstring& key, const std::wstring& folder);

// A desktop shortcut `name`.lnk to `target`, started in `workingFolder`.
bool desktopShortcut(const std::wstring& name, const std::wstring& target,
                     const std::wstring& workingFolder);

// `folder` and `name` joined with one separator.
std::wstring joinPath(const std::wstring& folder, const std::wstring& name);

}  // namespace standin
