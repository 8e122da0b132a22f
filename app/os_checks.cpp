/*
 * Checks the running system each time the main window is shown and puts up a box over it when the
 * chosen edition cannot run. A system that fails isVistaOrLater gets an error box whose one button
 * closes the frame. A 32-bit system matters only when config.player64 or config.player9 is set. It
 * is then offered closing or switching edition through switchToPlayer4. Each warning is also
 * reported as a download failure with its reason.
 */
#include "app/os_checks.h"

#include "model/config_imp.h"
#include "model/downloader_model.h"
#include "telemetry/qv_reporter.h"
#include "telemetry/report_events.h"
#include "toolkit/string_table.h"
#include "ui/main_frame.h"
#include "ui/msg_box.h"
#include "utility/log.h"
#include "utility/usystem.h"

namespace {

using uikit::getText;

// Tarvik4 runs on 32-bit systems; its folder is worked out again from scratch.
void switchToPlayer4(CMainFrame& frame) {
    ConfigImp::get().setPlayer4();
    DownloaderModel& model = *DownloaderModel::instance();
    model.location.installPath.clear();
    model._calcTarvikXPath();
    // The package then comes from the built-in addresses of the new edition.
    model.urls.packageUrl.clear();
    // The frame is refreshed after the model has its new path and no package address, so it shows
    // the new edition's values.
    frame.refreshEdition();
}

}  // namespace

void checkOperatingSystem(CMainFrame& frame) {
    namespace events = telemetry::events;
    if (!utility::usystem::isVistaOrLater()) {
        msg::showErrorBox(&frame, getText("MsgBox_xp"), getText("MsgBox_error"),
                          {getText("sure"), [&frame] { frame.close(); }, true});
        QVReporter::instance().report(events::kDownloadFail,
                                      events::failureReasonProperties(events::kReasonXp));
        return;
    }
    // On a 64-bit system no further check is made and nothing is reported.
    if (utility::usystem::is64BitOS()) {
        return;
    }
    utility::writeLog("DownloadImpl::showMainFrame", 113, L"32 system!!!");
    const ConfigImp& config = ConfigImp::get();
    // With neither flag set, a 32-bit system gets no box and no report.
    if (!config.player64 && !config.player9) {
        return;
    }
    msg::showNoticeBox(&frame, getText("MsgBox_32"), getText("MsgBox_error"),
                       {getText("do_exit"), [&frame] { frame.close(); }, false},
                       {getText("jump_download"), [&frame] { switchToPlayer4(frame); }, true});
    QVReporter::instance().report(events::kDownloadFail,
                                  events::failureReasonProperties(events::kReasonSystem32));
}
