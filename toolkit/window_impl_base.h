#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/window_host.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/notify.h"
#include "toolkit/paint_manager.h"

namespace uikit {

// The base of every skinned window: builds the tree from the skin file, hosts it in a native
// window, hit-tests the caption and dispatches notifications through the event maps.
class WindowImplBase : public INotifyUI,
                       public IDialogBuilderCallback,
                       public platform::WindowClient {
  public:
    WindowImplBase();
    ~WindowImplBase() override;

    virtual std::wstring getWindowClassName() const = 0;
    virtual uint32_t getClassStyle() const { return 0; }
    virtual std::wstring getSkinFolder() const { return L""; }
    virtual std::wstring getSkinFile() const = 0;
    // Runs once the tree is built and attached.
    virtual void initWindow() {}
    // Runs after the native window is gone.
    virtual void onFinalMessage() {}
    std::unique_ptr<CControlUI> createControl(std::wstring_view tag) override;

    // Builds and attaches the tree without a native window (offscreen painting, tests); false
    // with the parser's location and message when the skin does not build.
    bool buildLayout();
    std::wstring buildErrorText() const;

    // Builds the tree and opens the native window. A skin that does not build shows the error
    // box and ends the process with exit code 1. False when no display can be opened.
    bool create(const WindowImplBase* owner, const std::wstring& title);
    void showWindow(bool show = true, bool takeFocus = true);
    void centerWindow();
    // Closes the native window; a modal loop running for this window ends with `result`.
    void close(int result = 0);
    // Shows the window with its owner disabled and returns when it closes.
    int showModal(WindowImplBase* owner);
    platform::HostWindow* host() const { return m_host.get(); }
    CPaintManagerUI& paintManager() { return m_pm; }

    void notify(TNotifyUI& msg) override;

    // platform::WindowClient
    void onPaint(cairo_t* cr) override;
    platform::HitArea onHitTest(int x, int y) override;
    void onMouseMove(int x, int y) override;
    void onMouseLeave() override;
    void onButtonDown(int x, int y) override;
    void onButtonUp(int x, int y) override;
    void onWheel(int x, int y, int delta) override;
    void onKeyDown(platform::KeyCode key, bool shift) override;
    void onActivate(bool active) override;
    void onCloseRequest() override;
    void onDestroyed() override;

  protected:
    // Derived windows search their own table first, then call the base's.
    virtual bool loopDispatch(TNotifyUI& msg);
    virtual void onClick(TNotifyUI& msg);

    CPaintManagerUI m_pm;

  private:
    bool attachLayout();

    std::unique_ptr<platform::HostWindow> m_host;
    std::wstring m_errorLocation;
    std::wstring m_errorMessage;
    bool m_built = false;
    bool m_shownOnce = false;
    bool m_modal = false;
    int m_modalResult = 0;
};

}  // namespace uikit
