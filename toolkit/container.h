#pragma once

#include <memory>
#include <vector>

#include "toolkit/control.h"

namespace uikit {

// Holds children and paints them over itself; the layouts below place them.
class CContainerUI : public CControlUI {
  public:
    std::wstring_view getClass() const override { return L"Container"; }
    void setManager(CPaintManagerUI* manager, CControlUI* parent) override;
    bool add(std::unique_ptr<CControlUI> child) override;
    // Inserts before the child at `index` (at the end when `index` is past it).
    bool addAt(std::unique_ptr<CControlUI> child, int index);
    int getCount() const { return static_cast<int>(m_items.size()); }
    CControlUI* getItemAt(int index) const;
    int getItemIndex(const CControlUI* child) const;

    void setPos(const UiRect& pos) override;
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    CControlUI* findControl(std::wstring_view name) override;
    CControlUI* findControlAt(UiPoint point) override;
    void paint(cairo_t* cr, const UiRect& clip) override;

  protected:
    // Places floating children by their pos; the flow children are the layouts' business.
    void placeFloat(CControlUI& child) const;
    UiRect contentRect() const;

    std::vector<std::unique_ptr<CControlUI>> m_items;
    UiRect m_inset;
    int m_childPadding = 0;
    HAlign m_childAlign = HAlign::Left;
    VAlign m_childVAlign = VAlign::Top;
};

class CVerticalLayoutUI : public CContainerUI {
  public:
    std::wstring_view getClass() const override { return L"VerticalLayout"; }
    void setPos(const UiRect& pos) override;
};

class CHorizontalLayoutUI : public CContainerUI {
  public:
    std::wstring_view getClass() const override { return L"HorizontalLayout"; }
    void setPos(const UiRect& pos) override;
};

// Shows exactly one child, which gets the whole area.
class CTabLayoutUI : public CContainerUI {
  public:
    std::wstring_view getClass() const override { return L"TabLayout"; }
    bool add(std::unique_ptr<CControlUI> child) override;
    void setAttribute(std::wstring_view name, std::wstring_view value) override;
    void setPos(const UiRect& pos) override;
    int getCurSel() const { return m_current; }
    // Shows page `index`; with `notify`, a changed page sends "tabselect".
    bool selectItem(int index, bool notify = true);

  private:
    int m_current = 0;
};

}  // namespace uikit
