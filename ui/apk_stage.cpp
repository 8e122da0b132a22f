/*
 * Runs the app phase after the emulator install. run walks the task list and calls fetchApp for
 * each task, which fetches the expansion, the icon and the app file, and it records which apps
 * arrived whole. It then applies the last usable resolution through the console and, in list
 * order, makes shortcuts and runs console installs. Every file is downloaded under a .tmp name and
 * moved into place only when complete. detach, called from another thread, sets m_detached under
 * m_eventLock and cancels both downloaders; every event passes through notify, which takes the
 * same lock, and each step checks detached() before starting.
 */
#include "ui/apk_stage.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <thread>
#include <utility>

#include "model/safe_text.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/process.h"
#include "utility/ufile.h"

namespace ui {
namespace {

constexpr std::string_view kThreadFunction = "CMainFrame::_threadDownloadApk";
constexpr int kIconAttempts = 3;
constexpr auto kIconRetryPause = std::chrono::milliseconds(20);
constexpr auto kInstallBarPause = std::chrono::milliseconds(500);
// Replaces a file left by an earlier run and allows a copy when a plain move is not possible.
constexpr uint32_t kMoveAnyway = platform::kMoveReplaceExisting | platform::kMoveCopyAllowed;

void removeIfPresent(const std::wstring& file) {
    if (utility::ufile::exists(file)) {
        utility::ufile::removeFile(file);
    }
}

}  // namespace

ApkFiles apkFiles(const std::wstring& installPath, const ApkTask& task) {
    // The display name falls back to the cleaned package, and the package falls back to "app". The
    // .obb and .ico files take the package's name, while the app file and the shortcut take the
    // display name.
    const std::wstring package = safe_text::fileName(task.package, L"app");
    const std::wstring name = safe_text::fileName(task.name, package);
    const std::wstring folder = installPath + L"\\";
    // Example: folder C:\T\, name Beta, package com.beta, isXapk set gives C:\T\\Beta.xapk,
    // C:\T\\com.beta.obb, C:\T\\com.beta.ico and shortcut Beta.
    return {folder + name + (task.isXapk ? L".xapk" : L".apk"), folder + package + L".obb",
            folder + package + L".ico", name};
}

std::wstring consoleWord(std::wstring text) {
    std::erase_if(text, [](wchar_t c) {
        return std::iswspace(c) || std::iswcntrl(c) || c == L'"' || c == L'|';
    });
    // Only leading dashes are stripped, after filtering: "1 --index 5" becomes "1--index5". An
    // all-dash text becomes empty, because find_first_not_of returns npos and erase(0, npos)
    // clears it.
    text.erase(0, text.find_first_not_of(L'-'));
    return text;
}

std::wstring installApkCommand(const ApkFiles& files, const ApkTask& task) {
    // Both paths are quoted and were already cleaned by apkFiles. The package is added, as a
    // single console word, only when the task has an expansion URL.
    std::wstring command = L"installapk --index 0 --filename \"" + files.app + L"\"";
    if (!task.obbUrl.empty()) {
        command +=
            L" --packagename " + consoleWord(task.package) + L" --fileobb \"" + files.obb + L"\"";
    }
    return command + L" --wait --hide";
}

ApkStage::ApkStage(std::vector<ApkTask> tasks, std::wstring installPath, ApkStageEvents events)
    : m_tasks(std::move(tasks)),
      m_installPath(std::move(installPath)),
      m_events(std::move(events)) {}

// Holding the lock across the call means detach cannot return while an event runs. The check made
// under that lock keeps any event from starting afterwards.
void ApkStage::notify(const std::function<void()>& event) {
    std::lock_guard lock(m_eventLock);
    if (!detached() && event) {
        event();
    }
}

void ApkStage::detach() {
    {
        std::lock_guard lock(m_eventLock);
        // The flag is set before the cancels, so m_downloader's next progress callback also
        // returns false.
        m_detached.store(true);
    }
    m_downloader.cancel();
    m_iconDownloader.cancel();
}

bool ApkStage::onDownloadProgress(const char*, uint32_t, int64_t received, int64_t expected) {
    if (m_events.progress) {
        // Capturing by reference is sound because notify runs the lambda before it returns.
        notify([&] { m_events.progress(received, expected); });
    }
    return !detached();
}

bool ApkStage::fetchInto(const std::wstring& url, const std::wstring& file) {
    const std::wstring partial = file + L".tmp";
    removeIfPresent(partial);
    // A detach that arrives after the transfer skips the move, so nothing new appears under the
    // final name.
    return m_downloader.download2file(url, partial, this, false) && !detached() &&
           utility::ufile::moveFile(partial, file, kMoveAnyway);
}

bool ApkStage::fetchApp(const ApkTask& task, const ApkFiles& files) {
    // The expansion is fetched once: a second identical transfer gains nothing.
    const bool obbFetched = task.obbUrl.empty() || fetchInto(task.obbUrl, files.obb);
    if (!task.icon.empty() && !detached()) {
        // Under a temporary name: a half-written icon would make a shortcut with no image.
        const std::wstring partial = files.icon + L".tmp";
        // Up to three attempts, each reusing the same .tmp, with a 20 ms pause after every
        // failure, including the last one.
        for (int attempt = 0; attempt < kIconAttempts && !detached(); ++attempt) {
            if (m_iconDownloader.download2file(task.icon, partial, nullptr, false) &&
                utility::ufile::moveFile(partial, files.icon, kMoveAnyway)) {
                break;
            }
            std::this_thread::sleep_for(kIconRetryPause);
        }
        // Clears a .tmp left by a failed attempt; after a successful move the .tmp no longer
        // exists.
        removeIfPresent(partial);
    }
    const bool appFetched = !detached() && fetchInto(task.url, files.app);
    // A failed expansion still lets the icon and the app be tried, but it makes the whole result
    // false.
    return obbFetched && appFetched;
}

void ApkStage::install(const ApkTask& task, const ApkFiles& files, bool fetched) {
    // The shortcut is made whenever an icon file exists, even when the app was not fetched or the
    // icon came from an earlier run.
    if (utility::ufile::exists(files.icon)) {
        utility::writeLog(kThreadFunction, __LINE__, L"create short cut %s", task.name);
        helper::disk::createShortcut(files.shortcut, files.icon, m_installPath,
                                     m_installPath + L"\\emuhost.exe",
                                     L"package=" + safe_text::parameterValue(task.package));
    }
    // An app that did not arrive whole in this run would install an old or broken file.
    if (!fetched) {
        utility::writeLog(kThreadFunction, __LINE__, L"app %s not fetched, not installed",
                          task.name);
        return;
    }
    // Waits up to two minutes per install. The result is not checked, so the list goes on after a
    // failed install.
    utility::process::execute(m_installPath + L"\\emuconsole.exe", installApkCommand(files, task),
                              false, kInstallWaitMs);
}

void ApkStage::run() {
    std::wstring resolution;
    // fetched[i] belongs to m_tasks[i]. The install loop needs every entry, and it gets them
    // because a detach returns before the loop is reached.
    std::vector<bool> fetched;
    for (const ApkTask& task : m_tasks) {
        if (detached()) {
            return;
        }
        notify(m_events.nextApp);
        fetched.push_back(fetchApp(task, apkFiles(m_installPath, task)));
        // The last task with a usable resolution wins: 1280x720 followed by 1920x1080 sets
        // 1920x1080.
        if (std::wstring word = consoleWord(task.resolution); !word.empty()) {
            resolution = std::move(word);
        }
    }
    if (detached()) {
        return;
    }
    if (!resolution.empty()) {
        utility::writeLog(kThreadFunction, __LINE__, L"setup resolution %s", resolution);
        // Unlike the installs, this run waits with no time limit.
        utility::process::execute(m_installPath + L"\\emuconsole.exe",
                                  L"modify --index 0 --resolution " + resolution, false,
                                  platform::kInfinite);
    }
    notify(m_events.installStarted);
    std::this_thread::sleep_for(kInstallBarPause);
    std::wstring lastPackage;
    // A detach between installs stops the rest. lastPackage is set even for a task whose fetch
    // failed.
    for (size_t i = 0; i < m_tasks.size() && !detached(); ++i) {
        install(m_tasks[i], apkFiles(m_installPath, m_tasks[i]), fetched[i]);
        lastPackage = m_tasks[i].package;
    }
    if (m_events.finished) {
        // After a detach, notify drops this event, so an interrupted run reports no finish.
        notify([&] { m_events.finished(safe_text::parameterValue(lastPackage)); });
    }
}

}  // namespace ui
