/*
 * Runs the app stage once the emulator install has finished. Either the first app is handed to the
 * player and the loop ends, or the app page is shown and a worker thread runs a shared
 * ui::ApkStage over the model's app tasks. The stage reports through ApkStageEvents on the worker
 * thread: every event except progress is reposted to the window thread through m_poster, while
 * progress calls onDownloadProgress directly. The last app's package ends in launchLastApp, which
 * starts the emulator host and quits the loop. stopApkStage detaches the stage before stopping the
 * thread, so no event reaches the frame afterwards.
 */
#include <optional>

#include "model/apk_handover.h"
#include "model/downloader_model.h"
#include "platform/main_loop.h"
#include "toolkit/container.h"
#include "toolkit/string_table.h"
#include "ui/apk_stage.h"
#include "ui/main_frame.h"
#include "utility/process.h"

namespace {
// Upper bound that stopApkStage waits for the worker thread to end.
constexpr unsigned kApkStopMs = 2000;
}  // namespace

void CMainFrame::_startApkStage() {
    DownloaderModel& model = *DownloaderModel::instance();
    // model.apkTasks must hold at least one task here, because front() on an empty vector is
    // undefined.
    const ApkTask& first = model.apkTasks.front();
    // When playerHandover yields parameters, the player receives them and the loop ends, with no
    // app page and no thread.
    if (const std::optional<std::wstring> parameters = playerHandover(first)) {
        model.runPlayer(*parameters);
        platform::quitMainLoop();
        return;
    }
    applyStartPageLayout();
    if (auto* tab = dynamic_cast<uikit::CTabLayoutUI*>(control(L"maintab"))) {
        tab->selectItem(kApkPage);
    }
    setText(L"apkinstallprogresslabel",
            uikit::getText("progress_downloading_label") + L" " + first.name);
    m_apkFileName = first.name;
    startAppThread();
}

void CMainFrame::startAppThread() {
    // A second call while a stage exists starts nothing, so at most one worker runs the apps.
    if (m_apkStage) {
        return;
    }
    DownloaderModel& model = *DownloaderModel::instance();
    const std::wstring installPath = model.location.installPath;
    ui::ApkStageEvents events;
    // Counting happens on the window thread, so m_apkIndex is only touched there.
    events.nextApp = [this] { m_poster.post(utility::makeRunable([this] { ++m_apkIndex; })); };
    events.progress = [this](int64_t received, int64_t expected) {
        // Progress is not reposted: it runs on the worker thread, where onDownloadProgress expects
        // to be called.
        onDownloadProgress(nullptr, 0, received, expected);
    };
    events.installStarted = [this] {
        m_poster.post(utility::makeRunable(this, &CMainFrame::startApkInstallAnimation));
    };
    // installPath is captured by value, so the launch uses the folder that was current when the
    // stage started.
    events.finished = [this, installPath](const std::wstring& package) {
        m_poster.post(utility::makeRunable(
            [this, installPath, package] { launchLastApp(installPath, package); }));
    };
    m_apkIndex = 0;
    m_apkStage = std::make_shared<ui::ApkStage>(model.apkTasks, installPath, std::move(events));
    // The thread body holds its own shared_ptr copy, so the stage outlives the frame's reference
    // for as long as run() is executing.
    utility::Runable* body =
        utility::makeRunable([stage = m_apkStage] { _threadDownloadApk(*stage); });
    // If the thread never starts, it never takes the body, so the body is released here.
    if (!m_apkThread.start(body)) {
        body->release();
    }
}

void CMainFrame::_threadDownloadApk(ui::ApkStage& stage) {
    stage.run();
}

void CMainFrame::launchLastApp(const std::wstring& installPath, const std::wstring& package) {
    utility::process::shell(installPath + L"\\emuhost.exe", L"package=" + package, true, false);
    if (host()) {
        host()->hide();
    }
    platform::quitMainLoop();
}

void CMainFrame::stopApkStage() {
    if (m_apkStage) {
        m_apkStage->detach();
    }
    m_apkThread.requestStop();
    // The cancelled transfer ends at once; waiting for it lets the thread end before the
    // process does, instead of being cut off in the middle of a file.
    m_apkThread.stop(kApkStopMs);
}
