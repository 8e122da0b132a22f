/*
 * Keeps a combo box's items as strings plus the selected index, paints the selected item in the
 * box, and hands the whole list to the host's pop-up. Child controls from the skin contribute only
 * their text. The selection changes through the arrow keys, through the pop-up's choice callback
 * and through selectItem, which checks the range and sends the notification.
 */
#include "toolkit/combo.h"

#include "platform/codepage.h"
#include "platform/window_host.h"
#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"
#include "toolkit/skin_files.h"

namespace uikit {

bool CComboUI::add(std::unique_ptr<CControlUI> child) {
    if (!child) {
        return false;
    }
    // Only the text is kept; the child control is destroyed when this returns.
    addItem(child->getText());
    return true;
}

void CComboUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"dropboxsize") {
        m_dropBoxSize = parseSize(value);
    } else if (name == L"itemheight") {
        // Kept at 1 or more.
        m_itemHeight = std::max(parseInt(value), 1);
    } else if (name == L"selectedid") {
        // Set with no range check and no notification; paintText draws nothing for an index out of
        // range.
        m_current = parseInt(value);
    } else if (name == L"pushedbkcolor") {
        CButtonUI::setAttribute(L"pushbkcolor", value);
    } else if (name.starts_with(L"item")) {
        // Item looks belong to the pop-up; the host draws it in the desktop's style.
    } else {
        CButtonUI::setAttribute(name, value);
    }
}

void CComboUI::addItem(std::wstring_view text) {
    m_items.emplace_back(text);
    // The first item added becomes selected when nothing was selected before.
    if (m_current < 0) {
        m_current = 0;
    }
    invalidate();
}

bool CComboUI::selectItem(int index, bool notify) {
    if (index < 0 || index >= getCount()) {
        return false;
    }
    const int previous = m_current;
    m_current = index;
    invalidate();
    if (notify && previous != index && getManager()) {
        getManager()->sendNotify(this, L"itemselect", index, previous);
    }
    return true;
}

void CComboUI::event(TEventUI& event) {
    if (event.type == EventType::KeyDown && event.key == Key::Down) {
        // At either end the index is refused and the selection stays. With 3 items, Down at index
        // 2 asks for 3 and gets false.
        selectItem(m_current + 1);
    } else if (event.type == EventType::KeyDown && event.key == Key::Up) {
        selectItem(m_current - 1);
    } else {
        CButtonUI::event(event);
    }
}

bool CComboUI::activate() {
    CPaintManagerUI* manager = getManager();
    if (!isEnabled() || !isShown() || !manager || !manager->getHost()) {
        return false;
    }
    platform::PopupListOptions options;
    options.x = getPos().left;
    options.y = getPos().bottom;
    // A drop box width of 0 means the box's own width.
    options.width = m_dropBoxSize.cx > 0 ? m_dropBoxSize.cx : getPos().width();
    options.itemHeight = m_itemHeight;
    options.maxHeight = m_dropBoxSize.cy;
    for (const std::wstring& item : m_items) {
        options.items.push_back(platform::encodeUtf8(resolveText(item)));
    }
    options.selected = m_current;
    // The pop-up's choice goes through selectItem and so sends "itemselect". The callback holds
    // this, so it must not run after the combo is gone.
    options.chosen = [this](int index) { selectItem(index); };
    manager->getHost()->showPopupList(options);
    return true;
}

void CComboUI::paintText(cairo_t* cr) {
    if (m_current < 0 || m_current >= getCount()) {
        return;
    }
    TextStyle style = textStyle();
    style.align = HAlign::Left;
    uikit::paintText(cr, textRect(), resolveText(m_items[static_cast<size_t>(m_current)]), style);
}

}  // namespace uikit
