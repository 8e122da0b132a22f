#pragma once

#include <optional>

#include "toolkit/control.h"
#include "toolkit/text_painter.h"

namespace uikit {

// Text in a rectangle: single-line and vertically centred unless told otherwise.
class CLabelUI : public CControlUI {
  public:
    std::wstring_view getClass() const override { return L"Label"; }
    void setAttribute(std::wstring_view name, std::wstring_view value) override;

    int getFont() const { return m_font; }
    void setFont(int id);
    UiColor getTextColor() const { return m_textColor; }
    void setTextColor(UiColor color);
    const UiRect& getTextPadding() const { return m_textPadding; }
    bool isMultiLine() const { return m_multiline; }
    bool isShowHtml() const { return m_showHtml; }
    void setShowHtml(bool showHtml);

    // How the current text lays out in the text rectangle: its size, missing glyphs, clipping.
    TextMeasure measureText() const;

  protected:
    void paintText(cairo_t* cr) override;
    virtual UiColor currentTextColor() const;
    TextStyle textStyle() const;
    UiRect textRect() const;

    HAlign m_align = HAlign::Left;
    VAlign m_valign = VAlign::Center;

  private:
    int m_font = -1;
    UiColor m_textColor = 0xFF000000;
    std::optional<UiColor> m_disabledTextColor;
    UiRect m_textPadding;
    bool m_multiline = false;
    bool m_showHtml = false;
};

}  // namespace uikit
