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

    int getFont() const { return font_; }
    void setFont(int id);
    UiColor getTextColor() const { return textColor_; }
    void setTextColor(UiColor color);
    const UiRect& getTextPadding() const { return textPadding_; }
    bool isMultiLine() const { return multiline_; }
    bool isShowHtml() const { return showHtml_; }
    void setShowHtml(bool showHtml);

    // How the current text lays out in the text rectangle: its size, missing glyphs, clipping.
    TextMeasure measureText() const;

  protected:
    void paintText(cairo_t* cr) override;
    virtual UiColor currentTextColor() const;
    TextStyle textStyle() const;
    UiRect textRect() const;

    HAlign align_ = HAlign::Left;
    VAlign valign_ = VAlign::Center;

  private:
    int font_ = -1;
    UiColor textColor_ = 0xFF000000;
    std::optional<UiColor> disabledTextColor_;
    UiRect textPadding_;
    bool multiline_ = false;
    bool showHtml_ = false;
};

}  // namespace uikit
