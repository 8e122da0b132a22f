#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/control.h"
#include "toolkit/geometry.h"
#include "toolkit/notify.h"
#include "toolkit/skin_image.h"
#include "toolkit/text_painter.h"

namespace platform {
class HostWindow;
enum class KeyCode;
}  // namespace platform

namespace uikit {

class COptionUI;

// One per window: owns the control tree, the window's fonts, images and default attribute
// lists, tracks the hot, pushed and focused controls and turns input into notifications.
class CPaintManagerUI {
  public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    void attachRoot(std::unique_ptr<CControlUI> root);
    CControlUI* getRoot() const { return m_root.get(); }
    // The first control of that name, in document order.
    CControlUI* findControl(std::wstring_view name) const;
    CControlUI* findControlAt(UiPoint point) const;
    std::vector<COptionUI*> getOptionGroup(std::wstring_view group) const;

    // The window's own attributes (size, caption, mininfo, layeredimage ...).
    void setWindowAttribute(std::wstring_view name, std::wstring_view value);
    UiSize getInitSize() const { return m_initSize; }
    UiSize getMinInfo() const { return m_minInfo; }
    const UiRect& getCaptionRect() const { return m_caption; }
    bool isLayered() const { return !m_layeredImage.empty(); }
    UiSize getClientSize() const { return m_clientSize; }
    void setClientSize(UiSize size);

    // Fonts by id; id -1, or any id never defined, is the default font.
    void addFont(int id, const FontSpec& font, bool shared = false);
    void setDefaultFont(const FontSpec& font, bool shared = false);
    FontSpec getFont(int id) const;
    // The shared default font and fonts 0 to 8 of the interface language, in `face`.
    void setLanguageFonts(const std::wstring& face);

    void addImageEntry(const std::wstring& name, const std::wstring& restype,
                       std::optional<UiColor> mask);
    std::shared_ptr<const SkinImage> getImage(const ImageSpec& spec);
    // Image strings are parsed once and kept.
    const ImageSpec& parsedImage(const std::wstring& text);

    void addDefaultAttributeList(std::wstring_view controlClass, std::wstring_view attributes);
    std::wstring getDefaultAttributeList(std::wstring_view controlClass) const;

    void addNotifier(INotifyUI* notifier);
    void removeNotifier(INotifyUI* notifier);
    void sendNotify(CControlUI* control, std::wstring_view type, intptr_t wParam = 0,
                    intptr_t lParam = 0);

    void setHost(platform::HostWindow* host) { m_host = host; }
    platform::HostWindow* getHost() const { return m_host; }
    void invalidate();
    void needLayout();
    void layoutIfNeeded();
    // Paints the whole client area in logical pixels.
    void paint(cairo_t* cr);

    // Input, in client coordinates.
    void mouseMove(UiPoint point);
    void mouseLeave();
    void buttonDown(UiPoint point);
    void buttonUp(UiPoint point);
    void wheel(UiPoint point, int delta);
    void keyDown(Key key, bool shift);

    CControlUI* getFocus() const { return m_focus; }
    // `byKeyboard` marks the control visibly (a ring), as keyboard users need to see it.
    void setFocus(CControlUI* control, bool byKeyboard = false);
    bool isFocusVisible() const { return m_focusVisible; }
    // Moves the focus to the next (or previous) shown, enabled, focusable control.
    void moveFocus(bool forward);
    CControlUI* getHot() const { return m_hot; }
    // Pressed on and the mouse still over it.
    bool isPushed(const CControlUI* control) const;
    // A control leaving the screen or being disabled gives up hot, pushed and focus.
    void controlHidden(CControlUI* control);

  private:
    void collectFocusable(CControlUI* control, std::vector<CControlUI*>& out) const;
    void setHot(CControlUI* control);
    void updateHostFeedback();

    std::unique_ptr<CControlUI> m_root;
    UiSize m_initSize;
    UiSize m_minInfo;
    UiSize m_clientSize;
    UiRect m_caption;
    std::wstring m_layeredImage;
    std::map<int, FontSpec> m_fonts;
    std::optional<FontSpec> m_defaultFont;
    CImageCache m_images;
    std::map<std::wstring, ImageSpec> m_parsedImages;
    std::map<std::wstring, std::wstring> m_defaults;
    std::vector<INotifyUI*> m_notifiers;
    platform::HostWindow* m_host = nullptr;
    bool m_layoutNeeded = true;
    CControlUI* m_hot = nullptr;
    CControlUI* m_pushed = nullptr;
    CControlUI* m_focus = nullptr;
    UiPoint m_lastMouse;
    bool m_focusVisible = false;
};

}  // namespace uikit
