#pragma once

#include <string>

#include "toolkit/window_impl_base.h"

// The exit confirmation of the main window. At most one is open; it disables its owner while
// open, and gives the owner back (enabled, on top) when it goes away.
class DownloaderBox : public uikit::WindowImplBase {
  public:
    explicit DownloaderBox(uikit::WindowImplBase* owner);

    // Replaces an open confirmation with a new one over `owner`.
    static void showExitConfirm(uikit::WindowImplBase* owner);
    // The open confirmation, if any.
    static DownloaderBox* current();

    std::wstring getWindowClassName() const override { return L"box"; }
    uint32_t getClassStyle() const override;
    std::wstring getSkinFile() const override { return L"downloaderbox.xml"; }
    void onFinalMessage() override;

  protected:
    bool loopDispatch(uikit::TNotifyUI& msg) override;

  private:
    void onYesClick(uikit::TNotifyUI& msg);
    void onNoClick(uikit::TNotifyUI& msg);
    void onSureClick(uikit::TNotifyUI& msg);
    void setControlText(std::wstring_view name, const char* key);
    void setButtonLook(std::wstring_view name, bool highlighted);

    uikit::WindowImplBase* m_owner;
};
