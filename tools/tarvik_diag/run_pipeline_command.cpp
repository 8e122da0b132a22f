/*
 * Runs the downloader model's pipeline from the command line. The arguments are parsed into
 * PipelineArgs, and then the platform layer, work folder, log and curl globals are set up. A
 * PipelineDriver runs the model and prints each notification as a flushed line on stdout. Teardown
 * shuts down the reporter and stops the model before destroying the singleton and flushing the
 * log, and the exit status tells whether the driver saw the emulator start.
 */
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "model/downloader_model.h"
#include "model/pipeline_driver.h"
#include "platform/codepage.h"
#include "platform/environment.h"
#include "telemetry/qv_reporter.h"
#include "tools/tarvik_diag/commands.h"
#include "tools/tarvik_diag/curl_global.h"
#include "utility/log.h"
#include "utility/ufile.h"

namespace diag {
namespace {

constexpr char kUsage[] = "run-pipeline [--installer-wait-ms N] [--confirm-at-once] NAME [CMDLINE]";

// Flushes after every line, so a reader on a pipe sees each notification as it happens.
void printLine(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct PipelineArgs {
    std::wstring name;
    std::optional<std::wstring> commandLine;
    uint32_t installerWaitMs = DownloaderModel::kInstallerWaitMs;
    bool confirmAtOnce = false;
};

// Takes args by value so that consumed options can be erased from the front. Options must come
// before NAME, and any unknown option ends parsing with nullopt.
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
        // The wait must be non-empty, only decimal digits, and no more than the model's default.
        // "500x" is refused because end stops at the x, and an overflow is refused because strtoul
        // then returns ULONG_MAX.
        if (args[1].empty() || *end != '\0' || ms > DownloaderModel::kInstallerWaitMs) {
            return std::nullopt;
        }
        parsed.installerWaitMs = static_cast<uint32_t>(ms);
        args.erase(args.begin(), args.begin() + 2);
    }
    // After the options, NAME and an optional CMDLINE remain, and both must be valid UTF-8.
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
    // Nothing else is set up if the prefix fails, so the command exits before touching the model.
    if (!platform::initializeLayer()) {
        std::fputs("tarvik-diag: the prefix cannot be set up\n", stderr);
        return 1;
    }
    const std::wstring workFolder = utility::ufile::getAppDataDir() + L"\\qvdownloader_tarvikx\\";
    utility::ufile::makeDir(workFolder);
    utility::utilityInit();
    utility::openLogFile(workFolder + L"downloader.log");
    // The curl globals live until the function returns, which is after the model is destroyed.
    CurlGlobal curl;

    DownloaderModel* model = DownloaderModel::instance();
    // The wait is set before the model is initialised and run.
    model->installerWaitMs = parsed->installerWaitMs;
    PipelineDriver driver(*model, {printLine, [](int percent) {
                                       printLine("onDownloadProgress " + std::to_string(percent));
                                   }});
    // Without CMDLINE, the model gets a null command line. The second argument is a path under the
    // public Downloads folder ending in NAME.
    model->init(parsed->commandLine ? parsed->commandLine->c_str() : nullptr,
                L"C:\\users\\Public\\Downloads\\" + parsed->name);
    printLine("init");
    driver.run(parsed->confirmAtOnce);

    QVReporter::instance().shutdown();
    model->stop();
    DownloaderModel::destroy();
    utility::flushLogFile();
    // The status is 0 only when the driver reports that the emulator started.
    return driver.emulatorStarted() ? 0 : 1;
}

}  // namespace diag
