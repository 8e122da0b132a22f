#pragma once

#include "toolkit/label.h"

namespace uikit {

// Single-line input: painted as a label; while focused in a real window a native edit sits over
// it. Sends "textchanged" and "return".
class CEditUI : public CLabelUI {
  public:
    std::wstring_view getClass() const override { return L"Edit"; }
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    bool isFocusable() const override { return true; }
    void event(TEventUI& event) override;
    void setText(std::wstring_view text) override;
    bool isReadOnly() const { return readOnly_; }

  protected:
    void paintText(cairo_t* cr) override;

  private:
    void showNative();
    void hideNative();

    std::optional<UiColor> nativeBkColor_;
    std::optional<UiColor> caretColor_;
    int maxChars_ = 255;
    bool readOnly_ = false;
    bool password_ = false;
    bool nativeShown_ = false;
};

}  // namespace uikit
