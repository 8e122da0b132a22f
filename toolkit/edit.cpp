/*
 * Adds text entry to a label by placing the host window's native edit box over the control while
 * it has focus, and painting the text itself the rest of the time. Focus events show or hide the
 * native box. The box's callbacks copy typed text back through the label's setter, forward Return
 * as a "return" notification, and turn navigation keys into Tab or Escape presses on the manager.
 * m_nativeShown links the two modes: it stops the control's own text painting and makes setText
 * rebuild the native box.
 */
#include "toolkit/edit.h"

#include "platform/codepage.h"
#include "platform/window_host.h"
#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

namespace uikit {

// Unmatched names fall through to the label, so text, font and colour attributes still apply.
// maxchar is passed to the native box unchanged.
void CEditUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"nativebkcolor") {
        m_nativeBkColor = parseColor(value);
    } else if (name == L"caretcolor") {
        m_caretColor = parseColor(value);
    } else if (name == L"maxchar") {
        m_maxChars = parseInt(value);
    } else if (name == L"readonly") {
        m_readOnly = parseBool(value);
    } else if (name == L"password") {
        m_password = parseBool(value);
    } else {
        CLabelUI::setAttribute(name, value);
    }
}

// While the native box is shown, calling showNative again rebuilds it from fresh options, so the
// box picks up the new text.
void CEditUI::setText(std::wstring_view text) {
    CLabelUI::setText(text);
    if (m_nativeShown) {
        showNative();
    }
}

void CEditUI::event(TEventUI& event) {
    // Read-only edits never get a native box and stay painted as labels. KillFocus hides the box
    // whatever the flag. Return arriving here is sent as "return", not as a click.
    if (event.type == EventType::SetFocus && !m_readOnly) {
        showNative();
    } else if (event.type == EventType::KillFocus) {
        hideNative();
    } else if (event.type == EventType::KeyDown && event.key == Key::Return && getManager()) {
        getManager()->sendNotify(this, L"return");
    }
}

// Without a manager or host window it returns before setting the flag, so the control keeps
// painting its own text; windowless tests rely on this.
void CEditUI::showNative() {
    CPaintManagerUI* manager = getManager();
    platform::HostWindow* host = manager ? manager->getHost() : nullptr;
    if (!host) {
        return;
    }
    // The same rectangle the label paints text into, so the native box covers the painted text
    // exactly.
    const UiRect rect = getPos().deflate(getTextPadding());
    const FontSpec font = manager->getFont(getFont());
    platform::NativeEditOptions options;
    options.x = rect.left;
    options.y = rect.top;
    options.width = rect.width();
    options.height = rect.height();
    options.text = platform::encodeUtf8(getText());
    options.fontFace = platform::encodeUtf8(font.face);
    options.fontSize = font.size;
    options.textColor = getTextColor();
    // Uses nativebkcolor if set, otherwise the control's background, otherwise opaque white in the
    // 0xAARRGGBB layout.
    options.backgroundColor = m_nativeBkColor.value_or(getBkColor().value_or(0xFFFFFFFF));
    options.password = m_password;
    options.maxChars = m_maxChars;
    // Calls the label's setter, not this class's override, so a keystroke does not rebuild the
    // very box that reported it. Text that fails UTF-8 decoding becomes empty.
    options.textChanged = [this](const std::string& text) {
        CLabelUI::setText(platform::decodeUtf8(text).value_or(L""));
        if (getManager()) {
            getManager()->sendNotify(this, L"textchanged");
        }
    };
    options.returnPressed = [this] {
        if (getManager()) {
            getManager()->sendNotify(this, L"return");
        }
    };
    // Tab maps to Tab and every other key to Escape, with shift passed on so the manager can move
    // focus backwards.
    options.navigate = [this](platform::KeyCode key, bool shift) {
        if (getManager()) {
            getManager()->keyDown(key == platform::KeyCode::Tab ? Key::Tab : Key::Escape, shift);
        }
    };
    // The flag is set before the box appears, and invalidate repaints so paintText stops drawing
    // the text underneath.
    m_nativeShown = true;
    host->showNativeEdit(options);
    invalidate();
}

// Safe to call repeatedly. The flag is cleared even when no host exists, so painting always
// resumes.
void CEditUI::hideNative() {
    if (!m_nativeShown) {
        return;
    }
    m_nativeShown = false;
    if (CPaintManagerUI* manager = getManager(); manager && manager->getHost()) {
        manager->getHost()->hideNativeEdit();
    }
    invalidate();
}

void CEditUI::paintText(cairo_t* cr) {
    // The native edit draws the text while it is shown.
    if (m_nativeShown) {
        return;
    }
    if (!m_password) {
        CLabelUI::paintText(cr);
        return;
    }
    // One dot per wchar_t of the text, so "abc" shows three dots. Markup and resolveText are not
    // applied to the masked form.
    const std::wstring dots(getText().size(), L'\u25CF');
    uikit::paintText(cr, textRect(), dots, textStyle());
}

}  // namespace uikit
