#include "app/download_impl.h"

#include "platform/main_loop.h"
#include "utility/log.h"
#include "utility/ufile.h"

bool DownloadImpl::entrance(void* /*instance*/, const wchar_t* /*commandLine*/) {
    utility::writeLog("DownloadImpl::entrance", 21, L"path %s", utility::ufile::getModuleDir());
    showMainFrame();
    return true;
}

void DownloadImpl::showMainFrame() {
    utility::writeLog("DownloadImpl::showMainFrame", 81, L"create main");
    // Without a window nothing else would ever end the loop.
    platform::quitMainLoop();
}
