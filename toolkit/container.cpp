#include "toolkit/container.h"

#include <algorithm>

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

namespace uikit {

namespace {

// Children pushed further than this are off any screen; positions stop growing there.
constexpr long long kFar = 100000000;

int clampSize(int value, int minimum, int maximum) {
    return std::max(std::min(value, maximum), minimum);
}

// The main-axis view of a child, so one routine lays out both directions.
struct Axis {
    bool vertical;
    int fixed(const CControlUI& c, UiSize available) const {
        const UiSize size = c.estimateSize(available);
        return vertical ? size.cy : size.cx;
    }
    int cross(const CControlUI& c, UiSize available) const {
        const UiSize size = c.estimateSize(available);
        return vertical ? size.cx : size.cy;
    }
    int minMain(const CControlUI& c) const { return vertical ? c.getMinHeight() : c.getMinWidth(); }
    int maxMain(const CControlUI& c) const { return vertical ? c.getMaxHeight() : c.getMaxWidth(); }
    int minCross(const CControlUI& c) const {
        return vertical ? c.getMinWidth() : c.getMinHeight();
    }
    int maxCross(const CControlUI& c) const {
        return vertical ? c.getMaxWidth() : c.getMaxHeight();
    }
    int padBefore(const CControlUI& c) const {
        return vertical ? c.getPadding().top : c.getPadding().left;
    }
    int padAfter(const CControlUI& c) const {
        return vertical ? c.getPadding().bottom : c.getPadding().right;
    }
    int crossPadBefore(const CControlUI& c) const {
        return vertical ? c.getPadding().left : c.getPadding().top;
    }
    int crossPadAfter(const CControlUI& c) const {
        return vertical ? c.getPadding().right : c.getPadding().bottom;
    }
};

bool inFlow(const CControlUI& c) {
    return c.isVisible() && !c.isFloat();
}

// alignment along the cross axis: 0 start, 1 centre, 2 end.
void layOut(std::vector<std::unique_ptr<CControlUI>>& items, const UiRect& content, bool vertical,
            int childPadding, int crossAlign, int mainAlign) {
    const Axis axis{vertical};
    const UiSize available{content.width(), content.height()};
    const int mainSize = vertical ? content.height() : content.width();
    const int crossSize = vertical ? content.width() : content.height();

    long long used = 0;
    int adjustable = 0;
    int flowCount = 0;
    for (const auto& child : items) {
        if (!inFlow(*child)) {
            continue;
        }
        ++flowCount;
        const int fixed = axis.fixed(*child, available);
        if (fixed == 0) {
            ++adjustable;
        } else {
            used += clampSize(fixed, axis.minMain(*child), axis.maxMain(*child));
        }
        used += axis.padBefore(*child) + axis.padAfter(*child);
    }
    if (flowCount > 1) {
        used += static_cast<long long>(childPadding) * (flowCount - 1);
    }
    const int remaining = static_cast<int>(std::max(mainSize - used, 0LL));
    const int share = adjustable > 0 ? remaining / adjustable : 0;

    long long position = vertical ? content.top : content.left;
    if (adjustable == 0 && mainAlign != 0) {
        position += mainAlign == 1 ? remaining / 2 : remaining;
    }
    int adjustableLeft = adjustable;
    for (const auto& child : items) {
        if (!inFlow(*child)) {
            continue;
        }
        int main = axis.fixed(*child, available);
        if (main == 0) {
            --adjustableLeft;
            main = adjustableLeft == 0 ? remaining - share * (adjustable - 1) : share;
        }
        main = clampSize(main, axis.minMain(*child), axis.maxMain(*child));
        int cross = axis.cross(*child, available);
        if (cross == 0) {
            cross = crossSize - axis.crossPadBefore(*child) - axis.crossPadAfter(*child);
        }
        cross = std::max(clampSize(cross, axis.minCross(*child), axis.maxCross(*child)), 0);

        int crossStart = (vertical ? content.left : content.top);
        if (crossAlign == 1) {
            crossStart += (crossSize - cross) / 2;
        } else if (crossAlign == 2) {
            crossStart += crossSize - axis.crossPadAfter(*child) - cross;
        } else {
            crossStart += axis.crossPadBefore(*child);
        }
        const int mainStart =
            static_cast<int>(std::clamp(position + axis.padBefore(*child), -kFar, kFar));
        if (vertical) {
            child->setPos({crossStart, mainStart, crossStart + cross, mainStart + main});
        } else {
            child->setPos({mainStart, crossStart, mainStart + main, crossStart + cross});
        }
        position = mainStart + main + axis.padAfter(*child) + childPadding;
    }
}

int alignIndex(HAlign align) {
    return align == HAlign::Center ? 1 : (align == HAlign::Right ? 2 : 0);
}

int alignIndex(VAlign align) {
    return align == VAlign::Center ? 1 : (align == VAlign::Bottom ? 2 : 0);
}

}  // namespace

void CContainerUI::setManager(CPaintManagerUI* manager, CControlUI* parent) {
    CControlUI::setManager(manager, parent);
    for (const auto& child : items_) {
        child->setManager(manager, this);
    }
}

bool CContainerUI::add(std::unique_ptr<CControlUI> child) {
    if (!child) {
        return false;
    }
    child->setManager(getManager(), this);
    items_.push_back(std::move(child));
    needLayout();
    return true;
}

bool CContainerUI::addAt(std::unique_ptr<CControlUI> child, int index) {
    if (!child) {
        return false;
    }
    child->setManager(getManager(), this);
    const auto at = std::clamp(index, 0, getCount());
    items_.insert(items_.begin() + at, std::move(child));
    needLayout();
    return true;
}

CControlUI* CContainerUI::getItemAt(int index) const {
    if (index < 0 || index >= getCount()) {
        return nullptr;
    }
    return items_[static_cast<size_t>(index)].get();
}

int CContainerUI::getItemIndex(const CControlUI* child) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

UiRect CContainerUI::contentRect() const {
    return getPos().deflate(inset_);
}

void CContainerUI::placeFloat(CControlUI& child) const {
    const UiRect& p = child.getFloatPos();
    const int left = getPos().left + p.left;
    const int top = getPos().top + p.top;
    child.setPos({left, top, left + child.getFixedWidth(), top + child.getFixedHeight()});
}

void CContainerUI::setPos(const UiRect& pos) {
    CControlUI::setPos(pos);
    for (const auto& child : items_) {
        if (child->isFloat()) {
            placeFloat(*child);
        } else {
            child->setPos(contentRect());
        }
    }
}

void CContainerUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"inset") {
        inset_ = parseRect(value);
    } else if (name == L"childpadding") {
        childPadding_ = parseInt(value);
    } else if (name == L"childalign") {
        childAlign_ = value == L"center"  ? HAlign::Center
                      : value == L"right" ? HAlign::Right
                                          : HAlign::Left;
    } else if (name == L"childvalign") {
        childVAlign_ = value == L"vcenter"  ? VAlign::Center
                       : value == L"bottom" ? VAlign::Bottom
                                            : VAlign::Top;
    } else {
        CControlUI::setAttribute(name, value);
    }
}

CControlUI* CContainerUI::findControl(std::wstring_view name) {
    if (CControlUI* self = CControlUI::findControl(name)) {
        return self;
    }
    for (const auto& child : items_) {
        if (CControlUI* found = child->findControl(name)) {
            return found;
        }
    }
    return nullptr;
}

CControlUI* CContainerUI::findControlAt(UiPoint point) {
    if (!isVisible() || !getPos().contains(point)) {
        return nullptr;
    }
    // The last painted child is on top.
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
        if (CControlUI* found = (*it)->findControlAt(point)) {
            return found;
        }
    }
    return this;
}

void CContainerUI::paint(cairo_t* cr, const UiRect& clip) {
    if (!isVisible()) {
        return;
    }
    CControlUI::paint(cr, clip);
    const UiRect inner = getPos().intersect(clip);
    if (inner.isEmpty()) {
        return;
    }
    for (const auto& child : items_) {
        child->paint(cr, inner);
    }
}

void CVerticalLayoutUI::setPos(const UiRect& pos) {
    CControlUI::setPos(pos);
    layOut(items_, contentRect(), true, childPadding_, alignIndex(childAlign_),
           alignIndex(childVAlign_));
    for (const auto& child : items_) {
        if (child->isFloat()) {
            placeFloat(*child);
        }
    }
}

void CHorizontalLayoutUI::setPos(const UiRect& pos) {
    CControlUI::setPos(pos);
    layOut(items_, contentRect(), false, childPadding_, alignIndex(childVAlign_),
           alignIndex(childAlign_));
    for (const auto& child : items_) {
        if (child->isFloat()) {
            placeFloat(*child);
        }
    }
}

bool CTabLayoutUI::add(std::unique_ptr<CControlUI> child) {
    if (!child) {
        return false;
    }
    child->setVisible(getCount() == current_);
    return CContainerUI::add(std::move(child));
}

void CTabLayoutUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"selectedid") {
        selectItem(parseInt(value), false);
    } else {
        CContainerUI::setAttribute(name, value);
    }
}

void CTabLayoutUI::setPos(const UiRect& pos) {
    CControlUI::setPos(pos);
    for (const auto& child : items_) {
        if (child->isFloat()) {
            placeFloat(*child);
        } else {
            child->setPos(contentRect());
        }
    }
}

bool CTabLayoutUI::selectItem(int index, bool notify) {
    if (index < 0 || index >= getCount()) {
        return false;
    }
    const int previous = current_;
    current_ = index;
    for (int i = 0; i < getCount(); ++i) {
        items_[static_cast<size_t>(i)]->setVisible(i == index);
    }
    needLayout();
    if (notify && previous != index && getManager()) {
        getManager()->sendNotify(this, L"tabselect", index, previous);
    }
    return true;
}

}  // namespace uikit
