#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/apk_task.h"
#include "net/http_downloader.h"
#include "platform/named_mutex.h"
#include "telemetry/google_analytics.h"
#include "toolkit/language_font_info.h"
#include "utility/main_dispatcher.h"
#include "utility/timer_handle.h"
#include "utility/worker_thread.h"

namespace launch {
struct LaunchValues;
}

// The install pipeline's state and its worker threads. The main window reads it, starts its
// stages and hears back through the five slots, which always run on the window thread.
class DownloaderModel : public utility::CHttpDownloader::IHttpDownloadSink {
  public:
    // Created on first use, on the window thread during start-up.
    static DownloaderModel* instance();
    // Null once destroyed or before the first use.
    static DownloaderModel* existingInstance();
    // Shutdown: frees the model; call stop() first.
    static void destroy();

    DownloaderModel();
    ~DownloaderModel() override;
    DownloaderModel(const DownloaderModel&) = delete;
    DownloaderModel& operator=(const DownloaderModel&) = delete;

    // Reads the launch parameters, resolves the language and sets up telemetry. `commandLine`
    // is the text after the program's path and may be null.
    void init(const wchar_t* commandLine);
    // Ends timers, threads, transfers and queued notifications; the model may then be destroyed.
    void stop();

    // Progress of a system HTTP download; any thread. Never aborts the transfer.
    bool onDownloadProgress(const char* data, uint32_t length, int64_t received,
                            int64_t expected) override;
    // Progress of a libcurl download in percent; any thread.
    void _onCurlProgress(int percent);
    // The remaining notifications; any thread.
    void _postDownloadFinished();
    void _postDownloadFailed();
    void _postInstallFinished(bool installerStarted);

    void reportAnalytics(const std::wstring& eventName, const std::wstring& value);
    void reportAnalyticsNow(const std::wstring& eventName, const std::wstring& value);

    std::wstring getOpenId() const { return openid; }
    std::wstring getInstallPath() const { return installPath; }
    std::wstring getLanguageCode() const { return languageCode; }
    std::wstring getLocale() const { return locale; }
    std::wstring getFontFile() const { return fontInfo.file; }

    std::function<void(int percent, int bytesDone, int bytesTotal)> onNetProgress;
    std::function<void(int percent)> onCurlProgress;
    std::function<void()> onDownloadFinished;
    std::function<void()> onDownloadFailed;
    std::function<void(bool installerStarted)> onInstallFinished;
    std::wstring package;
    utility::WorkerThread configThread;
    utility::CHttpDownloader configDownloader;
    utility::WorkerThread downloadThread;
    utility::CHttpDownloader packageDownloader;
    utility::CHttpDownloader xPackageDownloader;
    utility::MainThreadPoster poster;
    platform::MutexHandle instanceMutex;
    std::wstring installPath;
    bool compatible9 = false;
    bool isNewPlayer = true;
    std::wstring openid = L"126";
    std::wstring packageUrl;
    std::wstring packageSpareUrl;
    std::wstring languageCode;
    std::wstring locale;
    std::wstring xPackageUrl;
    std::wstring xPackageSpareUrl;
    bool xStage = true;
    bool configFetchConcluded = false;
    std::wstring from;
    utility::TimerHandle startTimer;
    uint32_t lastProgressTick = 0;
    uint32_t downloadStartTick = 0;
    int32_t lastPercent = 0;
    std::vector<ApkTask> apkTasks;
    vevo::GoogleAnalytics analytics;
    std::wstring analyticsClientId;
    std::wstring launchImageLandscapeUrl;
    std::wstring launchImagePortraitUrl;
    std::wstring title;
    bool adShow = true;
    std::wstring runApp;
    bool runAppStore = true;
    std::wstring qqLink;
    std::wstring shortcutName;
    std::wstring shortcutIconUrl;
    bool cleanModel = false;
    std::wstring heapSize;
    int32_t useRoot = -1;
    std::wstring defaultInstallPath;
    bool defaultDriveIsSsd = false;
    int32_t downloadError = 9999;
    int32_t downloadSubError = 0;
    LanguageFontInfo fontInfo;

  private:
    // Runs `deliver` on the window thread unless the model stops before it is delivered.
    void postToWindow(std::function<void()> deliver);
    void deliverNetProgress(int64_t received, int64_t expected);
    void deliverCurlProgress(int percent);
    void adoptLaunchValues(const launch::LaunchValues& values);

    bool m_stopped = false;
};
