/*
 * Starts the program on both paths. The platform layer, the work folder and the log come up first.
 * Then either the silent install takes over and its status becomes the exit code, or the windowed
 * controller runs its loop. On the windowed path, 0 is returned whether or not entrance went
 * ahead.
 */
#include "app/win_main.h"

#include "app/download_impl.h"
#include "app/silent_install.h"
#include "model/launch_parameters.h"
#include "platform/environment.h"
#include "platform/main_loop.h"
#include "platform/message_box.h"
#include "utility/log.h"
#include "utility/ufile.h"

namespace {

const wchar_t kWorkFolderName[] = L"\\qvdownloader_tarvikx\\";

}  // namespace

int wWinMain(void* instance, void* /*previousInstance*/, const wchar_t* commandLine,
             int /*showCommand*/) {
    // Decided before anything can open a window or a message box.
    const bool silent = launch::silentRequested(commandLine);
    // The log is not open yet at this point, so the silent path just returns its status and the
    // windowed one shows a system box.
    if (!platform::initializeLayer()) {
        if (silent) {
            return kSilentSetupFailed;
        }
        platform::showSystemMessageBox(L"error", L"error1");
        return 0;
    }
    const std::wstring workFolder = utility::ufile::getAppDataDir() + kWorkFolderName;
    // The folder must exist before the log file is opened inside it.
    if (!utility::ufile::exists(workFolder)) {
        utility::ufile::makeDir(workFolder);
    }
    utility::utilityInit();
    utility::openLogFile(workFolder + L"downloader.log");
    utility::writeLog("wWinMain", 38, L"\r\n\r\n start run");

    if (silent) {
        return runSilentInstall(commandLine);
    }
    DownloadImpl controller;
    if (controller.entrance(instance, commandLine)) {
        platform::runMainLoop();
    }
    // These run even when entrance refused a second start; unregisterFont then finds no path and
    // does nothing.
    controller.unregisterFont();
    DownloadImpl::shutdown();
    return 0;
}
