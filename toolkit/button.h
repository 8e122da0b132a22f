#pragma once

#include "toolkit/label.h"

namespace uikit {

// Clickable text with normal, hot, pushed, focused and disabled looks; sends "click".
class CButtonUI : public CLabelUI {
  public:
    CButtonUI();
    std::wstring_view getClass() const override { return L"Button"; }
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    bool isFocusable() const override { return true; }
    void event(TEventUI& event) override;
    bool activate() override;
    bool showsHandCursor() const { return handCursor_; }

    void setNormalImage(std::wstring_view image);
    void setHotImage(std::wstring_view image);
    void setPushedImage(std::wstring_view image);

  protected:
    void paintStatusImage(cairo_t* cr) override;
    UiColor currentTextColor() const override;
    bool isHot() const;
    bool isPushed() const;

  private:
    std::wstring normalImage_;
    std::wstring hotImage_;
    std::wstring pushedImage_;
    std::wstring focusedImage_;
    std::wstring disabledImage_;
    std::optional<UiColor> hotTextColor_;
    std::optional<UiColor> pushedTextColor_;
    std::optional<UiColor> focusedTextColor_;
    std::optional<UiColor> hotBkColor_;
    std::optional<UiColor> pushedBkColor_;
    bool handCursor_ = false;
};

}  // namespace uikit
