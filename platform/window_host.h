#pragma once

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Native windows for the skinned windows: the toolkit paints and handles input, the host (GTK,
// in platform/gtk) gives it a real window. Coordinates are logical pixels of the client area;
// texts are UTF-8.
namespace platform {

enum class HitArea { Client, Caption };
enum class CursorShape { Arrow, Hand, Text };
enum class KeyCode { Other, Tab, Return, Space, Escape, Up, Down };

class WindowClient {
  public:
    virtual ~WindowClient() = default;
    virtual void onPaint(cairo_t* cr) = 0;
    virtual HitArea onHitTest(int x, int y) = 0;
    virtual void onMouseMove(int x, int y) = 0;
    virtual void onMouseLeave() = 0;
    virtual void onButtonDown(int x, int y) = 0;
    virtual void onButtonUp(int x, int y) = 0;
    virtual void onWheel(int x, int y, int delta) = 0;
    virtual void onKeyDown(KeyCode key, bool shift) = 0;
    virtual void onActivate(bool active) = 0;
    // The window manager asked to close (the toolkit decides what happens).
    virtual void onCloseRequest() = 0;
    // The native window is gone; nothing may touch the host afterwards.
    virtual void onDestroyed() = 0;
};

struct NativeEditOptions {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::string text;
    std::string fontFace;
    int fontSize = 12;
    uint32_t textColor = 0xFF000000;  // 0xAARRGGBB
    uint32_t backgroundColor = 0xFFFFFFFF;
    bool password = false;
    int maxChars = 0;  // 0: no limit
    std::function<void(const std::string&)> textChanged;
    std::function<void()> returnPressed;
    std::function<void(KeyCode key, bool shift)> navigate;  // Tab, Escape
};

struct PopupListOptions {
    int x = 0;  // window coordinates of the list's top-left corner
    int y = 0;
    int width = 0;
    int itemHeight = 24;
    int maxHeight = 0;
    std::vector<std::string> items;
    int selected = -1;
    std::function<void(int index)> chosen;  // not called when the list is dismissed
};

class HostWindow {
  public:
    virtual ~HostWindow() = default;
    virtual void show(bool activate) = 0;
    virtual void hide() = 0;
    virtual bool isVisible() const = 0;
    virtual void invalidate() = 0;
    virtual void setTitle(const std::string& title) = 0;
    // The window's icon for the task bar and window list: PNG files, one per size.
    virtual void setIcon(const std::vector<std::string>& pngImages) = 0;
    virtual void resize(int width, int height) = 0;
    virtual void centre() = 0;
    virtual void move(int x, int y) = 0;
    virtual void position(int& x, int& y) const = 0;
    virtual void minimise() = 0;
    virtual void maximise() = 0;
    virtual void restore() = 0;
    // Disabled windows take no input (an owner while its modal box is open).
    virtual void setEnabled(bool enabled) = 0;
    virtual void setCursor(CursorShape cursor) = 0;
    virtual void setTooltip(const std::string& text) = 0;
    virtual void showNativeEdit(const NativeEditOptions& options) = 0;
    virtual void hideNativeEdit() = 0;
    virtual void showPopupList(const PopupListOptions& options) = 0;
    // Destroys the native window; the client gets onDestroyed.
    virtual void destroy() = 0;
    // The toolkit-independent handle for dialogs that need an owner (a GtkWindow*).
    virtual void* nativeHandle() const = 0;
};

struct HostWindowOptions {
    int width = 0;
    int height = 0;
    bool layered = false;  // per-pixel alpha when a compositor runs
    std::string title;
    // The X class (WM_CLASS name and class), so desktop tools can find the window.
    std::string className;
    const HostWindow* owner = nullptr;
};

// Null when no display can be opened.
std::unique_ptr<HostWindow> createHostWindow(WindowClient& client,
                                             const HostWindowOptions& options);

// Runs a nested loop until `quitModalLoop` (for modal boxes).
void runModalLoop();
void quitModalLoop();

}  // namespace platform
