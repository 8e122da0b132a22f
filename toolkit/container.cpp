/*
 * Keeps owned children and places them. The base container gives every flow child the whole
 * content rect, which is its position minus the inset. The vertical and horizontal layouts run one
 * shared routine along their main axis, and the tab layout shows only its current page. Floating
 * children skip the flow and sit at their pos offset from the container's top-left, with their
 * fixed size. setPos does the placing, and changes to children or sizes call needLayout so the
 * manager can run it again. Painting goes through the children in order and hit-testing in
 * reverse, so later children are on top.
 */
#include "toolkit/container.h"

#include <algorithm>

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

namespace uikit {

namespace {

// Children pushed further than this are off any screen; positions stop growing there.
constexpr long long kFar = 100000000;

// If minimum exceeds maximum, the minimum wins: clampSize(50, 80, 60) gives 80.
int clampSize(int value, int minimum, int maximum) {
    return std::max(std::min(value, maximum), minimum);
}

// The main-axis view of a child, so one routine lays out both directions.
struct Axis {
    // True when the main axis is the height.
    bool vertical;
    // 0 means the child takes a share of whatever main-axis space is left.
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

// Hidden and floating children take no space in the flow.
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

    // The first pass adds up the clamped fixed sizes, every flow child's main-axis padding, and
    // childPadding between neighbours, and counts the children that have no fixed size.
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
    // Never negative. When children overflow, adjustable ones get 0 and placement simply runs past
    // the end.
    const int remaining = static_cast<int>(std::max(mainSize - used, 0LL));
    // Integer division; the last adjustable child takes the remainder. With 100 left and 3
    // children, the first two get 33 and the last gets 34.
    const int share = adjustable > 0 ? remaining / adjustable : 0;

    long long position = vertical ? content.top : content.left;
    // Main-axis alignment applies only when nothing is adjustable, because adjustable children
    // fill all the space. With 40 left, centring shifts the start by 20.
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
        // Clamping an adjustable share can leave space unused or overflow; the difference is not
        // given to the others.
        main = clampSize(main, axis.minMain(*child), axis.maxMain(*child));
        int cross = axis.cross(*child, available);
        if (cross == 0) {
            // A child with no cross size fills the cross axis minus its cross padding.
            cross = crossSize - axis.crossPadBefore(*child) - axis.crossPadAfter(*child);
        }
        // The floor at 0 covers cross padding larger than the area.
        cross = std::max(clampSize(cross, axis.minCross(*child), axis.maxCross(*child)), 0);

        int crossStart = (vertical ? content.left : content.top);
        if (crossAlign == 1) {
            // Centring ignores the child's cross padding.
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
        // The next child starts after this one's after-padding and the child padding.
        position = mainStart + main + axis.padAfter(*child) + childPadding;
    }
}

// Maps an alignment to layOut's 0, 1 or 2.
int alignIndex(HAlign align) {
    return align == HAlign::Center ? 1 : (align == HAlign::Right ? 2 : 0);
}

int alignIndex(VAlign align) {
    return align == VAlign::Center ? 1 : (align == VAlign::Bottom ? 2 : 0);
}

}  // namespace

void CContainerUI::setManager(CPaintManagerUI* manager, CControlUI* parent) {
    CControlUI::setManager(manager, parent);
    for (const auto& child : m_items) {
        // Children are rebound to the same manager with this container as their parent, so a whole
        // subtree follows when attached.
        child->setManager(manager, this);
    }
}

bool CContainerUI::add(std::unique_ptr<CControlUI> child) {
    if (!child) {
        return false;
    }
    // The child gets the manager before it is stored, and needLayout goes to this container's
    // manager.
    child->setManager(getManager(), this);
    m_items.push_back(std::move(child));
    needLayout();
    return true;
}

bool CContainerUI::addAt(std::unique_ptr<CControlUI> child, int index) {
    if (!child) {
        return false;
    }
    child->setManager(getManager(), this);
    // A negative index inserts at the front; one past the count appends.
    const auto at = std::clamp(index, 0, getCount());
    m_items.insert(m_items.begin() + at, std::move(child));
    needLayout();
    return true;
}

CControlUI* CContainerUI::getItemAt(int index) const {
    if (index < 0 || index >= getCount()) {
        return nullptr;
    }
    return m_items[static_cast<size_t>(index)].get();
}

int CContainerUI::getItemIndex(const CControlUI* child) const {
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == child) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

UiRect CContainerUI::contentRect() const {
    return getPos().deflate(m_inset);
}

void CContainerUI::placeFloat(CControlUI& child) const {
    const UiRect& p = child.getFloatPos();
    const int left = getPos().left + p.left;
    const int top = getPos().top + p.top;
    // Only the left and top of pos are used here; the size comes from the fixed width and height.
    child.setPos({left, top, left + child.getFixedWidth(), top + child.getFixedHeight()});
}

void CContainerUI::setPos(const UiRect& pos) {
    CControlUI::setPos(pos);
    for (const auto& child : m_items) {
        if (child->isFloat()) {
            placeFloat(*child);
        } else {
            // Every flow child gets the same content rect, so they overlap.
            child->setPos(contentRect());
        }
    }
}

void CContainerUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"inset") {
        m_inset = parseRect(value);
    } else if (name == L"childpadding") {
        m_childPadding = parseInt(value);
    } else if (name == L"childalign") {
        // Only exact, lower-case values match; anything else means left. The same holds for
        // childvalign and top.
        m_childAlign = value == L"center"  ? HAlign::Center
                       : value == L"right" ? HAlign::Right
                                           : HAlign::Left;
    } else if (name == L"childvalign") {
        m_childVAlign = value == L"vcenter"  ? VAlign::Center
                        : value == L"bottom" ? VAlign::Bottom
                                             : VAlign::Top;
    } else {
        CControlUI::setAttribute(name, value);
    }
}

CControlUI* CContainerUI::findControl(std::wstring_view name) {
    // Searches depth-first, this control first and then the children in order, so the first match
    // wins among duplicate names.
    if (CControlUI* self = CControlUI::findControl(name)) {
        return self;
    }
    for (const auto& child : m_items) {
        if (CControlUI* found = child->findControl(name)) {
            return found;
        }
    }
    return nullptr;
}

CControlUI* CContainerUI::findControlAt(UiPoint point) {
    // A point outside the container misses its children even where they stick out. When no child
    // is hit, the container itself is the result.
    if (!isVisible() || !getPos().contains(point)) {
        return nullptr;
    }
    // The last painted child is on top.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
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
    // The container's own background goes under its children, which are clipped to its rect within
    // the given clip.
    CControlUI::paint(cr, clip);
    const UiRect inner = getPos().intersect(clip);
    if (inner.isEmpty()) {
        return;
    }
    for (const auto& child : m_items) {
        child->paint(cr, inner);
    }
}

void CVerticalLayoutUI::setPos(const UiRect& pos) {
    CControlUI::setPos(pos);
    // In a vertical layout the horizontal child alignment works on the cross axis and the vertical
    // alignment on the main axis.
    layOut(m_items, contentRect(), true, m_childPadding, alignIndex(m_childAlign),
           alignIndex(m_childVAlign));
    // Floating children are placed after the flow.
    for (const auto& child : m_items) {
        if (child->isFloat()) {
            placeFloat(*child);
        }
    }
}

void CHorizontalLayoutUI::setPos(const UiRect& pos) {
    CControlUI::setPos(pos);
    // A horizontal layout swaps the two: vertical alignment works on the cross axis.
    layOut(m_items, contentRect(), false, m_childPadding, alignIndex(m_childVAlign),
           alignIndex(m_childAlign));
    for (const auto& child : m_items) {
        if (child->isFloat()) {
            placeFloat(*child);
        }
    }
}

bool CTabLayoutUI::add(std::unique_ptr<CControlUI> child) {
    if (!child) {
        return false;
    }
    // Only the child that lands at the current index is visible. With m_current 0, the first child
    // added is shown and every later one is hidden.
    child->setVisible(getCount() == m_current);
    return CContainerUI::add(std::move(child));
}

void CTabLayoutUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"selectedid") {
        // An index with no page yet is refused, leaving the selection as it was; no notification
        // is sent.
        selectItem(parseInt(value), false);
    } else {
        CContainerUI::setAttribute(name, value);
    }
}

void CTabLayoutUI::setPos(const UiRect& pos) {
    CControlUI::setPos(pos);
    for (const auto& child : m_items) {
        if (child->isFloat()) {
            placeFloat(*child);
        } else {
            // Hidden pages get the content rect too, so a page is already placed when it is shown.
            child->setPos(contentRect());
        }
    }
}

bool CTabLayoutUI::selectItem(int index, bool notify) {
    if (index < 0 || index >= getCount()) {
        return false;
    }
    const int previous = m_current;
    m_current = index;
    for (int i = 0; i < getCount(); ++i) {
        // Each page's visibility goes through setVisible, which reports hidden pages to the
        // manager and asks for layout.
        m_items[static_cast<size_t>(i)]->setVisible(i == index);
    }
    needLayout();
    if (notify && previous != index && getManager()) {
        getManager()->sendNotify(this, L"tabselect", index, previous);
    }
    return true;
}

}  // namespace uikit
