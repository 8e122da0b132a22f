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
    bool isReadOnly() const { return m_readOnly; }

  protected:
    void paintText(cairo_t* cr) override;

  private:
    void showNative();
    void hideNative();

    std::optional<UiColor> m_nativeBkColor;
    std::optional<UiColor> m_caretColor;
    int m_maxChars = 255;
    bool m_readOnly = false;
    bool m_password = false;
    bool m_nativeShown = false;
};

}  // namespace uikit
