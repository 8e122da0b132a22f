/*
 * Runs the installation once the package is downloaded. runInstallJob copies the model's install
 * path, launch values, campaign and timing into an InstallJob and hands it to a background thread.
 * That thread runs inst_X.exe and then, unless compatible9 is set, ends emulator processes and
 * runs the nine installer. It finally applies the campaign: launch images and an icon go into the
 * install's data folder, non-default settings go into data.ini, a startup Run value may be
 * removed, and a shortcut may be created. Each installer run is reported to telemetry as a success
 * or a failure with a reason, and the finish is posted with whether inst_X.exe could be started.
 */
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "model/config_imp.h"
#include "model/downloader_model.h"
#include "model/safe_text.h"
#include "net/http_downloader.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "telemetry/qv_reporter.h"
#include "telemetry/report_events.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/process.h"
#include "utility/run_async.h"
#include "utility/strings.h"
#include "utility/ufile.h"

// What the install job works on: copies taken when it starts, so neither the window nor a
// late description changes them under it.
struct DownloaderModel::InstallJob {
    std::wstring installPath;
    std::wstring openid;
    std::wstring languageCode;
    std::wstring nineInstallerName;
    // When set, the nine installer is skipped entirely.
    bool compatible9 = false;
    // Start of the full-duration interval that is reported after a successful installer run.
    uint32_t downloadStartTick = 0;
    // How long each installer run is waited on; it is passed to process.wait.
    uint32_t waitMs = 0;
    CampaignSettings campaign;
};

namespace {

// Tag given to every log line the job writes.
constexpr std::string_view kJobFunction = "DownloaderModel::_threadInsPlayer";
constexpr int kImageAttempts = 3;
constexpr auto kImageRetryPause = std::chrono::milliseconds(200);
constexpr wchar_t kSettingSection[] = L"setting";
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Fetched under a temporary name and moved into place, so a failed fetch keeps the earlier file
// and nothing half-written is ever taken.
void fetchCampaignFile(const std::wstring& url, const std::wstring& file) {
    if (url.empty()) {
        return;
    }
    const std::wstring partial = file + L".tmp";
    // Up to three attempts, each with a fresh downloader. The pause follows every failed attempt,
    // the last one included, so a total failure spends about 600 ms sleeping.
    for (int attempt = 0; attempt < kImageAttempts; ++attempt) {
        utility::CHttpDownloader downloader;
        if (downloader.download2file(url, partial, nullptr, false) &&
            utility::ufile::moveFile(partial, file, platform::kMoveReplaceExisting)) {
            return;
        }
        std::this_thread::sleep_for(kImageRetryPause);
    }
    // Only the temporary file is removed; the target keeps whatever it held before.
    if (utility::ufile::exists(partial)) {
        utility::ufile::removeFile(partial);
    }
}

void writeSetting(const std::wstring& iniFile, const wchar_t* key, const std::wstring& value) {
    platform::writePrivateProfileString(kSettingSection, key, safe_text::settingValue(value),
                                        iniFile);
}

// Written through the narrow profile function, as the emulator reads these two as UTF-8.
void writeNarrowSetting(const std::wstring& iniFile, const char* key, const std::wstring& value) {
    // The value goes from wide text to ANSI and then to UTF-8, and the file path is narrowed to
    // ANSI for the narrow profile call.
    const std::string text =
        utility::ansiToUtf8(utility::wideToAnsi(safe_text::settingValue(value)));
    platform::writePrivateProfileStringA("setting", key, text, utility::wideToAnsi(iniFile));
}

// Removes the value named VERuda from the current user's Run key; if the key cannot be opened,
// nothing happens.
void deleteRunValue() {
    platform::RegKeyHandle run;
    if (platform::regOpenKey(platform::kHkeyCurrentUser, std::wstring_view(kRunKey),
                             platform::kKeyAllAccess, run.receive()) == 0) {
        platform::regDeleteValue(run.get(), std::wstring_view(L"VERuda"));
    }
}

void writeCampaignSettings(const CampaignSettings& campaign, const std::wstring& iniFile) {
    if (!campaign.adShow) {
        writeSetting(iniFile, L"adshow", L"0");
    }
    if (campaign.cleanModel) {
        writeSetting(iniFile, L"cleanmodel", L"1");
    }
    if (!campaign.adShow || campaign.cleanModel) {
        deleteRunValue();
    }
    // Only an exact 0 is written; any other useRoot leaves the key out.
    if (campaign.useRoot == 0) {
        writeSetting(iniFile, L"useroot", L"0");
    }
    if (!campaign.runAppStore) {
        writeSetting(iniFile, L"runappstore", L"0");
    }
    if (!campaign.title.empty()) {
        writeNarrowSetting(iniFile, "title", campaign.title);
    }
    if (!campaign.heapSize.empty()) {
        writeNarrowSetting(iniFile, "heapsize", campaign.heapSize);
    }
    if (!campaign.qqLink.empty()) {
        writeSetting(iniFile, L"qqlink", campaign.qqLink);
    }
    if (!campaign.runApp.empty()) {
        writeSetting(iniFile, L"runapp", campaign.runApp);
    }
}

// Images, icon, settings and shortcut of the campaign, into the emulator's data folder.
void applyCampaign(const CampaignSettings& campaign, const std::wstring& installPath) {
    // installPath is joined as it stands, so "C:\Emu\" gives "C:\Emu\\data\".
    const std::wstring data = installPath + L"\\data\\";
    utility::ufile::makeDir(data);
    // A name from the description becomes a file in two folders; it stays one plain name.
    const std::wstring shortcutName =
        campaign.shortcutName.empty()
            ? std::wstring()
            : safe_text::fileName(campaign.shortcutName,
                                  safe_text::fileName(campaign.runApp, L"TarvikX game"));
    // With no shortcut name this is just data plus ".ico", but it is then neither fetched nor
    // used.
    const std::wstring icon = data + shortcutName + L".ico";
    // Launch images are fetched whether or not there is a shortcut; an empty URL skips the fetch.
    fetchCampaignFile(campaign.launchImageLandscapeUrl, data + L"launch_1920.jpg");
    fetchCampaignFile(campaign.launchImagePortraitUrl, data + L"launch_1080.jpg");
    if (!shortcutName.empty()) {
        fetchCampaignFile(campaign.shortcutIconUrl, icon);
    }
    writeCampaignSettings(campaign, data + L"data.ini");
    // A failed icon fetch leaves the shortcut out, unless an icon from an earlier run is still in
    // place.
    if (!shortcutName.empty() && utility::ufile::exists(icon)) {
        helper::disk::createShortcut(shortcutName, icon, installPath,
                                     installPath + L"\\emuhost.exe",
                                     L"package=" + safe_text::parameterValue(campaign.runApp));
    }
}

}  // namespace

// The model must already be owned by a shared_ptr for shared_from_this to work. The lambda's copy
// keeps the model alive until the job finishes.
void DownloaderModel::runInstallJob() {
    const ConfigImp& config = ConfigImp::get();
    InstallJob job{location.installPath,      launchValues.openid,
                   launchValues.languageCode, config.nineInstallerName(),
                   location.compatible9,      progress.downloadStartTick,
                   installerWaitMs,           campaign};
    utility::runAsync(
        [self = shared_from_this(), job = std::move(job)] { self->_threadInsPlayer(job); });
}

// Returns true whenever the process could be created, even if the wait then times out or fails;
// only a creation failure returns false. The wait result picks the report: kWaitObject0 counts as
// success and adds the duration from startTick to now. Any other result is reported as a failure,
// with a reason derived from that result.
bool DownloaderModel::runInstaller(const std::wstring& path, const std::wstring& parameters,
                                   uint32_t startTick, uint32_t waitMs) {
    namespace events = telemetry::events;
    QVReporter& reporter = QVReporter::instance();
    platform::ProcessHandle process = utility::process::create(path, parameters, true, nullptr);
    if (!process.valid()) {
        reporter.report(events::kInstallFail,
                        events::failureReasonProperties(events::kReasonPackageError));
        return false;
    }
    const uint32_t waitResult = process.wait(waitMs);
    if (waitResult == platform::kWaitObject0) {
        reporter.report(events::kInstallSuccess);
        reporter.report(events::kDownloaderFullDuration,
                        events::durationProperties(startTick, platform::tickCount()));
    } else {
        reporter.report(events::kInstallFail, events::failureReasonProperties(
                                                  events::installWaitFailureReason(waitResult)));
    }
    return true;
}

// With openid "1234", language "en" and install path "D:\Tarvik\TarvikX\", the result is -silence
// -downloader -openid=123400 -language=en -path="D:\Tarvik\Tarvik9\". An empty openid gets no
// "00", and an empty language gets no -language switch.
std::wstring DownloaderModel::ninePlayerParameters(const std::wstring& openid,
                                                   const std::wstring& languageCode,
                                                   const std::wstring& installPath) {
    std::wstring parameters = L"-silence -downloader -openid=" + openid;
    if (!openid.empty()) {
        parameters += L"00";
    }
    if (!languageCode.empty()) {
        parameters += L" -language=" + languageCode;
    }
    // Tarvik9 is placed inside the parent of the install path, so "D:\Games" gives "D:\Tarvik9\".
    return parameters + L" -path=\"" + parentFolder(installPath) + L"Tarvik9\\\"";
}

void DownloaderModel::_threadInsPlayer(const InstallJob& job) {
    using safe_text::parameterValue;
    utility::writeLog(kJobFunction, 1398, L"real openid %s", job.openid);
    // Escaped copies go into the parameter texts, while job.installPath itself is used for the
    // nine installer's path and the campaign.
    const std::wstring installPath = parameterValue(job.installPath);
    const bool installerStarted = runInstaller(installPath + L"\\inst_X.exe",
                                               L"from=install|path=" + installPath + L"|openid=" +
                                                   parameterValue(job.openid) + L"|language=" +
                                                   parameterValue(job.languageCode),
                                               job.downloadStartTick, job.waitMs);

    // The result of this run is discarded; only whether inst_X.exe started decides what is posted
    // at the end.
    if (!job.compatible9) {
        const std::wstring parameters = ninePlayerParameters(
            parameterValue(job.openid), parameterValue(job.languageCode), installPath);
        utility::writeLog(kJobFunction, 1430, L"install player param: %s", parameters);
        const std::wstring program = job.installPath + L"\\" + job.nineInstallerName;
        // Emulator processes are ended before the nine installer runs.
        endEmulatorProcesses();
        // A missing installer is reported, but runInstaller still tries it and then reports a
        // package error as well.
        if (!utility::ufile::exists(program)) {
            reportAnalytics(telemetry::events::kGaInstallPlayerNotExit,
                            telemetry::events::installPlayerNotExitLabel(job.openid));
        }
        runInstaller(program, parameters, job.downloadStartTick, job.waitMs);
    }

    // Runs after the installers whatever their outcome.
    applyCampaign(job.campaign, job.installPath);
    _postInstallFinished(installerStarted);
}
