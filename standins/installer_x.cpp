// inst_X.exe: the TarvikX installer. "from=install|path=P|openid=O|language=L" installs the
// payload into P, records P as "InstallDir" and puts "TarvikX.lnk" on the desktop.
#include "standins/payload.h"
#include "standins/standin.h"

int main(int argc, char** argv) {
    const std::wstring line = standin::commandLine(argc, argv);
    standin::recordCall(line);
    const auto parameters = standin::parameterText(line);
    const auto from = parameters.find(L"from");
    const auto path = parameters.find(L"path");
    if (from == parameters.end() || from->second != L"install" || path == parameters.end() ||
        path->second.empty()) {
        return 2;
    }
    const auto payload = standin::readOwnPayload();
    if (!payload) {
        return 3;
    }
    standin::actOnMode(*payload);
    const std::wstring& folder = path->second;
    const bool installed =
        standin::extractInto(*payload, folder) &&
        standin::writeInstallDir(L"Software\\Morvent\\TarvikX", folder) &&
        standin::desktopShortcut(L"TarvikX", standin::joinPath(folder, L"TarvikX.exe"), folder);
    return installed ? 0 : 4;
}
