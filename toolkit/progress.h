#pragma once

#include "toolkit/label.h"

namespace uikit {

// A bar whose foreground image is revealed, not squeezed, as the value grows.
class CProgressUI : public CLabelUI {
  public:
    std::wstring_view getClass() const override { return L"Progress"; }
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    int getMinValue() const { return min_; }
    int getMaxValue() const { return max_; }
    int getValue() const { return value_; }
    void setMinValue(int value);
    void setMaxValue(int value);
    void setValue(int value);

  protected:
    void paintStatusImage(cairo_t* cr) override;

  private:
    bool horizontal_ = true;
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    std::wstring foreImage_;
};

}  // namespace uikit
