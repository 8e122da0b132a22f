/*
 * Runs the install with no window. It refuses when another installer holds the lock, drives the
 * model's pipeline through PipelineDriver and maps the outcome to an exit status. Progress goes to
 * standard output, one line per percentage, through the callback handed to the driver. shutdown
 * runs on both return paths, so the reporter, the model and the transfer library are always ended.
 */
#include "app/silent_install.h"

#include <curl/curl.h>

#include <cstdio>

#include "app/download_impl.h"
#include "model/downloader_model.h"
#include "model/pipeline_driver.h"
#include "utility/log.h"

namespace {

constexpr int kFullPercent = 100;

// kInstallerFailed and a still-running kRunning both give kSilentInstallerFailed, and so does any
// value the switch does not name.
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
    // The lock the windowed installer takes, without waking it: nobody watches this start.
    if (model->anotherInstanceRuns()) {
        utility::writeLog("runSilentInstall", __LINE__, L"another installer is running");
        std::fputs("another installer is running\n", stderr);
        DownloadImpl::shutdown();
        return kSilentAnotherInstallerRuns;
    }
    // -1 means nothing shown yet, so the closing 100 % line is printed even when the model never
    // reported.
    int shown = -1;
    const auto show = [&shown](int percent) {
        shown = percent;
        std::printf("%d%%\n", percent);
        std::fflush(stdout);
    };
    // The driver is built before model->init reads the command line; outcome() is read straight
    // after run, and kRunning counts as an installer failure.
    PipelineDriver driver(*model, {nullptr, show, false});
    model->init(commandLine);
    driver.run(false);
    const int status = exitStatus(driver.outcome());
    // The model reports at most once a second, so a fast install can end short of its last line.
    if (status == kSilentInstalled && shown < kFullPercent) {
        show(kFullPercent);
    }
    DownloadImpl::shutdown();
    return status;
}
