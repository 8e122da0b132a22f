// Tarvik.exe / qvinst.exe: the Tarvik9 installer. Only the silent form is understood:
//   -silence -downloader -openid=O [-language=L] -path="FOLDER"
// It installs the payload into FOLDER, records it as "InstallDir" of the Tarvik9 key ("cn"
// has a key of its own) and puts "Tarvik9.lnk" on the desktop.
#include <map>
#include <string>

#include "platform/command_line.h"
#include "standins/payload.h"
#include "standins/standin.h"

namespace {

// "-name" or "-name=value" words; a quoted value runs to the next quote, back slashes and all,
// as the real installer reads "-path="C:\folder\"".
std::map<std::wstring, std::wstring> dashOptions(const std::wstring& tail) {
    std::map<std::wstring, std::wstring> options;
    size_t at = 0;
    while (at < tail.size()) {
        if (tail[at] == L' ' || tail[at] != L'-') {
            at = tail[at] == L' ' ? at + 1 : tail.find(L' ', at);
            at = at == std::wstring::npos ? tail.size() : at;
            continue;
        }
        const size_t nameEnd = std::min(tail.find_first_of(L"= ", at), tail.size());
        const std::wstring name = tail.substr(at + 1, nameEnd - at - 1);
        std::wstring value;
        at = nameEnd;
        if (at < tail.size() && tail[at] == L'=') {
            ++at;
            const bool quoted = at < tail.size() && tail[at] == L'"';
            const size_t end = quoted ? tail.find(L'"', at + 1) : tail.find(L' ', at);
            value =
                tail.substr(at + (quoted ? 1 : 0), (end == std::wstring::npos ? tail.size() : end) -
                                                       at - (quoted ? 1 : 0));
            at = end == std::wstring::npos ? tail.size() : end + (quoted ? 1 : 0);
        }
        options[name] = value;
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::wstring line = standin::commandLine(argc, argv);
    standin::recordCall(line);
    const auto options = dashOptions(platform::commandLineTail(line));
    const auto path = options.find(L"path");
    if (!options.contains(L"silence") || path == options.end() || path->second.empty()) {
        return 2;
    }
    const auto payload = standin::readOwnPayload();
    if (!payload) {
        return 3;
    }
    standin::actOnMode(*payload);
    const std::wstring& folder = path->second;
    const auto language = options.find(L"language");
    const bool cn = language != options.end() && language->second == L"cn";
    const bool installed =
        standin::extractInto(*payload, folder) &&
        standin::writeInstallDir(cn ? L"Software\\brisca\\Tarvik9" : L"Software\\Morvent\\Tarvik9",
                                 folder) &&
        standin::desktopShortcut(L"Tarvik9", standin::joinPath(folder, L"emuhost.exe"), folder);
    return installed ? 0 : 4;
}
