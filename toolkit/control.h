#pragma once

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/geometry.h"
#include "toolkit/image_string.h"

namespace uikit {

class CPaintManagerUI;

enum class EventType {
    MouseEnter,
    MouseLeave,
    ButtonDown,
    ButtonUp,
    MouseMove,
    Wheel,
    KeyDown,
    SetFocus,
    KillFocus
};
enum class Key { Other, Tab, Return, Space, Escape, Up, Down };

struct TEventUI {
    EventType type = EventType::MouseMove;
    UiPoint ptMouse;
    Key key = Key::Other;
    int wheelDelta = 0;  // positive: away from the user
};

// The base of every control: rectangle, sizes, padding, visibility, the common attributes and
// the painting steps (background colour, background image, state image, text, border).
class CControlUI {
  public:
    CControlUI() = default;
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;
    virtual ~CControlUI() = default;

    // The skin's tag name of the control's class.
    virtual std::wstring_view getClass() const { return L"Control"; }

    const std::wstring& getName() const { return m_name; }
    void setName(std::wstring_view name) { m_name = name; }
    CControlUI* getParent() const { return m_parent; }
    CPaintManagerUI* getManager() const { return m_manager; }
    virtual void setManager(CPaintManagerUI* manager, CControlUI* parent);

    // Takes a child element of the skin; false when this control cannot hold one.
    virtual bool add(std::unique_ptr<CControlUI> child);

    const UiRect& getPos() const { return m_pos; }
    virtual void setPos(const UiRect& pos);
    int getFixedWidth() const { return m_fixed.cx; }
    int getFixedHeight() const { return m_fixed.cy; }
    void setFixedWidth(int width);
    void setFixedHeight(int height);
    int getMinWidth() const { return m_min.cx; }
    int getMinHeight() const { return m_min.cy; }
    int getMaxWidth() const { return m_max.cx; }
    int getMaxHeight() const { return m_max.cy; }
    const UiRect& getPadding() const { return m_padding; }
    bool isFloat() const { return m_float; }
    const UiRect& getFloatPos() const { return m_floatPos; }
    // The size the parent's layout should give; 0 in a direction means "decide for me".
    virtual UiSize estimateSize(UiSize available) const;

    bool isVisible() const { return m_visible; }
    virtual void setVisible(bool visible);
    // Visible itself and through all its parents.
    bool isShown() const;
    bool isEnabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled);
    virtual bool isFocusable() const { return false; }
    bool isFocused() const;

    const std::wstring& getText() const { return m_text; }
    virtual void setText(std::wstring_view text);
    const std::wstring& getToolTip() const { return m_tooltip; }
    void setToolTip(std::wstring_view tooltip) { m_tooltip = tooltip; }
    std::optional<UiColor> getBkColor() const { return m_bkColor; }
    void setBkColor(UiColor color);
    const std::wstring& getBkImage() const { return m_bkImage; }
    void setBkImage(std::wstring_view image);

    // An unknown name is ignored.
    virtual void setAttribute(std::wstring_view name, std::wstring_view value);
    void applyAttributeList(std::wstring_view list);

    virtual CControlUI* findControl(std::wstring_view name);
    // The deepest shown control under the point.
    virtual CControlUI* findControlAt(UiPoint point);

    virtual void paint(cairo_t* cr, const UiRect& clip);
    virtual void event(TEventUI& event);
    // Keyboard activation (Enter or Space while focused); true when it did something.
    virtual bool activate() { return false; }

    void invalidate();
    void needLayout();

  protected:
    virtual void paintBkColor(cairo_t* cr);
    virtual void paintBkImage(cairo_t* cr);
    virtual void paintStatusImage(cairo_t*) {}
    virtual void paintText(cairo_t*) {}
    virtual void paintBorder(cairo_t* cr);
    // Draws an image string into the control (or `dest` of it); false when nothing was drawn.
    bool drawImage(cairo_t* cr, const std::wstring& image);
    bool drawImage(cairo_t* cr, const ImageSpec& spec);

    void fillRect(cairo_t* cr, const UiRect& rect, UiColor color);

  private:
    std::wstring m_name;
    CControlUI* m_parent = nullptr;
    CPaintManagerUI* m_manager = nullptr;
    UiRect m_pos;
    UiSize m_fixed;
    UiSize m_min;
    UiSize m_max{9999, 9999};
    UiRect m_padding;
    UiRect m_floatPos;
    bool m_float = false;
    bool m_visible = true;
    bool m_enabled = true;
    std::wstring m_text;
    std::wstring m_tooltip;
    std::optional<UiColor> m_bkColor;
    std::wstring m_bkImage;
    std::optional<UiColor> m_borderColor;
    int m_borderSize = 0;
    int m_borderRound = 0;
};

void setColorSource(cairo_t* cr, UiColor color);

}  // namespace uikit
