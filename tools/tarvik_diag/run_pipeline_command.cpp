#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "model/apk_handover.h"
#include "model/downloader_model.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "platform/main_loop.h"
#include "telemetry/qv_reporter.h"
#include "telemetry/report_events.h"
#include "tools/tarvik_diag/commands.h"
#include "tools/tarvik_diag/curl_global.h"
#include "utility/log.h"
#include "utility/main_dispatcher.h"
#include "utility/ufile.h"

namespace diag {
namespace {

constexpr char kUsage[] = "run-pipeline [--installer-wait-ms N] [--confirm-at-once] NAME [CMDLINE]";
constexpr unsigned kPollMs = 20;

void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Plays the main window's part: confirms the install as soon as the configuration and the
// package description are in, runs the installers when the packages are, and starts the
// emulator as the finish page's start button would.
class PipelineDriver {
  public:
    explicit PipelineDriver(DownloaderModel& model) : m_model(model) {
        model.onNetProgress = [this](int percent, int, int) { progress(percent); };
        model.onCurlProgress = [this](int percent) { progress(percent); };
        model.onDownloadFinished = [this] {
            printLine("onDownloadFinished");
            m_model.runInstallJob();
        };
        model.onDownloadFailed = [this] {
            printLine("onDownloadFailed");
            finish();
        };
        model.onInstallFinished = [this](bool installerStarted) {
            printLine(std::string("onInstallFinished ") + (installerStarted ? "1" : "0"));
            m_emulatorStarted = launch(installerStarted);
            printLine(std::string("emulatorStarted ") + (m_emulatorStarted ? "1" : "0"));
            finish();
        };
    }

    // After init: waits for the configuration thread, then lets what it posted be applied.
    // `atOnce`: confirms without waiting, as a user quicker than the server.
    void awaitConfiguration(bool atOnce) {
        if (atOnce) {
            utility::postFunction([this] { confirmInstall(); });
            return;
        }
        m_pollTimer = platform::addLoopTimer(kPollMs, [this] {
            if (m_model.configThread.isRunning()) {
                return;
            }
            platform::removeLoopTimer(m_pollTimer);
            utility::postFunction([this] { confirmInstall(); });
        });
    }

    bool emulatorStarted() const { return m_emulatorStarted; }

  private:
    void confirmInstall() {
        printLine("startDownloadPlayer");
        m_model.startDownloadPlayer(false);
        QVReporter::instance().report(telemetry::events::kStartDownloader);
    }

    // The finish of an install as the window decides it, short of the app stage, which needs
    // the window. A missing emulator program is not launched.
    bool launch(bool installerStarted) {
        if (!utility::ufile::exists(m_model.getInstallPath() + L"\\TarvikX.exe")) {
            return false;
        }
        if (!m_model.apkTasks.empty()) {
            const std::optional<std::wstring> parameters = playerHandover(m_model.apkTasks.front());
            if (!parameters) {
                printLine("appStage");
                return false;
            }
            printLine("runPlayer " + platform::encodeUtf8(*parameters));
            m_model.runPlayer(*parameters);
        } else if (!m_model.launchValues.package.empty() || installerStarted) {
            printLine("runPlayerWithPackage");
            m_model.runPlayerWithPackage();
        } else {
            return false;
        }
        return true;
    }

    void progress(int percent) {
        if (percent != m_lastPercent) {
            m_lastPercent = percent;
            printLine("onDownloadProgress " + std::to_string(percent));
        }
    }

    // The download thread reports its outcome after it has posted it; the run ends once that
    // is queued too.
    void finish() {
        m_pollTimer = platform::addLoopTimer(kPollMs, [this] {
            if (!m_model.downloadThread.isRunning()) {
                platform::removeLoopTimer(m_pollTimer);
                platform::quitMainLoop();
            }
        });
    }

    DownloaderModel& m_model;
    uint32_t m_pollTimer = 0;
    int m_lastPercent = -1;
    bool m_emulatorStarted = false;
};

struct PipelineArgs {
    std::wstring name;
    std::optional<std::wstring> commandLine;
    uint32_t installerWaitMs = DownloaderModel::kInstallerWaitMs;
    bool confirmAtOnce = false;
};

std::optional<PipelineArgs> parseArgs(Args args) {
    PipelineArgs parsed;
    while (!args.empty() && args[0].starts_with("--")) {
        if (args[0] == "--confirm-at-once") {
            parsed.confirmAtOnce = true;
            args.erase(args.begin());
            continue;
        }
        if (args.size() < 2 || args[0] != "--installer-wait-ms") {
            return std::nullopt;
        }
        char* end = nullptr;
        const unsigned long ms = std::strtoul(args[1].c_str(), &end, 10);
        if (args[1].empty() || *end != '\0' || ms > DownloaderModel::kInstallerWaitMs) {
            return std::nullopt;
        }
        parsed.installerWaitMs = static_cast<uint32_t>(ms);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args.size() > 2) {
        return std::nullopt;
    }
    const std::optional<std::wstring> name = platform::decodeUtf8(args[0]);
    if (!name) {
        return std::nullopt;
    }
    parsed.name = *name;
    if (args.size() == 2) {
        parsed.commandLine = platform::decodeUtf8(args[1]);
        if (!parsed.commandLine) {
            return std::nullopt;
        }
    }
    return parsed;
}

}  // namespace

// The installer's stages without a window, for a copy of it named NAME: each model
// notification is printed as it arrives; exit status 0 once the emulator was started.
int runPipelineCommand(const Args& args) {
    const std::optional<PipelineArgs> parsed = parseArgs(args);
    if (!parsed) {
        return usage(kUsage);
    }
    if (!platform::initializeLayer()) {
        std::fputs("tarvik-diag: the prefix cannot be set up\n", stderr);
        return 1;
    }
    const std::wstring workFolder = utility::ufile::getAppDataDir() + L"\\qvdownloader_tarvikx\\";
    utility::ufile::makeDir(workFolder);
    utility::utilityInit();
    utility::openLogFile(workFolder + L"downloader.log");
    CurlGlobal curl;

    DownloaderModel* model = DownloaderModel::instance();
    model->installerWaitMs = parsed->installerWaitMs;
    PipelineDriver driver(*model);
    model->init(parsed->commandLine ? parsed->commandLine->c_str() : nullptr,
                L"C:\\users\\Public\\Downloads\\" + parsed->name);
    printLine("init");
    // The start events the installer sends once its window is up.
    model->reportAnalytics(telemetry::events::kGaDownloadRun, model->getOpenId());
    QVReporter::instance().report(telemetry::events::kRunDownloader);
    driver.awaitConfiguration(parsed->confirmAtOnce);
    platform::runMainLoop();

    QVReporter::instance().shutdown();
    model->stop();
    DownloaderModel::destroy();
    utility::flushLogFile();
    return driver.emulatorStarted() ? 0 : 1;
}

}  // namespace diag
