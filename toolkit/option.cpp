/*
 * Adds a selected state to a button: a lone option toggles on each activation, and options sharing
 * a group name act as radio buttons. Selection is propagated through the manager's tree, repaints
 * the control and sends "selectchanged". Selected options can draw their own images and text
 * colour.
 */
#include "toolkit/option.h"

#include "toolkit/attribute_values.h"
#include "toolkit/container.h"
#include "toolkit/paint_manager.h"

namespace uikit {

void COptionUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"selected") {
        m_selected = parseBool(value);
    } else if (name == L"group") {
        m_group = value;
    } else if (name == L"selectedimage") {
        m_selectedImage = value;
    } else if (name == L"selectedhotimage") {
        m_selectedHotImage = value;
    } else if (name == L"selectedtextcolor") {
        m_selectedTextColor = parseColor(value);
    } else {
        CButtonUI::setAttribute(name, value);
    }
}

bool COptionUI::activate() {
    if (!CButtonUI::activate()) {
        return false;
    }
    // A grouped option only turns on when clicked. Turning it off happens when another member of
    // the group is selected.
    selected(m_group.empty() ? !m_selected : true);
    return true;
}

void COptionUI::selected(bool selected, bool notify) {
    // Returning early on no change stops the group walk from recursing back into options that are
    // already off. It also avoids duplicate notifications.
    if (m_selected == selected) {
        return;
    }
    m_selected = selected;
    CPaintManagerUI* manager = getManager();
    // Every other option in the group is cleared first, with the same notify flag, so their
    // "selectchanged" notices precede this one's. Without a manager, only this option changes.
    if (selected && !m_group.empty() && manager) {
        for (COptionUI* other : manager->getOptionGroup(m_group)) {
            if (other != this) {
                other->selected(false, notify);
            }
        }
    }
    invalidate();
    if (notify && manager) {
        manager->sendNotify(this, L"selectchanged");
    }
}

void COptionUI::paintStatusImage(cairo_t* cr) {
    if (m_selected && isEnabled()) {
        // Prefers the hot selected image, then the selected image. It falls back to the button's
        // images when drawImage draws neither, or when the option is disabled.
        if (isHot() && drawImage(cr, m_selectedHotImage)) {
            return;
        }
        if (drawImage(cr, m_selectedImage)) {
            return;
        }
    }
    CButtonUI::paintStatusImage(cr);
}

UiColor COptionUI::currentTextColor() const {
    // Disabled or unselected options, or ones without a selectedtextcolor, use the button's text
    // colour.
    if (m_selected && isEnabled() && m_selectedTextColor) {
        return *m_selectedTextColor;
    }
    return CButtonUI::currentTextColor();
}

}  // namespace uikit
