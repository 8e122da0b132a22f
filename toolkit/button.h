/*
 * Declares the button: a focusable label whose per-state images and colours come from skin
 * attributes or setters, and whose activation sends "click".
 */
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
    // Reports the showcursor attribute; nothing here changes the cursor.
    bool showsHandCursor() const { return m_handCursor; }

    void setNormalImage(std::wstring_view image);
    void setHotImage(std::wstring_view image);
    void setPushedImage(std::wstring_view image);

  protected:
    void paintStatusImage(cairo_t* cr) override;
    UiColor currentTextColor() const override;
    // Both ask the manager on every call, so they are false while the button is detached.
    bool isHot() const;
    bool isPushed() const;

  private:
    // An empty image string draws nothing, which lets painting fall back.
    std::wstring m_normalImage;
    std::wstring m_hotImage;
    std::wstring m_pushedImage;
    std::wstring m_focusedImage;
    std::wstring m_disabledImage;
    std::optional<UiColor> m_hotTextColor;
    std::optional<UiColor> m_pushedTextColor;
    std::optional<UiColor> m_focusedTextColor;
    std::optional<UiColor> m_hotBkColor;
    std::optional<UiColor> m_pushedBkColor;
    bool m_handCursor = false;
};

}  // namespace uikit
