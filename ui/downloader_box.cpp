/*
 * Shows the exit confirmation box over an owner window and owns every box in a map keyed by the
 * box's own address. showExitConfirm closes any open box, builds and labels a new one, shows it,
 * disables the owner and records the new box as current. onFinalMessage clears current, re-enables
 * and shows the owner, and erases the box on the loop's next turn. Yes reports a user cancel,
 * closes the box, hides and minimises the owner and quits the main loop; the other two buttons
 * only close.
 */
#include "ui/downloader_box.h"

#include <map>
#include <memory>

#include "model/downloader_model.h"
#include "platform/main_loop.h"
#include "toolkit/button.h"
#include "toolkit/string_table.h"
#include "ui/msg_box.h"

namespace {

constexpr uint32_t kClassStyle = 0x0002 | 0x0001;  // CS_HREDRAW | CS_VREDRAW

DownloaderBox* g_current = nullptr;

// Every box not yet deleted, the open one and those whose window just went away.
std::map<const DownloaderBox*, std::unique_ptr<DownloaderBox>>& boxes() {
    static std::map<const DownloaderBox*, std::unique_ptr<DownloaderBox>> owned;
    return owned;
}

}  // namespace

DownloaderBox::DownloaderBox(uikit::WindowImplBase* owner) : m_owner(owner) {}

DownloaderBox* DownloaderBox::current() {
    return g_current;
}

void DownloaderBox::showExitConfirm(uikit::WindowImplBase* owner) {
    // Only one box is current at a time. The old box is closed, not deleted, and stays in the map
    // until its final message.
    if (DownloaderBox* open = std::exchange(g_current, nullptr)) {
        open->close();
    }
    auto box = std::make_unique<DownloaderBox>(owner);
    // A box whose window cannot be created is freed on return and never becomes current.
    if (!box->create(owner, L"")) {
        return;
    }
    box->setControlText(L"titlelabel", "MSGBox_noice");
    box->setControlText(L"btnLeft", "Yes");
    box->setControlText(L"btnRight", "No");
    box->setControlText(L"btnSure", "Yes");
    box->setControlText(L"descriptlabel", "MsgBox_exit_tarvikx");
    box->setButtonLook(L"btnRight", true);
    box->setButtonLook(L"btnLeft", false);
    msg::centreOver(*box, owner);
    box->showWindow(true, true);
    if (platform::HostWindow* ownerHost = msg::liveHost(owner)) {
        ownerHost->setEnabled(false);
    }
    // The box becomes current only after it is shown, and ownership moves into the map under the
    // same pointer.
    g_current = box.get();
    boxes()[g_current] = std::move(box);
}

uint32_t DownloaderBox::getClassStyle() const {
    return kClassStyle;
}

void DownloaderBox::onFinalMessage() {
    // The check is needed because a newer box may already be current when an older box's window
    // ends.
    if (g_current == this) {
        g_current = nullptr;
    }
    if (platform::HostWindow* ownerHost = msg::liveHost(m_owner)) {
        ownerHost->setEnabled(true);
        m_owner->showWindow(true, true);
    }
    // Deleted on the loop's next turn: the toolkit is still on this object's stack here.
    platform::invokeOnMainLoop(
        [self = static_cast<const DownloaderBox*>(this)] { boxes().erase(self); });
}

bool DownloaderBox::loopDispatch(uikit::TNotifyUI& msg) {
    static constexpr uikit::EventMapEntry<DownloaderBox> kEventMap[] = {
        {L"click", L"btnLeft", &DownloaderBox::onYesClick},
        {L"click", L"btnRight", &DownloaderBox::onNoClick},
        {L"click", L"btnSure", &DownloaderBox::onSureClick},
    };
    // Notifications the table does not match go to the base window's dispatch.
    return uikit::dispatchEventMap<DownloaderBox>(this, kEventMap, msg) ||
           WindowImplBase::loopDispatch(msg);
}

void DownloaderBox::onYesClick(uikit::TNotifyUI&) {
    showWindow(false);
    DownloaderModel& model = *DownloaderModel::instance();
    model.reportAnalyticsNow(L"userCancel", model.getOpenId());
    uikit::WindowImplBase* owner = m_owner;
    close();
    if (platform::HostWindow* ownerHost = msg::liveHost(owner)) {
        ownerHost->hide();
        ownerHost->minimise();
    }
    platform::quitMainLoop();
}

void DownloaderBox::onNoClick(uikit::TNotifyUI&) {
    close();
}

void DownloaderBox::onSureClick(uikit::TNotifyUI&) {
    close();
}

void DownloaderBox::setControlText(std::wstring_view name, const char* key) {
    if (uikit::CControlUI* control = m_pm.findControl(name)) {
        control->setText(uikit::getText(key));
    }
}

void DownloaderBox::setButtonLook(std::wstring_view name, bool highlighted) {
    if (auto* button = dynamic_cast<uikit::CButtonUI*>(m_pm.findControl(name))) {
        msg::setBoxButtonLook(*button, highlighted);
    }
}
