/*
 * Downloads the installer packages on a worker thread. startDownloadPlayer waits for the
 * configuration fetch to conclude, or for a short deferral to run out. It fills in the default
 * URLs when either package URL is missing, copies what the thread needs into a DownloadJob and
 * starts the worker. The worker fetches the X package first: the main URL, then the spare one,
 * through the resumable downloader, then both again through libcurl. Unless compatible9 is set, it
 * then fetches the nine installer the same way. Every accepted file must match its expected
 * digest, and rejected files are deleted.
 */
#include <string>
#include <string_view>

#include "model/config_imp.h"
#include "model/downloader_model.h"
#include "model/partial_download.h"
#include "net/qv_curl_downloader.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "telemetry/qv_reporter.h"
#include "telemetry/report_events.h"
#include "utility/log.h"
#include "utility/runnable.h"
#include "utility/strings.h"
#include "utility/ufile.h"

// What the download thread works on: copies taken when it starts, so a configuration parse or a
// folder change arriving later cannot change them under it.
struct DownloaderModel::DownloadJob {
    PackageUrls urls;
    std::wstring installPath;
    std::wstring nineInstallerName;
    // When set, the X package is the whole download and the nine installer is skipped.
    bool compatible9 = false;
    // Used only for the main package's partial files; the X package is always fetched without
    // resuming.
    bool resume = false;
};

namespace {

constexpr std::string_view kStartFunction = "DownloaderModel::startDownloadPlayer";
constexpr std::string_view kThreadFunction = "DownloaderModel::_threadDownloadPlayer";
constexpr std::string_view kNetFunction = "DownloaderModel::_downloadByNet";
// The start is deferred in one-second ticks; after two ticks it goes ahead even if the
// configuration fetch has not concluded.
constexpr unsigned kDeferralTickMs = 1000;
constexpr int kDeferralTicks = 2;
// Curl size thresholds: the first X-package attempt needs at least 1 MiB, and every other curl
// attempt needs more than 10 MiB.
constexpr int64_t kOneMiB = 1048576;
constexpr int64_t kTenMiB = 10485760;
constexpr uint32_t kMsPerSecond = 1000;

// Counts deferral ticks for the life of the process, as the start-up timer always has.
int g_deferralTicks = 0;

void removeIfPresent(const std::wstring& path) {
    if (utility::ufile::exists(path)) {
        utility::ufile::removeFile(path);
    }
}

// -1 marks a size that could not be read, so callers can tell it apart from an empty file.
int64_t fileSize(const std::wstring& path) {
    int64_t size = 0;
    return utility::ufile::getFileSize(path, size) ? size : -1;
}

// The size of what libcurl wrote, or -1 when the transfer failed. A libcurl transfer completes
// whatever the status, so the callers judge a package by its size; what they do not take is
// deleted, so nothing half-fetched is ever run.
int64_t curlFetch(const std::wstring& url, const std::wstring& target,
                  const QVCurlDownloader::ProgressFunction& progress) {
    QVCurlDownloader curl;
    if (!curl.downloadFile(utility::wideToAnsi(target), utility::wideToAnsi(url), progress)) {
        removeIfPresent(target);
        return -1;
    }
    return fileSize(target);
}

// A fetched file whose digest is not the expected one is a failed attempt: it is deleted so the
// next address starts clean.
bool verified(const std::wstring& path, const PackageDigest& digest) {
    if (packageDigestMatches(path, digest)) {
        return true;
    }
    removeIfPresent(path);
    return false;
}

// A partial file that failed its digest is refused with its record, so no later start continues
// it.
bool verifiedPartial(const std::wstring& partial, const PackageDigest& digest) {
    if (verified(partial, digest)) {
        return true;
    }
    discardPartial(partial);
    return false;
}

// Replaces an existing target, so a file left from an earlier run does not block the move.
bool takeTemporary(const std::wstring& tmp, const std::wstring& target) {
    return utility::ufile::moveFile(tmp, target, platform::kMoveReplaceExisting);
}

}  // namespace

// Until the fetch concludes, a one-second timer re-enters this method. Because g_deferralTicks is
// never reset here, a later deferral in the same process can proceed after fewer ticks. The flag
// is set before the recursive call so that the call passes this check; the timer is stopped after
// it.
void DownloaderModel::startDownloadPlayer(bool resume) {
    if (!configFetchConcluded) {
        utility::writeLog(kStartFunction, 811, L"start downloader. bug getting player url");
        startTimer.start(kDeferralTickMs, utility::makeRunable([this, resume] {
                             ++g_deferralTicks;
                             if (g_deferralTicks >= kDeferralTicks || configFetchConcluded) {
                                 configFetchConcluded = true;
                                 startDownloadPlayer(resume);
                                 startTimer.stop();
                             }
                         }));
        return;
    }
    // If either URL is empty, both pairs are replaced with the configured defaults and both
    // digests are cleared, so the default packages are not digest-checked.
    if (urls.packageUrl.empty() || urls.xPackageUrl.empty()) {
        const ConfigImp& config = ConfigImp::get();
        urls.packageUrl = urls.packageSpareUrl = config.defaultPackageUrl();
        urls.xPackageUrl = urls.xPackageSpareUrl = config.defaultXPackageUrl();
        urls.packageDigest = urls.xPackageDigest = {};
        reportAnalytics(telemetry::events::kGaDownloadDefaultUrl, launchValues.openid);
    }
    // The job is moved into the worker's closure, so the thread never reads urls or location from
    // the model.
    DownloadJob job{urls, location.installPath, ConfigImp::get().nineInstallerName(),
                    location.compatible9, resume};
    startWorker(downloadThread, [job = std::move(job)](DownloaderModel& model) {
        model._threadDownloadPlayer(job);
    });
}

void DownloaderModel::_threadDownloadPlayer(const DownloadJob& job) {
    utility::writeLog(kThreadFunction, 885, L"download player");
    if (!utility::ufile::exists(job.installPath)) {
        utility::ufile::makeDir(job.installPath);
    }
    progress.lastProgressTick = 0;
    utility::writeLog(kThreadFunction, 897, L"start download player playerurl is %s",
                      job.urls.xPackageUrl);

    // The X target is joined to installPath with no separator added, unlike the nine target below.
    // Any existing X target is removed first so a stale file cannot pass as this run's.
    const std::wstring xTarget = job.installPath + L"inst_X.exe";
    removeIfPresent(xTarget);
    progress.xStage = true;
    const bool fetched = downloadXPackage(job, xTarget);
    utility::writeLog(kThreadFunction, 952, L"download file %d file = %s", fetched ? 1 : 0,
                      job.installPath);
    // If the X package fails, the run ends with a failure post and report, and the nine installer
    // is not attempted.
    if (!fetched) {
        _postDownloadFailed();
        QVReporter::instance().report(telemetry::events::kDownloadFail);
        return;
    }
    if (job.compatible9) {
        _postDownloadFinished();
        return;
    }

    progress.xStage = false;
    const std::wstring nineTarget = job.installPath + L"\\" + job.nineInstallerName;
    const uint32_t startTick = platform::tickCount();
    progress.downloadStartTick = startTick;
    bool nineFetched = _downloadByNet(job, nineTarget);
    // The curl fallback is skipped when the model is stopping.
    if (!nineFetched && !stopping()) {
        nineFetched = downloadNineByCurl(job, nineTarget);
    }
    const uint32_t endTick = platform::tickCount();
    _postDownloadFinished();
    QVReporter::instance().report(telemetry::events::kDownloadSuccess);
    QVReporter::instance().report(telemetry::events::kDownloadDuration,
                                  telemetry::events::durationProperties(startTick, endTick));
    // Elapsed time is logged rounded up to a multiple of 30 seconds (31 s logs as 60, 0 s as 0).
    // Unsigned subtraction keeps the interval right if the tick count wraps.
    const uint32_t elapsedSeconds = (endTick - startTick) / kMsPerSecond;
    utility::writeLog(kThreadFunction, 1047, L"download finished, success = %d, elapse = %d",
                      nineFetched ? 1 : 0, static_cast<int>((elapsedSeconds + 29) / 30 * 30));
}

// prepare reports whether this attempt continues an existing partial file, and download2file
// receives that answer.
bool DownloaderModel::fetchPartial(utility::CHttpDownloader& downloader, const std::wstring& url,
                                   const std::wstring& partial, bool resume) {
    PartialDownload attempt(url, partial, this);
    const bool resumed = attempt.prepare(downloader, resume);
    return downloader.download2file(url, partial, &attempt, resumed);
}

bool DownloaderModel::downloadXPackage(const DownloadJob& job, const std::wstring& target) {
    const std::wstring tmp = target + L".tmp";
    const PackageDigest& digest = job.urls.xPackageDigest;
    bool fetched = fetchPartial(xPackageDownloader, job.urls.xPackageUrl, tmp, false) &&
                   verifiedPartial(tmp, digest);
    if (!fetched && !stopping()) {
        xPackageDownloader.cancel();
        fetched = fetchPartial(xPackageDownloader, job.urls.xPackageSpareUrl, tmp, false) &&
                  verifiedPartial(tmp, digest);
    }
    // A failed move falls through to the curl attempts as if the download had failed.
    if (fetched && takeTemporary(tmp, target)) {
        discardPartial(tmp);
        return true;
    }
    if (stopping()) {
        return false;
    }
    utility::writeLog(kThreadFunction, 918, L"download file error file = %s", job.installPath);
    utility::writeLog(kThreadFunction, 931, L"download by qvcurl");
    const auto onProgress = [this](int percent) { _onCurlProgress(percent); };
    // A 5 MiB file is accepted here but would be refused from the spare URL, which needs more than
    // 10 MiB.
    if (curlFetch(job.urls.xPackageUrl, target, onProgress) >= kOneMiB &&
        verified(target, digest)) {
        discardPartial(tmp);
        return true;
    }
    removeIfPresent(target);
    if (stopping()) {
        return false;
    }
    utility::writeLog(kThreadFunction, 940, L"download by qvcurl too");
    const int64_t size = curlFetch(job.urls.xPackageSpareUrl, target, onProgress);
    if (size > kTenMiB && verified(target, digest)) {
        discardPartial(tmp);
        return true;
    }
    // A size of -1 means the transfer failed; only a completed but refused file logs as too small,
    // even when it was refused for its digest.
    if (size >= 0) {
        utility::writeLog(kThreadFunction, 947, L"too small package");
    }
    removeIfPresent(target);
    return false;
}

bool DownloaderModel::_downloadByNet(const DownloadJob& job, const std::wstring& target) {
    progress.lastProgressTick = 0;
    utility::writeLog(kNetFunction, 850, L"start download player playerurl is %s",
                      job.urls.packageUrl);
    const std::wstring tmp = target + L".tmp";
    // These stay 9999 and 0 unless the spare attempt runs, in which case they take that attempt's
    // reported kind and detail.
    downloadError = 9999;
    downloadSubError = 0;
    packageDownloader.cancel();
    const PackageDigest& digest = job.urls.packageDigest;
    bool fetched = fetchPartial(packageDownloader, job.urls.packageUrl, tmp, job.resume) &&
                   verifiedPartial(tmp, digest);
    if (!fetched) {
        if (stopping()) {
            return false;
        }
        utility::writeLog(kNetFunction, 868, L"download errro! .use spare url");
        packageDownloader.cancel();
        int kind = 9999;
        int detail = 0;
        // The spare attempt calls download2file directly, using the overload that reports the
        // error kind and detail.
        PartialDownload attempt(job.urls.packageSpareUrl, tmp, this);
        const bool resumed = attempt.prepare(packageDownloader, job.resume);
        fetched = packageDownloader.download2file(job.urls.packageSpareUrl, tmp, &attempt, resumed,
                                                  kind, detail) &&
                  verifiedPartial(tmp, digest);
        downloadError = kind;
        downloadSubError = detail;
        if (!fetched) {
            utility::writeLog(kNetFunction, 878, L"download file error %d %d", kind, detail);
            return false;
        }
    }
    // A failed move returns false and keeps the partial file's record.
    if (!takeTemporary(tmp, target)) {
        return false;
    }
    discardPartial(tmp);
    utility::writeLog(kNetFunction, 875, L"download file success file = %s", target);
    return true;
}

// Both attempts need more than 10 MiB and a matching digest; the .tmp partial record is discarded
// only on success and is left in place otherwise.
bool DownloaderModel::downloadNineByCurl(const DownloadJob& job, const std::wstring& target) {
    const auto onProgress = [this](int percent) { _onCurlProgress(percent); };
    utility::writeLog(kThreadFunction, 992, L"download by qvcurl");
    const PackageDigest& digest = job.urls.packageDigest;
    const std::wstring tmp = target + L".tmp";
    int64_t size = curlFetch(job.urls.packageUrl, target, onProgress);
    if (size > kTenMiB && verified(target, digest)) {
        discardPartial(tmp);
        return true;
    }
    removeIfPresent(target);
    if (size >= 0) {
        utility::writeLog(kThreadFunction, 1000, L"too small package");
    }
    if (stopping()) {
        return false;
    }
    utility::writeLog(kThreadFunction, 1005, L"download by qvcurl too");
    size = curlFetch(job.urls.packageSpareUrl, target, onProgress);
    if (size > kTenMiB && verified(target, digest)) {
        discardPartial(tmp);
        return true;
    }
    if (size >= 0) {
        utility::writeLog(kThreadFunction, 1012, L"too small package");
    }
    removeIfPresent(target);
    return false;
}
