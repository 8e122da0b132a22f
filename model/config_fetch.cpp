/*
 * Fetches the remote configuration on the config worker thread. It tries the configured downloader
 * twice and then libcurl twice, and hands the response to the window thread, where
 * applyRemoteConfig fills urls. On request it then fetches the campaign's package description and
 * applies it on the window thread as well. A failure reports a download-address event and sets
 * configFetchConcluded on the window thread. Each fallback is skipped once the thread has been
 * asked to stop.
 */
#include <string>
#include <string_view>

#include "model/config_imp.h"
#include "model/downloader_model.h"
#include "net/qv_curl_downloader.h"
#include "telemetry/qv_reporter.h"
#include "telemetry/report_events.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace {

constexpr std::string_view kFetchFunction = "DownloaderModel::_threadGetPlayerUrl";
constexpr std::string_view kDescriptionFunction = "DownloaderModel::_getPackageByOpenID";
// Openids shorter than this fetch no package description.
constexpr size_t kDescriptionOpenidMinChars = 5;

}  // namespace

void DownloaderModel::_threadGetPlayerUrl(bool lookUpDescription) {
    utility::writeLog(kFetchFunction, 475, L"start get player url");
    const std::wstring url = ConfigImp::get().playerConfigUrl();
    utility::writeLog(kFetchFunction, 478, L"url:%s", url);

    std::string response;
    bool fetched = configDownloader.download2memory(response, url);
    if (!fetched && !configThread.isStopRequested()) {
        utility::writeLog(kFetchFunction, 482, L"download error! try: %s", url);
        // Clearing drops any partial bytes from the failed attempt, and the cancel resets the
        // downloader before the retry.
        response.clear();
        configDownloader.cancel();
        fetched = configDownloader.download2memory(response, url);
        utility::writeLog(kFetchFunction, 486, L"try is sucess? %d", fetched ? 1 : 0);
    }
    if (!fetched && !configThread.isStopRequested()) {
        utility::writeLog(kFetchFunction, 490, L"use curl");
        const std::string narrowUrl = utility::wideToAnsi(url);
        // An error page counts as fetched for libcurl; only the first attempt is held to a
        // document.
        fetched = QVCurlDownloader::downloadMemory(narrowUrl, response) && isJsonObject(response);
        if (!fetched && !configThread.isStopRequested()) {
            utility::writeLog(kFetchFunction, 503, L"use curl 2");
            // The second curl attempt accepts any body; a body that is not a JSON object is then
            // refused by applyRemoteConfig in parsePlayerUrl.
            fetched = QVCurlDownloader::downloadMemory(narrowUrl, response);
        }
    }
    if (!fetched) {
        utility::writeLog(kFetchFunction, 510, L"get play uer is error!");
        QVReporter::instance().report(telemetry::events::kDownloadAddressFail);
        // configFetchConcluded is only written on the window thread, through postToWindow.
        postToWindow([this] { configFetchConcluded = true; });
        return;
    }
    postToWindow([this, response = std::move(response)] { parsePlayerUrl(response); });
    if (lookUpDescription && !configThread.isStopRequested()) {
        _getPackageByOpenID(launchValues.openid);
    }
}

void DownloaderModel::parsePlayerUrl(const std::string& response) {
    utility::writeLog(kFetchFunction, 517, L"start parse data");
    // A refused document counts as a failure, like a failed fetch; on success nothing is set here.
    if (!applyRemoteConfig(response, urls)) {
        utility::writeLog(kFetchFunction, 521, L"error parse");
        QVReporter::instance().report(telemetry::events::kDownloadAddressFail);
        configFetchConcluded = true;
    }
}

void DownloaderModel::_getPackageByOpenID(const std::wstring& openid) {
    // A shorter openid skips the fetch, but the package is still logged below.
    if (openid.size() >= kDescriptionOpenidMinChars) {
        utility::writeLog(kDescriptionFunction, 1553, L"start get package.");
        const std::wstring url = ConfigImp::get().packageDescriptionUrl(openid);
        std::string response;
        // The configuration's downloader is idle by now; with it, stop() can cut this fetch too.
        if (!configDownloader.download2memory(response, url) && !configThread.isStopRequested()) {
            utility::writeLog(kDescriptionFunction, 1558, L"get package data by qvcurl ");
            response.clear();
            // The curl result is not checked; whatever it leaves in response, even nothing, is
            // applied, and a text that is not a JSON object changes nothing.
            QVCurlDownloader::downloadMemory(utility::wideToAnsi(url), response);
        }
        // Applied on the window thread, like the configuration, so no field changes under a
        // reader there.
        postToWindow([this, response = std::move(response)] {
            applyPackageDescription(response, campaign, apkTasks);
        });
    }
    utility::writeLog(kDescriptionFunction, 1567, L"package is %s", launchValues.package);
}
