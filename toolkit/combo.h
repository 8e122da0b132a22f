#pragma once

#include <string>
#include <vector>

#include "toolkit/button.h"

namespace uikit {

// A drop-down list: the box paints like a button; the list is the host's pop-up. Child elements
// of the skin become its items. Sends "itemselect" (new index, previous index).
class CComboUI : public CButtonUI {
  public:
    std::wstring_view getClass() const override { return L"Combo"; }
    bool add(std::unique_ptr<CControlUI> child) override;
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    void event(TEventUI& event) override;
    bool activate() override;

    void addItem(std::wstring_view text);
    int getCount() const { return static_cast<int>(m_items.size()); }
    int getCurSel() const { return m_current; }
    bool selectItem(int index, bool notify = true);

  protected:
    void paintText(cairo_t* cr) override;

  private:
    std::vector<std::wstring> m_items;
    int m_current = -1;
    UiSize m_dropBoxSize{0, 150};
    int m_itemHeight = 24;
};

}  // namespace uikit
