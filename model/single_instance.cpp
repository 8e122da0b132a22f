#include "model/single_instance.h"

#include "model/downloader_model.h"
#include "platform/last_error.h"
#include "utility/log.h"
#include "utility/usystem.h"
#include "utility/window_ipc.h"

bool DownloaderModel::anotherInstanceRuns() {
    instanceMutex = utility::usystem::createNamedMutex(kInstanceIdentity, false, true);
    if (instanceMutex.valid()) {
        utility::writeLog("DownloaderModel::popupExistPwnd", 290, L"wnd not exist");
        return false;
    }
    const uint32_t error = platform::getLastError();
    // Only a name held by a running installer means another instance; a lock that cannot be
    // made at all must not keep the user from installing.
    if (error != platform::kErrorAlreadyExists) {
        utility::writeLog("DownloaderModel::popupExistPwnd", __LINE__,
                          L"single-instance lock failed, error:%d", error);
        return false;
    }
    return true;
}

bool DownloaderModel::popupExistPwnd() {
    if (!anotherInstanceRuns()) {
        return false;
    }
    utility::WindowIPC ipc;
    ipc.open(kInstanceIdentity);
    ipc.postMessage(kShowYourselfMessage, 0, 0);
    utility::writeLog("DownloaderModel::popupExistPwnd", 286, L"wnd exist");
    return true;
}
