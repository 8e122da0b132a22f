/*
 * Starts the emulator program in the install folder with pipe-separated parameters, and ends
 * running emulator processes. Below Windows 6.2 it uses the shell directly. Otherwise it creates
 * the process with the shell user's token, falling back to the shell after logging the error when
 * the line is too long, no token is found, or creation fails.
 */
#include <utility>

#include "model/downloader_model.h"
#include "platform/last_error.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "utility/log.h"
#include "utility/process.h"

namespace {

// The launch buffer's size, terminator included.
constexpr size_t kCommandLineChars = 1023;

}  // namespace

// Package "com.x" and from "desktop" give "|package=com.x|pos=desktop"; an empty value is left
// out, so both empty give an empty string.
void DownloaderModel::runPlayerWithPackage() {
    std::wstring parameters;
    if (!launchValues.package.empty()) {
        parameters += L"|package=" + launchValues.package;
    }
    if (!launchValues.from.empty()) {
        parameters += L"|pos=" + launchValues.from;
    }
    runPlayer(parameters);
}

void DownloaderModel::runPlayer(const std::wstring& parameters) {
    utility::writeLog("DownloaderModel::runPlayer", 1293, L"param %s", parameters);
    const std::wstring program = location.installPath + L"\\TarvikX.exe";
    const platform::Prefix& prefix = platform::currentPrefix();
    // Compared as a pair: 10.0 is not older than 6.2.
    if (std::pair(prefix.versionMajor, prefix.versionMinor) < std::pair(6u, 2u)) {
        utility::process::shell(program, parameters, true, false);
        return;
    }
    utility::writeLog("DownloaderModel::runPlayer", 1295, L"runPlayer no amdin");
    // The blank after the quoted program stays even when there are no parameters.
    const std::wstring commandLine = L"\"" + program + L"\" " + parameters;
    // The line may hold at most 1022 characters; a longer one skips createProcess and goes to the
    // shell uncut.
    if (commandLine.size() >= kCommandLineChars) {
        // Cut short it would start the emulator with other parameters than asked for.
        platform::setLastError(platform::kErrorFilenameExcedRange);
    } else if (auto [status, token] = findShellToken(); status == 0 && token) {
        if (platform::createProcess(commandLine, true, &*token).valid()) {
            return;
        }
    } else {
        platform::setLastError(status);
    }
    utility::writeLog("DownloaderModel::runPlayer", 1299, L"runPlayer no amdin error %d",
                      platform::getLastError());
    utility::process::shell(program, parameters, true, false);
}

std::pair<uint32_t, std::optional<platform::UserToken>> DownloaderModel::findShellToken() {
    // The status is preset to not-found before shellUserToken receives it by reference.
    uint32_t status = platform::kErrorFileNotFound;
    std::optional<platform::UserToken> token = platform::shellUserToken(status);
    return {status, std::move(token)};
}

void DownloaderModel::endEmulatorProcesses() {
    const std::map<std::wstring, uint32_t> running = utility::process::enumProcesses();
    for (const wchar_t* name :
         {L"emuhost.exe", L"emumulti.exe", L"emumultiex.exe", L"emureport.exe"}) {
        // Names match the enumerated map exactly. taskkill /F /T forces each match and its child
        // processes to end.
        if (running.contains(name)) {
            utility::process::execute(L"taskkill", L"/F /IM " + std::wstring(name) + L" /T", false,
                                      2000);
        }
    }
}
