#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/apk_handover.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "ui/apk_stage.h"

namespace {

const std::wstring kFolder = L"C:\\Tarvik\\";

// One plain name right inside the install folder.
bool staysInFolder(const std::wstring& path) {
    if (!path.starts_with(kFolder + L"\\")) {
        return false;
    }
    const std::wstring name = path.substr(kFolder.size() + 1);
    return !name.empty() && name.find_first_of(L"\\/:\"") == std::wstring::npos;
}

}  // namespace

// The input is an app entry: its text fields separated by NUL, the first byte's bits its flags.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::wstring text = platform::decodeUtf8(bytes).value_or(L"");
    std::vector<std::wstring> fields(6);
    size_t field = 0;
    for (wchar_t c : text) {
        if (c == L'\0') {
            field = (field + 1) % fields.size();
        } else {
            fields[field] += c;
        }
    }
    ApkTask task{fields[0], fields[1], fields[2], fields[3],          fields[4],
                 fields[5], L"",       fields[3], (data[0] & 1) != 0, (data[0] & 2) != 0};

    const ui::ApkFiles files = ui::apkFiles(kFolder, task);
    if (!staysInFolder(files.app) || !staysInFolder(files.obb) || !staysInFolder(files.icon) ||
        files.shortcut.empty() || files.shortcut.find_first_of(L"\\/:") != std::wstring::npos) {
        __builtin_trap();
    }
    // The console reads exactly the words it was meant to.
    const std::vector<std::wstring> words =
        platform::splitCommandLine(L"x " + ui::installApkCommand(files, task));
    std::vector<std::wstring> expected{L"x", L"installapk", L"--index",
                                       L"0", L"--filename", files.app};
    if (!task.obbUrl.empty()) {
        expected.insert(expected.end(),
                        {L"--packagename", ui::consoleWord(task.package), L"--fileobb", files.obb});
    }
    expected.insert(expected.end(), {L"--wait", L"--hide"});
    if (ui::consoleWord(task.package).empty() && !task.obbUrl.empty()) {
        // An empty package leaves "--packagename" without its value, as the console expects.
        expected.erase(expected.begin() + 7);
    }
    if (words != expected) {
        __builtin_trap();
    }
    if (const auto parameters = playerHandover(task);
        parameters && parameters->find(L'"') != std::wstring::npos) {
        __builtin_trap();
    }
    return 0;
}
