#pragma once

#include "toolkit/button.h"

namespace uikit {

// A check box, or a radio button when it has a group: a button with a selected state.
class COptionUI : public CButtonUI {
  public:
    std::wstring_view getClass() const override { return L"Option"; }
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    bool activate() override;

    bool isSelected() const { return selected_; }
    // A change sends "selectchanged" when `notify`.
    void selected(bool selected, bool notify = true);
    const std::wstring& getGroup() const { return group_; }

  protected:
    void paintStatusImage(cairo_t* cr) override;
    UiColor currentTextColor() const override;

  private:
    bool selected_ = false;
    std::wstring group_;
    std::wstring selectedImage_;
    std::wstring selectedHotImage_;
    std::optional<UiColor> selectedTextColor_;
};

}  // namespace uikit
