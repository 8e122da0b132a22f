/*
 * Builds the buttons of message boxes. setBoxButtonLook sets the normal, hover and pushed images
 * from either the install stem or the cancel stem. CSelectionUI sets its height, text style,
 * padding and look when it is constructed, but sets its width in setManager, so the caption is
 * measured only once the button is attached to a paint manager.
 */
#include "ui/msg_selection.h"

#include <algorithm>

#include "toolkit/skin_files.h"

namespace msg {

namespace {

// This matches the 20-pixel left and right textpadding set in the constructor, so the fitted width
// leaves room for it.
constexpr int kTextPadding = 20;
constexpr int kMinWidth = 100;

}  // namespace

void setBoxButtonLook(uikit::CButtonUI& button, bool highlighted) {
    const std::wstring stem = highlighted ? L"tarvikx\\btn_install_" : L"tarvikx\\btn_cance_";
    const auto image = [&](const wchar_t* state) {
        return L"file='" + stem + state + L".png' corner='6,6,6,6'";
    };
    button.setNormalImage(image(L"normal"));
    button.setHotImage(image(L"hover"));
    button.setPushedImage(image(L"pushed"));
}

CSelectionUI::CSelectionUI(ButtonInfo info) : info_(std::move(info)) {
    setFixedHeight(30);
    setAttribute(L"textcolor", L"#FFFFFFFF");
    setAttribute(L"valign", L"vcenter");
    setAttribute(L"align", L"center");
    setAttribute(L"font", L"1");
    setAttribute(L"showhtml", L"true");
    setAttribute(L"textpadding", L"20,0,20,0");
    setAttribute(L"padding", L"10,0,10,0");
    setBoxButtonLook(*this, info_.highlighted);
    setText(info_.text);
}

void CSelectionUI::setManager(uikit::CPaintManagerUI* manager, uikit::CControlUI* parent) {
    uikit::CButtonUI::setManager(manager, parent);
    // A null manager means the button is being detached, and no measuring is done then.
    if (manager) {
        fitToCaption();
    }
}

void CSelectionUI::fitToCaption() {
    // Measured on one unbounded line: the caption never wraps inside a button.
    uikit::TextStyle style = textStyle();
    style.multiline = false;
    const uikit::UiRect unbounded{0, 0, 100000, 30};
    const uikit::TextMeasure measure =
        uikit::paintText(nullptr, unbounded, uikit::resolveText(getText()), style, false);
    // For example, a caption measured at 40 pixels gives max(100, 80) = 100, and one measured at
    // 120 pixels gives 160.
    setFixedWidth(std::max(kMinWidth, measure.size.cx + 2 * kTextPadding));
}

}  // namespace msg
