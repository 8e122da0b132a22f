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

    const std::wstring& getName() const { return name_; }
    void setName(std::wstring_view name) { name_ = name; }
    CControlUI* getParent() const { return parent_; }
    CPaintManagerUI* getManager() const { return manager_; }
    virtual void setManager(CPaintManagerUI* manager, CControlUI* parent);

    // Takes a child element of the skin; false when this control cannot hold one.
    virtual bool add(std::unique_ptr<CControlUI> child);

    const UiRect& getPos() const { return pos_; }
    virtual void setPos(const UiRect& pos);
    int getFixedWidth() const { return fixed_.cx; }
    int getFixedHeight() const { return fixed_.cy; }
    void setFixedWidth(int width);
    void setFixedHeight(int height);
    int getMinWidth() const { return min_.cx; }
    int getMinHeight() const { return min_.cy; }
    int getMaxWidth() const { return max_.cx; }
    int getMaxHeight() const { return max_.cy; }
    const UiRect& getPadding() const { return padding_; }
    bool isFloat() const { return float_; }
    const UiRect& getFloatPos() const { return floatPos_; }
    // The size the parent's layout should give; 0 in a direction means "decide for me".
    virtual UiSize estimateSize(UiSize available) const;

    bool isVisible() const { return visible_; }
    virtual void setVisible(bool visible);
    // Visible itself and through all its parents.
    bool isShown() const;
    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool enabled);
    virtual bool isFocusable() const { return false; }
    bool isFocused() const;

    const std::wstring& getText() const { return text_; }
    virtual void setText(std::wstring_view text);
    const std::wstring& getToolTip() const { return tooltip_; }
    void setToolTip(std::wstring_view tooltip) { tooltip_ = tooltip; }
    std::optional<UiColor> getBkColor() const { return bkColor_; }
    void setBkColor(UiColor color);
    const std::wstring& getBkImage() const { return bkImage_; }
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
    std::wstring name_;
    CControlUI* parent_ = nullptr;
    CPaintManagerUI* manager_ = nullptr;
    UiRect pos_;
    UiSize fixed_;
    UiSize min_;
    UiSize max_{9999, 9999};
    UiRect padding_;
    UiRect floatPos_;
    bool float_ = false;
    bool visible_ = true;
    bool enabled_ = true;
    std::wstring text_;
    std::wstring tooltip_;
    std::optional<UiColor> bkColor_;
    std::wstring bkImage_;
    std::optional<UiColor> borderColor_;
    int borderSize_ = 0;
    int borderRound_ = 0;
};

void setColorSource(cairo_t* cr, UiColor color);

}  // namespace uikit
