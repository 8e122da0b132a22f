/*
 * Runs the windowed installer's start-up and keeps its main window until shutdown. `entrance`
 * stops early when `popupExistPwnd` reports another instance. Otherwise it starts the transfer
 * library, initialises the model from the command line, registers the font and loads the skin for
 * what the model found, shows the frame and opens the IPC window so later starts can ask this one
 * to show itself. `m_registeredFont` holds the registered font until `unregisterFont` runs after
 * the loop. `shutdown` is static and needs no controller.
 */
#include "app/download_impl.h"

#include "app/os_checks.h"

#include <curl/curl.h>

#include "model/downloader_model.h"
#include "model/single_instance.h"
#include "platform/icon_group.h"
#include "platform/last_error.h"
#include "platform/main_loop.h"
#include "platform/resources.h"
#include "telemetry/qv_reporter.h"
#include "telemetry/report_events.h"
#include "toolkit/archive_extractor.h"
#include "toolkit/private_fonts.h"
#include "toolkit/resource_package.h"
#include "toolkit/string_table.h"
#include "ui/main_frame.h"
#include "utility/log.h"
#include "utility/ufile.h"

namespace {

// The program icon's group in our resources, as the task bar and window list show it.
constexpr uint32_t kProgramIconId = 107;

}  // namespace

DownloadImpl::DownloadImpl() = default;

DownloadImpl::~DownloadImpl() = default;

bool DownloadImpl::entrance(void* /*instance*/, const wchar_t* commandLine) {
    DownloaderModel* model = DownloaderModel::instance();
    // Checked first, so a second start returns before the transfer library, fonts or windows are
    // touched, and the caller skips the loop.
    if (model->popupExistPwnd()) {
        utility::writeLog("DownloadImpl::entrance", 17, L"It's exist");
        return false;
    }
    utility::writeLog("DownloadImpl::entrance", 21, L"path %s", utility::ufile::getModuleDir());
    // Ended by curl_global_cleanup in shutdown; the silent path starts it the same way in
    // runSilentInstall.
    curl_global_init(CURL_GLOBAL_ALL);
    model->init(commandLine);
    // The font file and the locale are read from the model after init has read the command line,
    // so these two calls must follow it.
    _loadFonts(model->getFontFile());
    _loadSkin(model->getLocale());
    showMainFrame();
    // Opened only after the first showMainFrame, so a show request from a later start finds a
    // frame, or a fresh attempt to make one.
    m_ipcWindow.create(kInstanceIdentity, this);
    utility::writeLog("DownloadImpl::entrance", 64, L"it is new Player? %d",
                      model->location.isNewPlayer ? 1 : 0);
    model->reportAnalytics(telemetry::events::kGaDownloadRun, model->getOpenId());
    QVReporter::instance().report(telemetry::events::kRunDownloader);
    return true;
}

// The package is extracted on every start, even when no font file is named; a missing or empty
// resource is skipped. Only a registration that reports a count above zero is remembered, so
// unregisterFont removes nothing this call did not add.
void DownloadImpl::_loadFonts(const std::wstring& fontFile) {
    const std::wstring folder =
        utility::ufile::getAppDataDir() + L"\\qvdownloader_tarvikx\\fonts\\";
    utility::ufile::makeDir(folder);
    const std::optional<std::string> package =
        platform::readModuleResource(uikit::kPackageResourceType, uikit::kFontPackageId);
    if (package && !package->empty()) {
        uikit::ArchiveExtractor::extractToFolder(package->data(), package->size(), folder);
    }
    if (fontFile.empty()) {
        return;
    }
    const std::wstring path = folder + fontFile;
    const int added = uikit::addPrivateFont(path);
    utility::writeLog("DownloadImpl::entrance", 47, L"load Noto Sans fonts ret:%d  error:%d", added,
                      platform::getLastError());
    if (added > 0) {
        m_registeredFont = path;
    }
}

void DownloadImpl::_loadSkin(const std::wstring& locale) {
    // en_US is the fallback language; the language and the skin folder are set before the package
    // and its string table are loaded.
    uikit::setLanguage(locale, L"en_US");
    uikit::setResourceFolder(utility::ufile::getModuleDir() + L"skin");
    uikit::loadResourcePackage(uikit::kSkinPackageId, L"multi_language.tsv");
}

void DownloadImpl::unregisterFont() {
    // Clearing the path after removal makes a second call do nothing.
    if (!m_registeredFont.empty()) {
        uikit::removePrivateFont(m_registeredFont);
        m_registeredFont.clear();
    }
}

// The frame is built once and reused, so a request from another instance only shows the same
// window again; the system check runs on every show.
void DownloadImpl::showMainFrame() {
    utility::writeLog("DownloadImpl::showMainFrame", 81, L"create main");
    if (!m_mainFrame) {
        auto frame = std::make_unique<CMainFrame>();
        // A failed create leaves m_mainFrame null, so a later call tries again.
        if (!frame->create(nullptr, L"")) {
            utility::writeLog("DownloadImpl::showMainFrame", __LINE__, L"no display");
            // Without a window nothing else would ever end the loop.
            platform::quitMainLoop();
            return;
        }
        // With no host the icon is skipped and the frame is still shown.
        if (platform::HostWindow* host = frame->host()) {
            host->setIcon(platform::readModuleIconGroup(kProgramIconId));
        }
        frame->centerWindow();
        // Stored only when fully set up, so a frame whose create failed is never kept.
        m_mainFrame = std::move(frame);
    }
    m_mainFrame->showWindow(true, true);
    checkOperatingSystem(*m_mainFrame);
}

int32_t DownloadImpl::onHandleWindowIPC(uint32_t message, uint32_t, int32_t) {
    utility::writeLog("DownloadImpl::onHandleWindowIPC", 144, L"onHandleWindowIPC, msg = %d",
                      message);
    // Any other message is logged and ignored; the result is 0 in every case.
    if (message == kShowYourselfMessage) {
        showMainFrame();
    }
    return 0;
}

void DownloadImpl::shutdown() {
    // Static, so the silent path can call it without a controller. existingInstance avoids
    // building a model only to destroy it, and the log is flushed last so lines written during
    // shutdown reach the file.
    QVReporter::instance().shutdown();
    if (DownloaderModel* model = DownloaderModel::existingInstance()) {
        model->stop();
        DownloaderModel::destroy();
    }
    curl_global_cleanup();
    utility::flushLogFile();
}
