#pragma once

#include "toolkit/label.h"

namespace uikit {

// A read-mostly text box that wraps its text and scrolls it with the wheel and the arrow keys.
class CRichEditUI : public CLabelUI {
  public:
    CRichEditUI();
    std::wstring_view getClass() const override { return L"RichEdit"; }
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    bool isFocusable() const override { return true; }
    void event(TEventUI& event) override;
    void setText(std::wstring_view text) override;

    int getScrollPos() const { return m_scroll; }
    int getScrollRange() const;
    void setScrollPos(int pos);

  protected:
    void paintText(cairo_t* cr) override;

  private:
    void paintScrollBar(cairo_t* cr, int range);

    bool m_vscrollbar = false;
    bool m_readOnly = false;
    int m_scroll = 0;
};

}  // namespace uikit
