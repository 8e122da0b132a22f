#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/window_impl_base.h"
#include "ui/msg_selection.h"

namespace msg {

class IMessageBox {
  public:
    virtual ~IMessageBox() = default;
    virtual void setIcon(const std::wstring& icon) = 0;
    virtual void setTitle(const std::wstring& title) = 0;
    virtual void setText(const std::wstring& text) = 0;
    virtual void setCloseAction(std::function<void()> action) = 0;
    virtual void addButton(ButtonInfo button) = 0;
    virtual void addButtonRemote(ButtonInfo button) = 0;
};

// A skinned box with an optional icon, a title, a text and a row of buttons. It lives from
// `open` until its window is gone and deletes itself; its owner is disabled meanwhile.
class MessageBoxWindow : public uikit::WindowImplBase, public IMessageBox {
  public:
    // Boxes are made by `open`, which owns them until their window is gone.
    MessageBoxWindow(uikit::WindowImplBase* owner, std::wstring layout);
    ~MessageBoxWindow() override;

    // Null when the same text is already shown, or when no window could be made.
    static MessageBoxWindow* open(uikit::WindowImplBase* owner, const std::wstring& text,
                                  const std::wstring& title, const std::wstring& icon,
                                  std::vector<ButtonInfo> buttons, std::function<void()> onClose);

    std::wstring getWindowClassName() const override { return L"MessageBoxWindow"; }
    uint32_t getClassStyle() const override;
    std::wstring getSkinFile() const override { return m_layout; }
    void initWindow() override;
    void onFinalMessage() override;
    void onCloseRequest() override;

    void setIcon(const std::wstring& icon) override;
    void setTitle(const std::wstring& title) override;
    void setText(const std::wstring& text) override;
    void setCloseAction(std::function<void()> action) override;
    void addButton(ButtonInfo button) override;
    void addButtonRemote(ButtonInfo button) override;

  protected:
    void onClick(uikit::TNotifyUI& msg) override;

  private:
    void enableOwner();
    void insertButton(std::unique_ptr<CSelectionUI> button);

    uikit::WindowImplBase* m_owner;
    std::wstring m_layout;
    std::wstring m_text;
    std::function<void()> m_closeAction;
};

// The native window of `window` while it exists; null before it is made and after it is gone.
platform::HostWindow* liveHost(uikit::WindowImplBase* window);

// Places `box` over the middle of `owner`, or of the screen without one.
void centreOver(uikit::WindowImplBase& box, uikit::WindowImplBase* owner);

// Icon kinds 0 to 2 are the notice icon, 3 the success one; any other kind has none.
std::wstring iconForKind(int kind);
ButtonInfo makeConfirmButton(std::function<void()> action);

MessageBoxWindow* showErrorBox(uikit::WindowImplBase* owner, const std::wstring& text,
                               const std::wstring& title, ButtonInfo button);
MessageBoxWindow* showQuestionBox(uikit::WindowImplBase* owner, const std::wstring& text,
                                  const std::wstring& title, ButtonInfo first, ButtonInfo second);
MessageBoxWindow* showNoticeBox(uikit::WindowImplBase* owner, const std::wstring& text,
                                const std::wstring& title, ButtonInfo first, ButtonInfo second);
MessageBoxWindow* showChoiceBox(uikit::WindowImplBase* owner, const std::wstring& text,
                                const std::wstring& title, const std::wstring& icon,
                                ButtonInfo first, ButtonInfo second, std::function<void()> onClose);

// Whether an open box shows this text.
bool isTextShown(const std::wstring& text);

}  // namespace msg
