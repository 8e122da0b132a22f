#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/apk_task.h"
#include "model/campaign_settings.h"
#include "model/download_progress.h"
#include "model/install_location.h"
#include "model/launch_parameters.h"
#include "model/package_urls.h"
#include "net/http_downloader.h"
#include "platform/named_mutex.h"
#include "platform/user_token.h"
#include "telemetry/google_analytics.h"
#include "utility/main_dispatcher.h"
#include "utility/timer_handle.h"
#include "utility/worker_thread.h"

// The install pipeline's state and its worker threads. The main window reads it, starts its
// stages and hears back through the five slots, which always run on the window thread.
//
// Worker threads read copies taken when their stage starts and hand results back by posts; the
// download thread alone writes the progress ticks and the error codes. A running thread body
// holds the model, so a worker that outlives `stop` (threads are never killed) frees nothing
// under itself.
class DownloaderModel : public utility::CHttpDownloader::IHttpDownloadSink,
                        public std::enable_shared_from_this<DownloaderModel> {
  public:
    static constexpr uint32_t kInstallerWaitMs = 5 * 60 * 1000;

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

    // Reads the launch parameters, resolves the language, discovers install locations, sets up
    // telemetry and starts the configuration fetch. `commandLine` is the text after the
    // program's path and may be null.
    void init(const wchar_t* commandLine);
    // The same for a copy of the installer at `modulePath`, whose name carries its campaign.
    void init(const wchar_t* commandLine, const std::wstring& modulePath);
    // Ends timers, threads, transfers and queued notifications; the model may then be destroyed.
    void stop();
    // True when another installer runs (it has been asked to show itself); single_instance.cpp.
    bool popupExistPwnd();
    // Takes the session's single-instance lock; true when another installer holds it. Wakes
    // nothing, for starts that must not raise a window.
    bool anotherInstanceRuns();

    // Install location discovery; window thread.
    void _calcTarvikPath();
    void _calcTarvikXPath();
    // The "InstallDir" value of a key under HKEY_CURRENT_USER, which is created when missing.
    static std::wstring readInstallDir(const std::wstring& key);
    // The Tarvik9 in `folder` (used as a prefix) is of a recent enough version.
    static bool isMoreThan9Player(const std::wstring& folder);
    // `path` without one trailing separator, cut after its last "\" (or "/" without any).
    static std::wstring parentFolder(std::wstring path);

    // Starts the package downloads, or defers them while the configuration is on its way.
    void startDownloadPlayer(bool resume);

    // Runs the installers and applies the campaign settings as a background job, on copies of
    // what it needs taken now; ends with onInstallFinished.
    void runInstallJob();
    // The Tarvik9 installer's parameters for an install into `installPath`.
    static std::wstring ninePlayerParameters(const std::wstring& openid,
                                             const std::wstring& languageCode,
                                             const std::wstring& installPath);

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

    // Emulator launch and process control (player_launch.cpp). runPlayer runs on the window
    // thread; endEmulatorProcesses on the installer job.
    void runPlayer(const std::wstring& parameters);
    void runPlayerWithPackage();
    void endEmulatorProcesses();
    // (0, the identity to start the emulator with), or (Windows error, none).
    std::pair<uint32_t, std::optional<platform::UserToken>> findShellToken();

    std::wstring getOpenId() const { return launchValues.openid; }
    std::wstring getInstallPath() const { return location.installPath; }
    std::wstring getLanguageCode() const { return launchValues.languageCode; }
    std::wstring getLocale() const { return launchValues.locale; }
    std::wstring getFontFile() const { return launchValues.fontInfo.file; }

    std::function<void(int percent, int bytesDone, int bytesTotal)> onNetProgress;
    std::function<void(int percent)> onCurlProgress;
    std::function<void()> onDownloadFinished;
    std::function<void()> onDownloadFailed;
    std::function<void(bool installerStarted)> onInstallFinished;

    // What the file name and command line decided; their apps move to apkTasks.
    launch::LaunchValues launchValues;
    InstallLocation location;
    PackageUrls urls;
    CampaignSettings campaign;
    DownloadProgress progress;
    std::vector<ApkTask> apkTasks;

    utility::WorkerThread configThread;
    utility::CHttpDownloader configDownloader;
    utility::WorkerThread downloadThread;
    utility::CHttpDownloader packageDownloader;
    utility::CHttpDownloader xPackageDownloader;
    utility::MainThreadPoster poster;
    platform::MutexHandle instanceMutex;
    // Set when the configuration fetch gave up or failed to parse, or the deferred start
    // stopped waiting for it.
    bool configFetchConcluded = false;
    utility::TimerHandle startTimer;
    vevo::GoogleAnalytics analytics;
    std::wstring analyticsClientId;
    // How long the install job waits for each installer; tests shorten it.
    uint32_t installerWaitMs = kInstallerWaitMs;
    // Written by the download thread, read after onDownloadFinished.
    int32_t downloadError = 9999;
    int32_t downloadSubError = 0;

  private:
    struct DownloadJob;
    struct InstallJob;

    void _threadGetPlayerUrl(bool lookUpDescription);
    void _getPackageByOpenID(const std::wstring& openid);
    void parsePlayerUrl(const std::string& response);
    void concludeConfigFetch();
    void _threadDownloadPlayer(const DownloadJob& job);
    bool downloadXPackage(const DownloadJob& job, const std::wstring& target);
    // One system-client attempt into `partial`, continuing it where its record allows.
    bool fetchPartial(utility::CHttpDownloader& downloader, const std::wstring& url,
                      const std::wstring& partial, bool resume);
    bool stopping() const { return downloadThread.isStopRequested(); }
    bool _downloadByNet(const DownloadJob& job, const std::wstring& target);
    bool downloadNineByCurl(const DownloadJob& job, const std::wstring& target);
    void _threadInsPlayer(const InstallJob& job);
    bool runInstaller(const std::wstring& path, const std::wstring& parameters, uint32_t startTick,
                      uint32_t waitMs);

    // Starts `body` on `thread`; it runs only while the model exists and holds it meanwhile.
    bool startWorker(utility::WorkerThread& thread, std::function<void(DownloaderModel&)> body);
    // Runs `deliver` on the window thread unless the model has stopped by then.
    void postToWindow(std::function<void()> deliver);
    void deliverNetProgress(bool xStage, int64_t received, int64_t expected);
    void deliverCurlProgress(bool xStage, int percent);
    void adoptLaunchValues(launch::LaunchValues values);

    bool m_stopped = false;  // window thread
};
