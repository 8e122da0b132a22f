#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "model/apk_task.h"
#include "net/http_downloader.h"

// After the emulator is installed its apps are either handed to the emulator, which fetches
// them itself, or fetched here and installed through the emulator's console.
namespace ui {

struct ApkFiles {
    std::wstring app;
    std::wstring obb;
    std::wstring icon;
    std::wstring shortcut;  // the desktop shortcut's name, without ".lnk"
};

// Where an app's files go in the install folder. Names come from descriptions and command
// lines, so each is cut down to one plain file name.
ApkFiles apkFiles(const std::wstring& installPath, const ApkTask& task);

// A value that stands unquoted in a console command line stays one word: no blanks, quotes,
// "|" or control characters, and no leading dash that would read as an option.
std::wstring consoleWord(std::wstring text);

std::wstring installApkCommand(const ApkFiles& files, const ApkTask& task);

// What the app thread tells the window. Each runs on the app thread and may only post.
struct ApkStageEvents {
    std::function<void()> nextApp;
    std::function<void(int64_t received, int64_t expected)> progress;
    std::function<void()> installStarted;
    std::function<void(const std::wstring& lastPackage)> finished;
};

// The app thread's work on copies of the apps and the install folder. The thread holds the
// stage, so a window that goes away first frees nothing under it.
class ApkStage : public utility::CHttpDownloader::IHttpDownloadSink {
  public:
    static constexpr unsigned kInstallWaitMs = 120000;

    ApkStage(std::vector<ApkTask> tasks, std::wstring installPath, ApkStageEvents events);

    // The thread's body: downloads, resolution, shortcuts, console installs, final launch.
    void run();
    // Window thread. No event arrives once this returns; the transfer in progress ends and
    // the steps not yet begun are skipped.
    void detach();

    bool onDownloadProgress(const char* data, uint32_t length, int64_t received,
                            int64_t expected) override;

  private:
    // True when the entry's app (and expansion) file was fetched in this run.
    bool fetchApp(const ApkTask& task, const ApkFiles& files);
    bool fetchInto(const std::wstring& url, const std::wstring& file);
    void install(const ApkTask& task, const ApkFiles& files, bool fetched);
    bool detached() const { return m_detached.load(); }
    void notify(const std::function<void()>& event);

    std::vector<ApkTask> m_tasks;
    std::wstring m_installPath;
    ApkStageEvents m_events;
    utility::CHttpDownloader m_downloader;
    utility::CHttpDownloader m_iconDownloader;
    std::mutex m_eventLock;  // held while an event runs and while detaching
    std::atomic<bool> m_detached{false};
};

}  // namespace ui
