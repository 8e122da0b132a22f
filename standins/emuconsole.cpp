// emuconsole.exe: the emulator's console.
//   modify --index 0 --resolution R
//   installapk --index 0 --filename "F" [--packagename P --fileobb "O"] --wait --hide
// An app install copies F (and O) into the "apps" folder beside the console; exit code 0 is
// success. An app file that is not a zip archive, as every APK and XAPK is, is refused.
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/paths.h"
#include "standins/standin.h"

namespace {

namespace fs = std::filesystem;

// "--name value" pairs and bare "--flag"s after the command word.
bool readOptions(const std::vector<std::wstring>& words,
                 std::map<std::wstring, std::wstring>& out) {
    for (size_t i = 2; i < words.size(); ++i) {
        if (!words[i].starts_with(L"--")) {
            return false;
        }
        const std::wstring name = words[i].substr(2);
        const bool flag = i + 1 == words.size() || words[i + 1].starts_with(L"--");
        out[name] = flag ? L"" : words[++i];
    }
    return true;
}

bool copyInto(const fs::path& folder, const std::wstring& windowsPath) {
    const fs::path source = platform::toHostPath(windowsPath);
    std::error_code error;
    fs::create_directories(folder, error);
    return !source.empty() && fs::is_regular_file(source, error) &&
           fs::copy_file(source, folder / source.filename(), fs::copy_options::overwrite_existing,
                         error);
}

bool isZipArchive(const std::wstring& windowsPath) {
    std::ifstream file(platform::toHostPath(windowsPath), std::ios::binary);
    char magic[4] = {};
    return file.read(magic, sizeof magic) && std::string(magic, sizeof magic) == "PK\x03\x04";
}

}  // namespace

int main(int argc, char** argv) {
    const std::wstring line = standin::commandLine(argc, argv);
    standin::recordCall(line);
    const std::vector<std::wstring> words = platform::splitCommandLine(line);
    std::map<std::wstring, std::wstring> options;
    if (words.size() < 2 || !readOptions(words, options) || options[L"index"] != L"0") {
        return 2;
    }
    if (words[1] == L"modify") {
        return options[L"resolution"].empty() ? 2 : 0;
    }
    if (words[1] != L"installapk" || options[L"filename"].empty()) {
        return 2;
    }
    std::error_code error;
    const fs::path apps = fs::read_symlink("/proc/self/exe", error).parent_path() / "apps";
    if (!isZipArchive(options[L"filename"]) || !copyInto(apps, options[L"filename"])) {
        return 1;
    }
    if (options.contains(L"fileobb") && !copyInto(apps, options[L"fileobb"])) {
        return 1;
    }
    return 0;
}
