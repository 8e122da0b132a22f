#include "app/download_impl.h"

#include <curl/curl.h>

#include "model/downloader_model.h"
#include "platform/main_loop.h"
#include "telemetry/qv_reporter.h"
#include "telemetry/report_events.h"
#include "utility/log.h"
#include "utility/ufile.h"

bool DownloadImpl::entrance(void* /*instance*/, const wchar_t* commandLine) {
    DownloaderModel* model = DownloaderModel::instance();
    utility::writeLog("DownloadImpl::entrance", 21, L"path %s", utility::ufile::getModuleDir());
    curl_global_init(CURL_GLOBAL_ALL);
    model->init(commandLine);
    showMainFrame();
    utility::writeLog("DownloadImpl::entrance", 64, L"it is new Player? %d",
                      model->isNewPlayer ? 1 : 0);
    model->reportAnalytics(telemetry::events::kGaDownloadRun, model->getOpenId());
    QVReporter::instance().report(telemetry::events::kRunDownloader);
    return true;
}

void DownloadImpl::showMainFrame() {
    utility::writeLog("DownloadImpl::showMainFrame", 81, L"create main");
    // Without a window nothing else would ever end the loop.
    platform::quitMainLoop();
}

void DownloadImpl::shutdown() {
    QVReporter::instance().shutdown();
    if (DownloaderModel* model = DownloaderModel::existingInstance()) {
        model->stop();
        DownloaderModel::destroy();
    }
    curl_global_cleanup();
    utility::flushLogFile();
}
