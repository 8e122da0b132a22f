/*
 * Runs the downloader model, a shared object created on first use. init reads the launch values,
 * sets the analytics ids and starts the config worker. Worker threads hand results to the window
 * thread only through postToWindow, where the on* callbacks run. Progress from both transfer
 * layers is throttled, mapped to the bar and delivered there. stop() acts once: it cancels
 * transfers and waits briefly for the threads, and posts that arrive after it are dropped.
 */
#include "model/downloader_model.h"

#include <algorithm>
#include <utility>

#include "deploy/deployment.h"
#include "model/config_imp.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "telemetry/qv_reporter.h"
#include "utility/runnable.h"
#include "utility/strings.h"

namespace {

// At most one progress report per second.
constexpr uint32_t kProgressIntervalMs = 1000;
// Without a length the bar moves against a nominal size until the download outgrows it.
constexpr int64_t kNominalLength = 300000000;
// For example, 300000500 bytes received with no length gives an expected size of 300001524, so the
// bar stays just below full.
constexpr int64_t kOutgrownMargin = 1024;
// Each worker gets this long to end during stop().
constexpr unsigned kThreadStopMs = 1000;

// Shared so that a thread body still running after destroy() keeps the model it works on.
std::shared_ptr<DownloaderModel> g_model;

// Only the low 32 bits reach the callback; for example, 2^32 + 5 bytes arrives as 5.
int low32(int64_t count) {
    return static_cast<int>(static_cast<uint32_t>(count));
}

// A server may announce a length of zero or send more than announced; the bar stays in range.
int percentOf(int64_t received, int64_t expected) {
    if (expected <= 0) {
        return 0;
    }
    const double percent = static_cast<double>(received) / static_cast<double>(expected) * 100;
    // For example, 150 bytes received of 100 expected gives 150, which is clamped to 100.
    return static_cast<int>(std::clamp(percent, 0.0, 100.0));
}

}  // namespace

// Created on the first call and kept until destroy(); later calls return the same object.
DownloaderModel* DownloaderModel::instance() {
    if (!g_model) {
        g_model = std::make_shared<DownloaderModel>();
    }
    return g_model.get();
}

DownloaderModel* DownloaderModel::existingInstance() {
    return g_model.get();
}

// Drops the global reference; the model is deleted when its last holder, such as a running thread
// body, lets go, and the destructor then calls stop().
void DownloaderModel::destroy() {
    g_model.reset();
}

DownloaderModel::DownloaderModel() = default;

DownloaderModel::~DownloaderModel() {
    stop();
}

void DownloaderModel::init(const wchar_t* commandLine) {
    init(commandLine, platform::modulePath());
}

// The analytics ids are looked up only after applyFileName and resolveInterfaceLanguage have run,
// because the lookup reads config.languageCode.
void DownloaderModel::init(const wchar_t* commandLine, const std::wstring& modulePath) {
    ConfigImp& config = ConfigImp::get();
    launch::LaunchValues values;
    launch::applyFileName(modulePath, config, values);
    launch::resolveInterfaceLanguage(values);

    const deploy::AnalyticsIds& ids =
        deploy::current().analyticsFor(utility::wideToAnsi(config.languageCode));
    analytics.setIds(ids.measurementId, ids.apiSecret);

    launch::validateOpenid(values);
    _calcTarvikPath();
    _calcTarvikXPath();
    launch::applyChannelName(config, values);
    launch::applyCommandLine(commandLine, values);
    adoptLaunchValues(std::move(values));

    analyticsClientId = analytics.getPCID();
    QVReporter::instance().init(launchValues.openid, analyticsClientId, launchValues.languageCode);

    // lookUp is fixed at start: the package description is fetched only when the launch values
    // carried no apk tasks.
    startWorker(configThread, [lookUp = apkTasks.empty()](DownloaderModel& model) {
        model._threadGetPlayerUrl(lookUp);
    });
}

void DownloaderModel::adoptLaunchValues(launch::LaunchValues values) {
    apkTasks = std::move(values.apkTasks);
    // Emptying the moved-from vector leaves launchValues with no tasks, so apkTasks is the only
    // list.
    values.apkTasks.clear();
    launchValues = std::move(values);
}

void DownloaderModel::stop() {
    // A second call, such as the destructor's after an explicit stop(), returns at once.
    if (std::exchange(m_stopped, true)) {
        return;
    }
    startTimer.stop();
    instanceMutex.close();
    // Threads are never killed, so they are asked to end and their transfers are cut before
    // the wait.
    configThread.requestStop();
    downloadThread.requestStop();
    packageDownloader.cancel();
    xPackageDownloader.cancel();
    configDownloader.cancel();
    configThread.stop(kThreadStopMs);
    downloadThread.stop(kThreadStopMs);
    analytics.disable();
    poster.cancel();
}

// The body holds only a weak reference and runs only while the model still lives; if the thread
// fails to start, the runable is released here and false is returned.
bool DownloaderModel::startWorker(utility::WorkerThread& thread,
                                  std::function<void(DownloaderModel&)> body) {
    utility::Runable* runable =
        utility::makeRunable([weak = weak_from_this(), body = std::move(body)] {
            if (const std::shared_ptr<DownloaderModel> self = weak.lock()) {
                body(*self);
            }
        });
    if (!thread.start(runable)) {
        runable->release();
        return false;
    }
    return true;
}

bool DownloaderModel::onDownloadProgress(const char* /*data*/, uint32_t /*length*/,
                                         int64_t received, int64_t expected) {
    // The wrapping difference still throttles across the wrap; for example, a last tick of
    // 4294967000 and a wrapped now of 200 give 496, which is below 1000.
    const uint32_t now = platform::tickCount();
    // Wrapping arithmetic, so the throttle survives the tick count's wrap.
    if (now - progress.lastProgressTick < kProgressIntervalMs) {
        return true;
    }
    progress.lastProgressTick = now;
    // -1 means the server announced no length.
    if (expected == -1) {
        expected = received >= kNominalLength ? received + kOutgrownMargin : kNominalLength;
    }
    // xStage is captured now, so a stage switch before the post runs does not move this report to
    // the other stage's range.
    postToWindow([this, xStage = progress.xStage, received, expected] {
        deliverNetProgress(xStage, received, expected);
    });
    return true;
}

void DownloaderModel::_onCurlProgress(int percent) {
    postToWindow(
        [this, xStage = progress.xStage, percent] { deliverCurlProgress(xStage, percent); });
}

void DownloaderModel::_postDownloadFinished() {
    postToWindow([this] {
        if (onDownloadFinished) {
            onDownloadFinished();
        }
    });
}

void DownloaderModel::_postDownloadFailed() {
    postToWindow([this] {
        if (onDownloadFailed) {
            onDownloadFailed();
        }
    });
}

void DownloaderModel::_postInstallFinished(bool installerStarted) {
    postToWindow([this, installerStarted] {
        if (onInstallFinished) {
            onInstallFinished(installerStarted);
        }
    });
}

void DownloaderModel::reportAnalytics(const std::wstring& eventName, const std::wstring& value) {
    analytics.sendEvent(eventName, value);
}

void DownloaderModel::reportAnalyticsNow(const std::wstring& eventName, const std::wstring& value) {
    analytics.sendEventNow(eventName, value);
}

void DownloaderModel::postToWindow(std::function<void()> deliver) {
    // A worker that outran stop() may post after the cancel; such posts find the model stopped
    // or gone and are dropped.
    poster.post(utility::makeRunable([weak = weak_from_this(), deliver = std::move(deliver)] {
        const std::shared_ptr<DownloaderModel> self = weak.lock();
        if (self && !self->m_stopped) {
            deliver();
        }
    }));
}

void DownloaderModel::deliverNetProgress(bool xStage, int64_t received, int64_t expected) {
    // Stored even when no callback is set, so lastPercent stays current.
    progress.lastPercent =
        mapStagePercent(percentOf(received, expected), xStage, location.compatible9);
    if (onNetProgress) {
        onNetProgress(progress.lastPercent, low32(received), low32(expected));
    }
}

void DownloaderModel::deliverCurlProgress(bool xStage, int percent) {
    if (onCurlProgress) {
        onCurlProgress(mapStagePercent(percent, xStage, location.compatible9));
    }
}
