#include "toolkit/option.h"

#include "toolkit/attribute_values.h"
#include "toolkit/container.h"
#include "toolkit/paint_manager.h"

namespace uikit {

void COptionUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"selected") {
        selected_ = parseBool(value);
    } else if (name == L"group") {
        group_ = value;
    } else if (name == L"selectedimage") {
        selectedImage_ = value;
    } else if (name == L"selectedhotimage") {
        selectedHotImage_ = value;
    } else if (name == L"selectedtextcolor") {
        selectedTextColor_ = parseColor(value);
    } else {
        CButtonUI::setAttribute(name, value);
    }
}

bool COptionUI::activate() {
    if (!CButtonUI::activate()) {
        return false;
    }
    selected(group_.empty() ? !selected_ : true);
    return true;
}

void COptionUI::selected(bool selected, bool notify) {
    if (selected_ == selected) {
        return;
    }
    selected_ = selected;
    CPaintManagerUI* manager = getManager();
    if (selected && !group_.empty() && manager) {
        for (COptionUI* other : manager->getOptionGroup(group_)) {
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
    if (selected_ && isEnabled()) {
        if (isHot() && drawImage(cr, selectedHotImage_)) {
            return;
        }
        if (drawImage(cr, selectedImage_)) {
            return;
        }
    }
    CButtonUI::paintStatusImage(cr);
}

UiColor COptionUI::currentTextColor() const {
    if (selected_ && isEnabled() && selectedTextColor_) {
        return *selectedTextColor_;
    }
    return CButtonUI::currentTextColor();
}

}  // namespace uikit
