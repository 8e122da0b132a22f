#pragma once

#include "toolkit/label.h"

namespace uikit {

// A label that wraps by default; clicks on it never drag the window.
class CTextUI : public CLabelUI {
  public:
    CTextUI() { setAttribute(L"multiline", L"true"); }
    std::wstring_view getClass() const override { return L"Text"; }
};

}  // namespace uikit
