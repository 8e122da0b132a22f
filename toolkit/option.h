#pragma once

#include "toolkit/button.h"

namespace uikit {

// A check box, or a radio button when it has a group: a button with a selected state.
class COptionUI : public CButtonUI {
  public:
    std::wstring_view getClass() const override { return L"Option"; }
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    bool activate() override;

    bool isSelected() const { return m_selected; }
    // A change sends "selectchanged" when `notify`.
    void selected(bool selected, bool notify = true);
    const std::wstring& getGroup() const { return m_group; }

  protected:
    void paintStatusImage(cairo_t* cr) override;
    UiColor currentTextColor() const override;

  private:
    bool m_selected = false;
    std::wstring m_group;
    std::wstring m_selectedImage;
    std::wstring m_selectedHotImage;
    std::optional<UiColor> m_selectedTextColor;
};

}  // namespace uikit
