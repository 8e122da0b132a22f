/*
 * Drives a DownloaderModel through a whole install on the main loop without a window, wiring the
 * model's callbacks in the constructor. run sends the start events, polls until the configuration
 * thread ends, and then confirmInstall starts the download. A finished download runs the install
 * job, whose callback may launch the emulator before finish. finish stores the outcome but quits
 * the loop only once the download thread has stopped, so outcome() is final when run returns.
 */
#include "model/pipeline_driver.h"

#include <optional>

#include "model/apk_handover.h"
#include "model/downloader_model.h"
#include "platform/codepage.h"
#include "platform/main_loop.h"
#include "telemetry/qv_reporter.h"
#include "telemetry/report_events.h"
#include "utility/main_dispatcher.h"
#include "utility/ufile.h"

namespace {

// Period in milliseconds of both polling timers.
constexpr unsigned kPollMs = 20;

}  // namespace

PipelineDriver::PipelineDriver(DownloaderModel& model, Hooks hooks)
    : m_model(model), m_hooks(std::move(hooks)) {
    model.onNetProgress = [this](int percent, int, int) { progress(percent); };
    model.onCurlProgress = [this](int percent) { progress(percent); };
    model.onDownloadFinished = [this] {
        notify("onDownloadFinished");
        m_model.runInstallJob();
    };
    model.onDownloadFailed = [this] {
        notify("onDownloadFailed");
        // A failure counts as a configuration failure when confirmInstall saw an empty address, so
        // the default addresses were the ones that failed.
        finish(m_configurationMissing ? Outcome::kConfigurationFailed : Outcome::kDownloadFailed);
    };
    model.onInstallFinished = [this](bool installerStarted) {
        notify(std::string("onInstallFinished ") + (installerStarted ? "1" : "0"));
        // Success needs the installer to have started and the emulator program to be present in
        // the install folder afterwards.
        const bool installed =
            installerStarted && utility::ufile::exists(m_model.getInstallPath() + L"\\TarvikX.exe");
        if (m_hooks.startEmulator) {
            m_emulatorStarted = launch(installerStarted);
            notify(std::string("emulatorStarted ") + (m_emulatorStarted ? "1" : "0"));
        }
        finish(installed ? Outcome::kInstalled : Outcome::kInstallerFailed);
    };
}

void PipelineDriver::run(bool atOnce) {
    // The start events the installer sends once its window is up.
    m_model.reportAnalytics(telemetry::events::kGaDownloadRun, m_model.getOpenId());
    QVReporter::instance().report(telemetry::events::kRunDownloader);
    if (atOnce) {
        // Queued for the loop that runMainLoop starts below.
        utility::postFunction([this] { confirmInstall(); });
    } else {
        m_pollTimer = platform::addLoopTimer(kPollMs, [this] {
            // Returning leaves the timer armed, so it fires again every kPollMs until the
            // configuration thread ends.
            if (m_model.configThread.isRunning()) {
                return;
            }
            platform::removeLoopTimer(m_pollTimer);
            utility::postFunction([this] { confirmInstall(); });
        });
    }
    platform::runMainLoop();
}

void PipelineDriver::confirmInstall() {
    notify("startDownloadPlayer");
    // Empty addresses are what the model replaces with its defaults.
    m_configurationMissing = m_model.urls.packageUrl.empty() || m_model.urls.xPackageUrl.empty();
    m_model.startDownloadPlayer(false);
    QVReporter::instance().report(telemetry::events::kStartDownloader);
}

// The finish of an install as the window decides it, short of the app stage, which needs the
// window. A missing emulator program is not launched.
bool PipelineDriver::launch(bool installerStarted) {
    if (!utility::ufile::exists(m_model.getInstallPath() + L"\\TarvikX.exe")) {
        return false;
    }
    // An APK task comes first: its handover parameters start the player, and having none means the
    // app stage, so nothing launches. Otherwise a package or a started installer launches with
    // package parameters.
    if (!m_model.apkTasks.empty()) {
        const std::optional<std::wstring> parameters = playerHandover(m_model.apkTasks.front());
        if (!parameters) {
            notify("appStage");
            return false;
        }
        notify("runPlayer " + platform::encodeUtf8(*parameters));
        m_model.runPlayer(*parameters);
    } else if (!m_model.launchValues.package.empty() || installerStarted) {
        notify("runPlayerWithPackage");
        m_model.runPlayerWithPackage();
    } else {
        return false;
    }
    return true;
}

void PipelineDriver::progress(int percent) {
    // m_lastPercent starts at -1, so the first report, even 0, reaches the hook.
    if (percent != m_lastPercent) {
        m_lastPercent = percent;
        if (m_hooks.progress) {
            m_hooks.progress(percent);
        }
    }
}

// The download thread reports its outcome after it has posted it; the run ends once that is
// queued too.
void PipelineDriver::finish(Outcome outcome) {
    m_outcome = outcome;
    m_pollTimer = platform::addLoopTimer(kPollMs, [this] {
        if (!m_model.downloadThread.isRunning()) {
            platform::removeLoopTimer(m_pollTimer);
            platform::quitMainLoop();
        }
    });
}

void PipelineDriver::notify(const std::string& line) const {
    if (m_hooks.notification) {
        m_hooks.notification(line);
    }
}
