/*
 * Drives the installer's main window through three tab pages: the start page, where a folder is
 * chosen and the licence accepted; the progress page, fed by the download model's callbacks; and
 * the finish page. initWindow registers those callbacks with lambdas holding this; the destructor
 * clears them and onFinalMessage destroys the model. Progress numbers become label and bar values
 * through the ui progress helpers, and every box goes through the ui show functions. The flags
 * m_customPathMode, m_installRequestTick, m_stage, m_finishMode and m_startMode together decide
 * the layout and what the close and finish buttons do.
 */
#include "ui/main_frame.h"

#include <algorithm>

#include "deploy/deployment.h"
#include "model/config_imp.h"
#include "model/downloader_model.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/folder_chooser.h"
#include "platform/main_loop.h"
#include "telemetry/qv_reporter.h"
#include "telemetry/report_events.h"
#include "toolkit/container.h"
#include "toolkit/label.h"
#include "toolkit/option.h"
#include "toolkit/progress.h"
#include "toolkit/string_table.h"
#include "ui/frame_boxes.h"
#include "ui/install_path.h"
#include "ui/progress_display.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/run_async.h"
#include "utility/usystem.h"

using uikit::getText;
using uikit::TNotifyUI;

namespace {

constexpr uint32_t kClassStyle = 0x0800 | 0x0008 | 0x0002 | 0x0001;
// 1024 MiB is the hard minimum for installing, far below the 17408 MiB that only makes the start
// page suggest another drive.
constexpr double kMinimumFreeMiB = 1024;
constexpr size_t kLinkTextChars = 255;

DownloaderModel& model() {
    return *DownloaderModel::instance();
}

// A page through the shell, else the browser.
void openPage(const std::wstring& url) {
    utility::usystem::openUrl(url);
}

std::wstring licencePageUrl() {
    return deploy::current().licenceSite + L"/other/protocol.html";
}

}  // namespace

CMainFrame::CMainFrame() = default;

// The callbacks capture this, so leaving one set would let the model call into a destroyed window;
// after onFinalMessage has destroyed the model there is nothing to clear.
CMainFrame::~CMainFrame() {
    // A window that never got its final message (built offscreen) still leaves no slot behind.
    if (DownloaderModel* existing = DownloaderModel::existingInstance()) {
        existing->onNetProgress = nullptr;
        existing->onCurlProgress = nullptr;
        existing->onDownloadFinished = nullptr;
        existing->onDownloadFailed = nullptr;
        existing->onInstallFinished = nullptr;
    }
    stopApkStage();
    m_poster.cancel();
}

uint32_t CMainFrame::getClassStyle() const {
    return kClassStyle;
}

// Returns null for a name the skin lacks; the setters below then do nothing.
uikit::CControlUI* CMainFrame::control(std::wstring_view name) const {
    return m_pm.findControl(name);
}

void CMainFrame::setText(std::wstring_view name, const std::wstring& text) const {
    if (uikit::CControlUI* found = control(name)) {
        found->setText(text);
    }
}

void CMainFrame::setVisible(std::wstring_view name, bool visible) const {
    if (uikit::CControlUI* found = control(name)) {
        found->setVisible(visible);
    }
}

void CMainFrame::setBar(std::wstring_view name, int value) const {
    // Also does nothing when the control is not a progress bar.
    if (auto* bar = dynamic_cast<uikit::CProgressUI*>(control(name))) {
        bar->setValue(value);
    }
}

int CMainFrame::currentPage() const {
    auto* tab = dynamic_cast<uikit::CTabLayoutUI*>(control(L"maintab"));
    // -1 when the skin has no tab layout.
    return tab ? tab->getCurSel() : -1;
}

void CMainFrame::initWindow() {
    DownloaderModel& m = model();
    m_pm.setLanguageFonts(m.launchValues.fontInfo.face);
    refreshStartPage();
    if (host()) {
        host()->setTitle(platform::encodeUtf8(getText("Title_wndTitle_tarvikx")));
    }
    setText(L"pathedit", m.location.installPath);
    // These lambdas hold this until the destructor clears them.
    m.onNetProgress = [this](int percent, int done, int total) {
        onNetProgress(percent, done, total);
    };
    m.onCurlProgress = [this](int percent) { onCurlProgress(percent); };
    m.onDownloadFinished = [this] { onDownloadFinished(); };
    m.onDownloadFailed = [this] { onDownloadFailed(); };
    m.onInstallFinished = [this](bool started) { onInstallFinished(started); };
    const bool nine = ConfigImp::get().player9;
    setVisible(L"logoControl9", nine);
    setVisible(L"logoControl", !nine);
    if (auto* homepage = dynamic_cast<uikit::CLabelUI*>(control(L"homepageBtn"))) {
        homepage->setFont(-1);
        homepage->setText(ConfigImp::get().homePageUrl());
    }
    std::wstring link = L"<u>" + getText("protocol_accept_btn") + L"</u>";
    // Cut to 255 characters after the underline tags are added.
    link.resize(std::min(link.size(), kLinkTextChars));
    setText(L"protocollinkbtn", link);
}

// Repeats the edition-dependent parts of initWindow: the stored folder, the logo pair and the
// start page.
void CMainFrame::refreshEdition() {
    setText(L"pathedit", model().location.installPath);
    const bool nine = ConfigImp::get().player9;
    setVisible(L"logoControl9", nine);
    setVisible(L"logoControl", !nine);
    refreshStartPage();
}

bool CMainFrame::loopDispatch(TNotifyUI& msg) {
    static constexpr uikit::EventMapEntry<CMainFrame> kEventMap[] = {
        {L"click", L"installnowbtn", &CMainFrame::onInstallClick},
        {L"click", L"userdefinitionBtn", &CMainFrame::onCustomPathClick},
        {L"click", L"backBtn", &CMainFrame::onBackClick},
        {L"killfocus", L"pathedit", &CMainFrame::onPathEditKillFocus},
        {L"click", L"browsebtn", &CMainFrame::onBrowseClick},
        {L"click", L"protocollinkbtn", &CMainFrame::onProtocolClick},
        {L"click", L"closebtn", &CMainFrame::onCloseClick},
        {L"click", L"homepageBtn", &CMainFrame::onHomepageClick},
        {L"click", L"tastenowbtn", &CMainFrame::onFinishClick},
        {L"click", L"confirmprotocolbtn", &CMainFrame::onProtocolClick},
        {L"selectchanged", L"acceptprotocolopt", &CMainFrame::onProtocolSelectChanged},
    };
    // Matched by event type and control name; both licence buttons open the same page, and
    // unmatched messages fall to the base window.
    if (uikit::dispatchEventMap<CMainFrame>(this, kEventMap, msg)) {
        return true;
    }
    return WindowImplBase::loopDispatch(msg);
}

void CMainFrame::applyStartPageLayout() {
    setVisible(L"userdefinitionsui", m_customPathMode);
    setVisible(L"backLayout", m_customPathMode);
    setVisible(L"userdefinitionLayout", !m_customPathMode);
    // m_height holds the last applied height, so the window is resized only when the mode
    // switches; the width stays the current client width.
    const int height = m_customPathMode ? kCustomPathHeight : kHeight;
    if (uikit::CControlUI* background = control(L"bgImageControl")) {
        background->setBkImage(m_customPathMode ? L"tarvikx\\bg_path_define.png"
                                                : L"tarvikx\\bg.png");
        background->setFixedHeight(height);
    }
    setText(L"installnowbtn",
            getText(m_customPathMode ? "Button_install_now" : "Button_install_fast"));
    if (height == m_height) {
        return;
    }
    m_height = height;
    const int width = m_pm.getClientSize().cx;
    m_pm.setClientSize({width, height});
    if (host()) {
        host()->resize(width, height);
    }
}

void CMainFrame::refreshStartPage() {
    const std::wstring& path = model().location.installPath;
    const bool valid = helper::disk::isValidInstallPath(path);
    if (uikit::CControlUI* edit = control(L"pathedit"); edit && edit->getText() != path) {
        edit->setText(path);
    }
    setVisible(L"errorpathnoticeui", !valid);
    auto* accept = dynamic_cast<uikit::COptionUI*>(control(L"acceptprotocolopt"));
    if (uikit::CControlUI* install = control(L"installnowbtn")) {
        // Install stays disabled unless the stored folder is valid and the accept option exists
        // and is selected; this reruns each time the option changes.
        install->setEnabled(valid && accept && accept->isSelected());
    }
    applyStartPageLayout();
}

bool CMainFrame::validateInstall() {
    const std::wstring title = getText("MsgBox_error");
    auto* accept = dynamic_cast<uikit::COptionUI*>(control(L"acceptprotocolopt"));
    const std::wstring& path = model().location.installPath;
    // Checks run in order and only the first failure is shown: licence, then path, then free
    // space.
    const char* failure = nullptr;
    if (!accept || !accept->isSelected()) {
        failure = "MsgBox_accept_protocol";
    } else if (!helper::disk::isValidInstallPath(path)) {
        failure = "MsgBox_error_path";
    } else if (helper::disk::getFreeSpaceMB(path) < kMinimumFreeMiB) {
        failure = "MsgBox_disk_notEnough";
    }
    if (failure) {
        ui::showFrameError(*this, getText(failure), title);
        return false;
    }
    return true;
}

void CMainFrame::onInstallClick(TNotifyUI&) {
    if (!validateInstall()) {
        return;
    }
    m_customPathMode = false;
    applyStartPageLayout();
    if (auto* tab = dynamic_cast<uikit::CTabLayoutUI*>(control(L"maintab"))) {
        tab->selectItem(kProgressPage);
    }
    if (uikit::CControlUI* protocol = control(L"protocoleLayout")) {
        protocol->setBkImage(L"");
    }
    setVisible(L"languageCombo", false);
    m_installRequestTick = platform::tickCount();
    // A tick count of 0 would read as "not requested".
    if (m_installRequestTick == 0) {
        m_installRequestTick = 1;
    }
    // The tick now marks that a download was asked for, which onCloseClick reads.
    model().startDownloadPlayer(false);
    QVReporter::instance().report(telemetry::events::kStartDownloader);
}

void CMainFrame::onCustomPathClick(TNotifyUI&) {
    m_customPathMode = true;
    applyStartPageLayout();
}

void CMainFrame::onBackClick(TNotifyUI&) {
    m_customPathMode = false;
    applyStartPageLayout();
}

void CMainFrame::onPathEditKillFocus(TNotifyUI& msg) {
    changePathClac(true, msg.pSender->getText());
}

// The chooser starts at "C:\" and reports the chosen folder through the same path as a typed one.
void CMainFrame::onBrowseClick(TNotifyUI&) {
    platform::chooseFolder(host(), platform::encodeUtf8(getText("Label_choice_path")), L"C:\\",
                           [this](const std::wstring& folder) { changePathClac(true, folder); });
}

void CMainFrame::onProtocolClick(TNotifyUI&) {
    openPage(licencePageUrl());
}

void CMainFrame::onProtocolSelectChanged(TNotifyUI&) {
    refreshStartPage();
}

void CMainFrame::onHomepageClick(TNotifyUI&) {
    openPage(ConfigImp::get().homePageUrl());
    model().reportAnalytics(telemetry::events::kGaDownloadGoogleDriver, L"downloadingPage");
}

void CMainFrame::exitInstaller() {
    if (host()) {
        host()->hide();
    }
    close();
    platform::quitMainLoop();
}

void CMainFrame::onCloseClick(TNotifyUI&) {
    if (m_finishMode) {
        exitInstaller();
        return;
    }
    // Before any download and once m_stage reaches 100 the plain exit confirmation is shown;
    // during the download the question offers to quit or to fetch the package in the browser, and
    // both report the cancel and exit.
    if (m_installRequestTick == 0 || m_stage >= 100) {
        ui::showFrameExitConfirm(*this);
        return;
    }
    const auto cancel = [this] {
        QVReporter::instance().report(telemetry::events::kCancelDownload);
        exitInstaller();
    };
    ui::showFrameQuestion(*this, getText("download_slowtip"), getText("MSGBox_noice"),
                          {getText("download_close"), cancel, false},
                          {getText("downloadBybrowser"),
                           [cancel] {
                               openPage(model().urls.packageUrl);
                               cancel();
                           },
                           true});
}

void CMainFrame::onNetProgress(int percent, int bytesDone, int bytesTotal) {
    setVisible(L"downloadProgressLabel", true);
    const auto view =
        ui::netProgressView(percent, bytesDone, bytesTotal, ConfigImp::get().languageCode,
                            getText("Label_downloading"));
    // No view means nothing changes except the size label being shown.
    if (!view) {
        return;
    }
    setText(L"downloadProgressLabel", view->sizeText);
    setText(L"loadingprogresslabel", view->statusText);
    setBar(L"installprogressbar", view->barValue);
    m_stage = view->stage;
    // What the user saw, for support: reports arrive at most about once a second.
    utility::writeLog("CMainFrame::onNetProgress", __LINE__, L"progress %s %s", view->statusText,
                      view->sizeText);
}

void CMainFrame::onCurlProgress(int percent) {
    // This report has no byte counts, so the size label is hidden.
    setVisible(L"downloadProgressLabel", false);
    const std::wstring status = ui::curlStatusText(percent, getText("Label_downloading"));
    setText(L"loadingprogresslabel", status);
    setBar(L"installprogressbar", ui::curlBarValue(percent));
    utility::writeLog("CMainFrame::onCurlProgress", __LINE__, L"progress %s", status);
}

void CMainFrame::onDownloadFinished() {
    setText(L"loadingprogresslabel", getText("Label_installing_waiting"));
    setVisible(L"downloadProgressLabel", false);
    m_installAnimation.stop();
    // Close is disabled while installing and enabled again in onInstallFinished.
    if (uikit::CControlUI* close = control(L"closebtn")) {
        close->setEnabled(false);
    }
    // Setting 100 makes the close button offer the exit confirmation instead of the download
    // question.
    m_stage = 100;
    model().runInstallJob();
    // The animation runs faster when the location is marked compatible9.
    const unsigned period =
        model().location.compatible9 ? ui::kInstallTickFastMs : ui::kInstallTickSlowMs;
    m_installAnimation.start(period, utility::makeRunable(this, &CMainFrame::installTick));
    // The counter is reset and one tick run at once, so the bar starts from its first value
    // without waiting a period.
    m_installProgress = 0;
    installTick();
}

void CMainFrame::installTick() {
    setBar(L"installprogressbar", ui::installBarValue(m_installProgress));
    // Each tick only advances the counter; installBarValue turns it into the bar value.
    m_installProgress += ui::kInstallBarStep;
}

void CMainFrame::onDownloadFailed() {
    // The No button has no action; the box just closes.
    ui::showFrameQuestion(*this, getText("download_error_tip2"), getText("MSGBox_noice"),
                          {getText("Yes"), [] { openPage(model().urls.packageUrl); }, true},
                          {getText("No"), nullptr, false});
}

void CMainFrame::onInstallFinished(bool installerStarted) {
    if (uikit::CControlUI* close = control(L"closebtn")) {
        close->setEnabled(true);
    }
    m_installAnimation.stop();
    if (installerStarted) {
        setBar(L"installprogressbar", 100);
    }
    DownloaderModel& m = model();
    // Exactly one outcome follows: pending app tasks start the app stage, a launch package runs
    // the player and ends the loop, otherwise the finish page shows.
    if (!m.apkTasks.empty()) {
        _startApkStage();
        return;
    }
    if (!m.launchValues.package.empty()) {
        m.runPlayerWithPackage();
        platform::quitMainLoop();
        return;
    }
    showFinishPage(installerStarted);
}

void CMainFrame::showFinishPage(bool installerStarted) {
    // Remembered for onFinishClick: start the player, or send the user to the home page when the
    // installer did not start.
    m_startMode = installerStarted;
    if (!installerStarted) {
        setText(L"tastenowbtn", getText("reDownload"));
    }
    applyStartPageLayout();
    if (auto* tab = dynamic_cast<uikit::CTabLayoutUI*>(control(L"maintab"))) {
        tab->selectItem(kFinishPage);
    }
    // Set last; from now on close exits without asking.
    m_finishMode = true;
}

void CMainFrame::onFinishClick(TNotifyUI&) {
    if (m_startMode) {
        model().runPlayerWithPackage();
        if (host()) {
            host()->hide();
        }
    } else {
        openPage(ConfigImp::get().homePageUrl());
        if (host()) {
            host()->hide();
        }
        model().reportAnalyticsNow(telemetry::events::kGaInstallByHomePage, L"error");
    }
    platform::quitMainLoop();
}

void CMainFrame::applyInstallPath(const std::wstring& path) {
    DownloaderModel& m = model();
    // Compares the raw path with the stored normalized one, so only a path given exactly as stored
    // is skipped.
    if (path == m.location.installPath) {
        return;
    }
    m.location.installPath = ui::normalizeInstallPath(path, ConfigImp::get());
    setText(L"pathedit", m.location.installPath);
    refreshStartPage();
}

void CMainFrame::changePathClac(bool userChosen, std::wstring path) {
    DownloaderModel& m = model();
    if (path == m.location.installPath) {
        return;
    }
    // Kept before applyInstallPath overwrites it, for the space question's fallback.
    const std::wstring previous = m.location.installPath;
    applyInstallPath(ui::backslashPath(path));
    // Advice is taken on the path as given, not the normalized one, after the new folder is
    // already applied; accepting a question then applies its target instead.
    const ui::PathAdvice advice = ui::adviseInstallPath(userChosen, path, previous, m.location);
    if (advice.question == ui::PathQuestion::Ssd) {
        // Both the No button and closing the box rerun this with userChosen false, which skips the
        // SSD question and checks only space.
        const auto decline = [this, path] { changePathClac(false, path); };
        const std::wstring best = advice.target;
        // The box text gets drive letters: the first character of the chosen path and of the
        // proposed folder.
        ui::showFrameChoice(
            *this, ui::formatBoxText(getText("path_ssd"), path.substr(0, 1), best.substr(0, 1)),
            getText("path_noice"),
            {getText("path_ok"), [this, best] { applyInstallPath(best); }, true},
            {getText("path_not"), decline, false}, decline);
    } else if (advice.question == ui::PathQuestion::Space) {
        const std::wstring target = advice.target;
        // Here declining or closing changes nothing; the new folder stays.
        ui::showFrameChoice(
            *this, ui::formatBoxText(getText("path_more"), target.substr(0, 1)),
            getText("path_noice"),
            {getText("path_ok"), [this, target] { applyInstallPath(target); }, true},
            {getText("path_not"), nullptr, false}, nullptr);
    }
}

bool CMainFrame::onDownloadProgress(const char*, uint32_t, int64_t received, int64_t expected) {
    // forwardApkProgress decides, from the current tick and m_lastApkProgressTick, whether this
    // report is passed on; passed ones go to m_poster instead of touching controls here.
    if (ui::forwardApkProgress(platform::tickCount(), m_lastApkProgressTick, received, expected)) {
        m_poster.post(utility::makeRunable(
            [this, received, expected] { showApkProgress(received, expected); }));
    }
    return true;
}

void CMainFrame::showApkProgress(int64_t done, int64_t total) {
    // Shows the file name, its index among the app tasks, and bytes done of the total.
    const std::wstring status =
        ui::apkProgressText(getText("progress_downloading_label2"), m_apkFileName, m_apkIndex,
                            model().apkTasks.size(), done, total);
    setText(L"apkinstallprogresslabel", status);
    setBar(L"apkinstallprogressbar", ui::apkBarValue(ui::apkPercent(done, total)));
    utility::writeLog("CMainFrame::showApkProgress", __LINE__, L"progress %s", status);
}

void CMainFrame::startApkInstallAnimation() {
    setText(L"apkinstallprogresslabel",
            getText("Label_installingapp_waiting") + L" " + m_apkFileName);
    m_apkAnimationTimer.start(ui::kApkAnimationPeriodMs,
                              utility::makeRunable(this, &CMainFrame::apkAnimationTick));
}

void CMainFrame::apkAnimationTick() {
    const ui::ApkAnimationStep step = ui::nextApkAnimationStep(m_apkAnimationValue);
    m_apkAnimationValue = step.value;
    setBar(L"apkinstallprogressbar", step.value);
    // The timer stops itself once the step helper reports the end.
    if (step.finished) {
        m_apkAnimationTimer.stop();
    }
}

void CMainFrame::onFinalMessage() {
    m_apkAnimationTimer.stop();
    // The model is stopped before it is destroyed, and only if one still exists.
    if (DownloaderModel::existingInstance()) {
        DownloaderModel::instance()->stop();
        DownloaderModel::destroy();
    }
    stopApkStage();
    m_poster.cancel();
    m_installAnimation.stop();
    // Ends the main loop however the window closed.
    platform::quitMainLoop();
}
