#include "app/silent_install.h"

#include <curl/curl.h>

#include <cstdio>

#include "app/download_impl.h"
#include "model/downloader_model.h"
#include "model/pipeline_driver.h"

namespace {

int exitStatus(PipelineDriver::Outcome outcome) {
    switch (outcome) {
        case PipelineDriver::Outcome::kInstalled:
            return kSilentInstalled;
        case PipelineDriver::Outcome::kConfigurationFailed:
            return kSilentConfigurationFailed;
        case PipelineDriver::Outcome::kDownloadFailed:
            return kSilentDownloadFailed;
        case PipelineDriver::Outcome::kInstallerFailed:
        case PipelineDriver::Outcome::kRunning:
            break;
    }
    return kSilentInstallerFailed;
}

}  // namespace

int runSilentInstall(const wchar_t* commandLine) {
    curl_global_init(CURL_GLOBAL_ALL);
    DownloaderModel* model = DownloaderModel::instance();
    PipelineDriver driver(*model, {nullptr,
                                   [](int percent) {
                                       std::printf("%d%%\n", percent);
                                       std::fflush(stdout);
                                   },
                                   false});
    model->init(commandLine);
    driver.run(false);
    const int status = exitStatus(driver.outcome());
    DownloadImpl::shutdown();
    return status;
}
