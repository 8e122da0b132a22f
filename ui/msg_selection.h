#pragma once

#include <functional>
#include <string>

#include "toolkit/button.h"

namespace msg {

// One button of a message box: its caption, what it does and whether it is the primary one.
struct ButtonInfo {
    std::wstring text;
    std::function<void()> action;  // may be empty
    bool highlighted = false;
};

// The primary (install) or plain (cancel) images of a box button.
void setBoxButtonLook(uikit::CButtonUI& button, bool highlighted);

// A message box button that carries its own action.
class CSelectionUI : public uikit::CButtonUI {
  public:
    explicit CSelectionUI(ButtonInfo info);
    std::wstring_view getClass() const override { return L"Selection"; }
    void setManager(uikit::CPaintManagerUI* manager, uikit::CControlUI* parent) override;

    const ButtonInfo& info() const { return info_; }

  private:
    // As wide as the caption needs, never narrower than 100.
    void fitToCaption();

    ButtonInfo info_;
};

// The same button made by the second add operation; nothing here opens one.
class CSelectionUIRemote : public CSelectionUI {
  public:
    using CSelectionUI::CSelectionUI;
    std::wstring_view getClass() const override { return L"SelectionRemote"; }
};

}  // namespace msg
