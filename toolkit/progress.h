#pragma once

#include "toolkit/label.h"

namespace uikit {

// A bar whose foreground image is revealed, not squeezed, as the value grows.
class CProgressUI : public CLabelUI {
  public:
    std::wstring_view getClass() const override { return L"Progress"; }
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    int getMinValue() const { return m_min; }
    int getMaxValue() const { return m_max; }
    int getValue() const { return m_value; }
    void setMinValue(int value);
    void setMaxValue(int value);
    void setValue(int value);

  protected:
    void paintStatusImage(cairo_t* cr) override;

  private:
    bool m_horizontal = true;
    int m_min = 0;
    int m_max = 100;
    int m_value = 0;
    std::wstring m_foreImage;
};

}  // namespace uikit
