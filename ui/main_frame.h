#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "net/http_downloader.h"
#include "toolkit/window_impl_base.h"
#include "utility/main_dispatcher.h"
#include "utility/timer_handle.h"
#include "utility/worker_thread.h"

class DownloaderModel;
namespace ui {
class ApkStage;
}

// The installer's main window: the start page with the licence and the install folder, the
// progress page, the app page and the finish page. It drives the downloader model and reacts to
// its notifications; everything here runs on the window thread.
class CMainFrame : public uikit::WindowImplBase,
                   public utility::CHttpDownloader::IHttpDownloadSink {
  public:
    static constexpr int kStartPage = 0;
    static constexpr int kProgressPage = 2;
    static constexpr int kApkPage = 3;
    static constexpr int kFinishPage = 4;
    static constexpr int kHeight = 460;
    static constexpr int kCustomPathHeight = 488;

    CMainFrame();
    ~CMainFrame() override;

    std::wstring getWindowClassName() const override { return L"cmainframe"; }
    uint32_t getClassStyle() const override;
    std::wstring getSkinFile() const override { return L"mainframe.xml"; }
    void initWindow() override;
    void onFinalMessage() override;

    // After the edition changed and the model's install folder was recomputed.
    void refreshEdition();

    // Every new install folder; `userChosen` for the edit box and the folder dialog. `path` is
    // taken by value: the edit's own text changes while it is handled.
    void changePathClac(bool userChosen, std::wstring path);
    // Normalises and stores a folder without any question.
    void applyInstallPath(const std::wstring& path);

    // Model notifications.
    void onNetProgress(int percent, int bytesDone, int bytesTotal);
    void onCurlProgress(int percent);
    void onDownloadFinished();
    void onDownloadFailed();
    void onInstallFinished(bool installerStarted);

    // App download progress, on the app downloader's thread.
    bool onDownloadProgress(const char* data, uint32_t length, int64_t received,
                            int64_t expected) override;
    // The app installation bar: its label, then a tick every 500 ms up to 98.
    void startApkInstallAnimation();

    int stage() const { return m_stage; }
    bool isFinishMode() const { return m_finishMode; }
    bool isStartMode() const { return m_startMode; }
    bool isCustomPathMode() const { return m_customPathMode; }
    int currentPage() const;
    // The height the window asks for (the native window follows it).
    int windowHeight() const { return m_height; }

  protected:
    bool loopDispatch(uikit::TNotifyUI& msg) override;

  private:
    void onInstallClick(uikit::TNotifyUI& msg);
    void onCustomPathClick(uikit::TNotifyUI& msg);
    void onBackClick(uikit::TNotifyUI& msg);
    void onPathEditKillFocus(uikit::TNotifyUI& msg);
    void onBrowseClick(uikit::TNotifyUI& msg);
    void onProtocolClick(uikit::TNotifyUI& msg);
    void onCloseClick(uikit::TNotifyUI& msg);
    void onHomepageClick(uikit::TNotifyUI& msg);
    void onFinishClick(uikit::TNotifyUI& msg);
    void onProtocolSelectChanged(uikit::TNotifyUI& msg);

    void applyStartPageLayout();
    void refreshStartPage();
    bool validateInstall();
    void installTick();
    void showFinishPage(bool installerStarted);
    // Hides and closes the window and ends the message loop.
    void exitInstaller();
    void showApkProgress(int64_t done, int64_t total);
    void apkAnimationTick();
    // The app stage decides how the apps of the finished install reach the emulator.
    void _startApkStage();
    // App stage (main_frame_apk.cpp).
    void startAppThread();
    static void _threadDownloadApk(ui::ApkStage& stage);
    void launchLastApp(const std::wstring& installPath, const std::wstring& package);
    // Ends the app stage's events and transfer; before the window's posts are cancelled.
    void stopApkStage();

    uikit::CControlUI* control(std::wstring_view name) const;
    void setText(std::wstring_view name, const std::wstring& text) const;
    void setVisible(std::wstring_view name, bool visible) const;
    void setBar(std::wstring_view name, int value) const;

    bool m_customPathMode = false;
    int m_stage = 0;
    uint32_t m_installRequestTick = 0;
    int m_installProgress = 0;
    bool m_finishMode = false;
    bool m_startMode = true;
    int m_height = kHeight;
    utility::TimerHandle m_installAnimation;

    std::wstring m_apkFileName;
    int m_apkIndex = 0;
    int m_apkAnimationValue = 0;
    utility::TimerHandle m_apkAnimationTimer;
    uint32_t m_lastApkProgressTick = 0;  // app downloader's thread only
    utility::WorkerThread m_apkThread;
    std::shared_ptr<ui::ApkStage> m_apkStage;
    utility::MainThreadPoster m_poster;
};
