/*
 * Implements HostWindow on GTK 3. GtkHostWindow wraps an undecorated, fixed-size top-level window
 * whose drawing area passes painting, mouse, wheel, keys, close requests, activation and
 * destruction to a WindowClient. A GtkFixed overlaid on that area holds an optional native text
 * entry. The client paints everything through cairo, and its hit test decides whether a press
 * drags the window or reaches the client. destroyed_ is set once GTK has destroyed the window, and
 * several calls check it before touching widgets. runModalLoop nests GLib main loops on a stack,
 * and quitModalLoop ends the top one.
 */
#include "platform/window_host.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

namespace platform {

namespace {

// Maps only the keys the client handles. GDK reports Shift+Tab as ISO_Left_Tab, so that keysym
// also maps to Tab, and the callers treat it as shifted.
KeyCode keyCode(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            return KeyCode::Tab;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return KeyCode::Return;
        case GDK_KEY_space:
            return KeyCode::Space;
        case GDK_KEY_Escape:
            return KeyCode::Escape;
        case GDK_KEY_Up:
            return KeyCode::Up;
        case GDK_KEY_Down:
            return KeyCode::Down;
        default:
            return KeyCode::Other;
    }
}

// Splits 0xAARRGGBB into CSS rgba(); for example 0x80FF0000 gives rgba(255,0,0,0.502), with the
// alpha byte scaled to 0..1.
std::string cssColor(uint32_t argb) {
    char text[64];
    std::snprintf(text, sizeof text, "rgba(%u,%u,%u,%.3f)", (argb >> 16) & 0xFF, (argb >> 8) & 0xFF,
                  argb & 0xFF, (argb >> 24) / 255.0);
    return text;
}

class GtkHostWindow final : public HostWindow {
  public:
    // The window's floating reference is sunk, so this object holds its own reference and window_
    // stays a valid pointer after GTK destroys the widget; the destructor drops it.
    GtkHostWindow(WindowClient& client, const HostWindowOptions& options) : client_(client) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(window_);
        gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
        gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
        gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
        if (!options.className.empty()) {
            // Still the only way to name the X class of one window rather than the program.
            G_GNUC_BEGIN_IGNORE_DEPRECATIONS
            gtk_window_set_wmclass(GTK_WINDOW(window_), options.className.c_str(),
                                   options.className.c_str());
            G_GNUC_END_IGNORE_DEPRECATIONS
        }
        gtk_widget_set_app_paintable(window_, TRUE);
        GdkScreen* screen = gtk_widget_get_screen(window_);
        // A per-pixel alpha visual is used only for layered windows on a composited screen;
        // shaped_ marks layered windows that must fall back to a shape mask.
        if (options.layered && gdk_screen_is_composited(screen)) {
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) {
                gtk_widget_set_visual(window_, visual);
                rgba_ = true;
            }
        }
        shaped_ = options.layered && !rgba_;
        if (options.owner) {
            gtk_window_set_transient_for(GTK_WINDOW(window_),
                                         GTK_WINDOW(options.owner->nativeHandle()));
        }
        // The overlay stacks fixed_ above the drawing area; pass-through lets pointer events miss
        // the fixed and reach the area, except over its children.
        GtkWidget* overlay = gtk_overlay_new();
        area_ = gtk_drawing_area_new();
        gtk_widget_set_size_request(area_, options.width, options.height);
        // The area must be able to take focus, or key presses would never reach onKey.
        gtk_widget_set_can_focus(area_, TRUE);
        gtk_widget_add_events(area_, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                         GDK_BUTTON_RELEASE_MASK | GDK_LEAVE_NOTIFY_MASK |
                                         GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK |
                                         GDK_KEY_PRESS_MASK);
        fixed_ = gtk_fixed_new();
        gtk_container_add(GTK_CONTAINER(overlay), area_);
        gtk_overlay_add_overlay(GTK_OVERLAY(overlay), fixed_);
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), fixed_, TRUE);
        gtk_container_add(GTK_CONTAINER(window_), overlay);

        g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
        g_signal_connect(area_, "motion-notify-event", G_CALLBACK(onMotion), this);
        g_signal_connect(area_, "leave-notify-event", G_CALLBACK(onLeave), this);
        g_signal_connect(area_, "button-press-event", G_CALLBACK(onPress), this);
        g_signal_connect(area_, "button-release-event", G_CALLBACK(onRelease), this);
        g_signal_connect(area_, "scroll-event", G_CALLBACK(onScroll), this);
        g_signal_connect(area_, "key-press-event", G_CALLBACK(onKey), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
        g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
        g_signal_connect(window_, "notify::is-active", G_CALLBACK(onActive), this);
        // Only the contents are shown here; the window itself appears in show().
        gtk_widget_show_all(overlay);
    }

    // If GTK has not destroyed the window yet, the handlers are disconnected first so onDestroy
    // cannot call the client from a host being torn down. The reference taken in the constructor
    // is released in either case.
    ~GtkHostWindow() override {
        if (!destroyed_) {
            destroyed_ = true;
            g_signal_handlers_disconnect_by_data(window_, this);
            gtk_widget_destroy(window_);
        }
        g_object_unref(window_);
    }

    // The shape is taken before mapping. Focus-on-map and present follow the activate flag, and
    // the drawing area takes focus so that keys reach onKey.
    void show(bool activate) override {
        updateShape();
        gtk_window_set_focus_on_map(GTK_WINDOW(window_), activate);
        gtk_widget_show(window_);
        if (activate) {
            gtk_window_present(GTK_WINDOW(window_));
            gtk_widget_grab_focus(area_);
        }
    }
    void hide() override { gtk_widget_hide(window_); }
    bool isVisible() const override { return !destroyed_ && gtk_widget_get_visible(window_); }
    void invalidate() override {
        if (!destroyed_) {
            gtk_widget_queue_draw(area_);
        }
    }
    void setTitle(const std::string& title) override {
        gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    }
    void setIcon(const std::vector<std::string>& pngImages) override;
    // The size request fixes the drawing area, because the window is not resizable; the shape is
    // then remade for the new size.
    void resize(int width, int height) override {
        gtk_widget_set_size_request(area_, width, height);
        gtk_window_resize(GTK_WINDOW(window_), width, height);
        updateShape();
    }
    // Uses the primary monitor's work area, else the first monitor, and takes the window size from
    // the area's size request. Example: a 1920×1040 work area at (0,0) and a 400×300 window give
    // (760,370).
    void centre() override {
        GdkDisplay* display = gtk_widget_get_display(window_);
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor) {
            monitor = gdk_display_get_monitor(display, 0);
        }
        if (!monitor) {
            return;
        }
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int width = 0;
        int height = 0;
        gtk_widget_get_size_request(area_, &width, &height);
        gtk_window_move(GTK_WINDOW(window_), area.x + (area.width - width) / 2,
                        area.y + (area.height - height) / 2);
    }
    void move(int x, int y) override { gtk_window_move(GTK_WINDOW(window_), x, y); }
    void position(int& x, int& y) const override {
        gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    }
    void minimise() override { gtk_window_iconify(GTK_WINDOW(window_)); }
    void maximise() override { gtk_window_maximize(GTK_WINDOW(window_)); }
    // Undoes both maximising and minimising, whichever applies.
    void restore() override {
        gtk_window_unmaximize(GTK_WINDOW(window_));
        gtk_window_deiconify(GTK_WINDOW(window_));
    }
    void setEnabled(bool enabled) override { gtk_widget_set_sensitive(window_, enabled); }
    // Does nothing until the area is realized or when the shape is unchanged. The names are CSS
    // cursor names, and any shape other than Hand or Text shows the default arrow.
    void setCursor(CursorShape shape) override {
        GdkWindow* gdkWindow = gtk_widget_get_window(area_);
        if (!gdkWindow || shape == cursorShape_) {
            return;
        }
        cursorShape_ = shape;
        const char* name = shape == CursorShape::Hand   ? "pointer"
                           : shape == CursorShape::Text ? "text"
                                                        : "default";
        GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(area_), name);
        gdk_window_set_cursor(gdkWindow, cursor);
        if (cursor) {
            g_object_unref(cursor);
        }
    }
    void setTooltip(const std::string& text) override {
        // An empty string removes the tooltip.
        gtk_widget_set_tooltip_text(area_, text.empty() ? nullptr : text.c_str());
    }
    void showNativeEdit(const NativeEditOptions& options) override;
    void hideNativeEdit() override;
    void showPopupList(const PopupListOptions& options) override;
    // Only asks GTK to destroy the window; destroyed_ and the client's notice come through
    // onDestroy.
    void destroy() override {
        if (!destroyed_) {
            gtk_widget_destroy(window_);
        }
    }
    void* nativeHandle() const override { return window_; }

  private:
    // On an RGBA visual the surface is first cleared to full transparency with the SOURCE
    // operator, so pixels the client leaves unpainted stay see-through. Returning TRUE stops any
    // other handler drawing over it.
    static gboolean onDraw(GtkWidget*, cairo_t* cr, GtkHostWindow* self) {
        if (self->rgba_) {
            cairo_save(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_set_source_rgba(cr, 0, 0, 0, 0);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        self->client_.onPaint(cr);
        return TRUE;
    }
    void updateShape();
    static gboolean onMotion(GtkWidget*, GdkEventMotion* event, GtkHostWindow* self) {
        self->client_.onMouseMove(static_cast<int>(event->x), static_cast<int>(event->y));
        return TRUE;
    }
    // Only normal crossings count, so crossings caused by grabs are ignored; FALSE lets default
    // handling go on.
    static gboolean onLeave(GtkWidget*, GdkEventCrossing* event, GtkHostWindow* self) {
        if (event->mode == GDK_CROSSING_NORMAL) {
            self->client_.onMouseLeave();
        }
        return FALSE;
    }
    // Only single presses of the left button are handled; double and triple clicks and the other
    // buttons are swallowed. A press on the client's caption area starts a window-manager move and
    // never reaches the client.
    static gboolean onPress(GtkWidget*, GdkEventButton* event, GtkHostWindow* self) {
        if (event->button != 1 || event->type != GDK_BUTTON_PRESS) {
            return TRUE;
        }
        const int x = static_cast<int>(event->x);
        const int y = static_cast<int>(event->y);
        if (self->client_.onHitTest(x, y) == HitArea::Caption) {
            gtk_window_begin_move_drag(GTK_WINDOW(self->window_), static_cast<gint>(event->button),
                                       static_cast<gint>(event->x_root),
                                       static_cast<gint>(event->y_root), event->time);
            return TRUE;
        }
        gtk_widget_grab_focus(self->area_);
        self->client_.onButtonDown(x, y);
        return TRUE;
    }
    // Releases are passed on for the left button only, matching onPress.
    static gboolean onRelease(GtkWidget*, GdkEventButton* event, GtkHostWindow* self) {
        if (event->button == 1) {
            self->client_.onButtonUp(static_cast<int>(event->x), static_cast<int>(event->y));
        }
        return TRUE;
    }
    // Turns each event into one notch: +1 up, -1 down, and a smooth scroll takes the sign of
    // delta_y, negative meaning up. Horizontal scrolls give 0 and are dropped.
    static gboolean onScroll(GtkWidget*, GdkEventScroll* event, GtkHostWindow* self) {
        int delta = 0;
        if (event->direction == GDK_SCROLL_UP) {
            delta = 1;
        } else if (event->direction == GDK_SCROLL_DOWN) {
            delta = -1;
        } else if (event->direction == GDK_SCROLL_SMOOTH) {
            delta = event->delta_y < 0 ? 1 : (event->delta_y > 0 ? -1 : 0);
        }
        if (delta != 0) {
            self->client_.onWheel(static_cast<int>(event->x), static_cast<int>(event->y), delta);
        }
        return TRUE;
    }
    // Unmapped keys return FALSE so GTK's own handling continues; ISO_Left_Tab counts as shifted
    // even without the Shift bit.
    static gboolean onKey(GtkWidget*, GdkEventKey* event, GtkHostWindow* self) {
        const KeyCode key = keyCode(event->keyval);
        if (key == KeyCode::Other) {
            return FALSE;
        }
        self->client_.onKeyDown(
            key, (event->state & GDK_SHIFT_MASK) != 0 || event->keyval == GDK_KEY_ISO_Left_Tab);
        return TRUE;
    }
    // TRUE keeps GTK from destroying the window; the client decides whether it closes.
    static gboolean onDelete(GtkWidget*, GdkEvent*, GtkHostWindow* self) {
        self->client_.onCloseRequest();
        return TRUE;
    }
    // entry_ is cleared because the entry is destroyed with the window, and showNativeEdit would
    // otherwise reuse a dead widget.
    static void onDestroy(GtkWidget*, GtkHostWindow* self) {
        self->destroyed_ = true;
        self->entry_ = nullptr;
        // The client may delete this host from here on.
        self->client_.onDestroyed();
    }
    static void onActive(GObject*, GParamSpec*, GtkHostWindow* self) {
        self->client_.onActivate(gtk_window_is_active(GTK_WINDOW(self->window_)));
    }
    // Reports the entry's UTF-8 text after every edit; text set by showNativeEdit is not reported,
    // because the handler is blocked meanwhile.
    static void onEntryChanged(GtkEditable* editable, GtkHostWindow* self) {
        if (self->edit_.textChanged) {
            self->edit_.textChanged(gtk_entry_get_text(GTK_ENTRY(editable)));
        }
    }
    static void onEntryActivate(GtkEntry*, GtkHostWindow* self) {
        if (self->edit_.returnPressed) {
            self->edit_.returnPressed();
        }
    }
    // Only Tab and Escape are taken, and only when a navigate callback is set; other keys return
    // FALSE so the entry edits normally.
    static gboolean onEntryKey(GtkWidget*, GdkEventKey* event, GtkHostWindow* self) {
        const KeyCode key = keyCode(event->keyval);
        if ((key == KeyCode::Tab || key == KeyCode::Escape) && self->edit_.navigate) {
            // Copied: the handler hides the edit and may replace the options.
            const auto navigate = self->edit_.navigate;
            navigate(key,
                     (event->state & GDK_SHIFT_MASK) != 0 || event->keyval == GDK_KEY_ISO_Left_Tab);
            return TRUE;
        }
        return FALSE;
    }
    // The index was stored on the item when the list was built. The callback is copied before the
    // call, so it survives if the call replaces popupChosen_.
    static void onMenuItem(GtkMenuItem* item, GtkHostWindow* self) {
        const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "index"));
        if (self->popupChosen_) {
            const auto chosen = self->popupChosen_;
            chosen(index);
        }
    }

    WindowClient& client_;
    GtkWidget* window_ = nullptr;
    GtkWidget* area_ = nullptr;
    GtkWidget* fixed_ = nullptr;
    GtkWidget* entry_ = nullptr;
    // Holds no reference of its own: the entry's style context keeps the provider alive once
    // showNativeEdit has unreferenced it.
    GtkCssProvider* entryStyle_ = nullptr;
    // Options of the entry last shown; its callbacks serve the entry's signals.
    NativeEditOptions edit_;
    std::function<void(int)> popupChosen_;
    // Last shape set, so that repeated calls change nothing.
    CursorShape cursorShape_ = CursorShape::Arrow;
    bool rgba_ = false;
    bool shaped_ = false;
    bool destroyed_ = false;
};

// Without a compositor a layered window cannot let its shadow through: instead of painting the
// shadow black, the window is cut to the pixels it paints mostly opaque. Its margins do not
// change with its content, so the shape is taken when it is shown or resized (a shape set while
// the window paints does not take).
void GtkHostWindow::updateShape() {
    if (!shaped_) {
        return;
    }
    int width = 0;
    int height = 0;
    gtk_widget_get_size_request(area_, &width, &height);
    // Example: at scale 2, a 300×200 area paints into a 600×400 image whose device scale maps the
    // client's coordinates back onto 300×200.
    const int scale = gtk_widget_get_scale_factor(area_);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(surface, scale, scale);
    cairo_t* offscreen = cairo_create(surface);
    client_.onPaint(offscreen);
    cairo_destroy(offscreen);
    cairo_region_t* shape = gdk_cairo_region_create_from_surface(surface);
    gtk_widget_shape_combine_region(window_, shape);
    cairo_region_destroy(shape);
    cairo_surface_destroy(surface);
}

// Each PNG is decoded on its own, and an image that fails is skipped instead of ending the list.
// The list's own references are released after GTK has been given it.
void GtkHostWindow::setIcon(const std::vector<std::string>& pngImages) {
    GList* icons = nullptr;
    for (const std::string& png : pngImages) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        const bool complete =
            gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                    nullptr) &&
            gdk_pixbuf_loader_close(loader, nullptr);
        // A failed write has closed the loader already.
        if (GdkPixbuf* pixbuf = complete ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr) {
            // Referenced because unreferencing the loader would otherwise free the pixbuf.
            icons = g_list_append(icons, g_object_ref(pixbuf));
        }
        g_object_unref(loader);
    }
    gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
    g_list_free_full(icons, g_object_unref);
}

// The entry is made once and reused; each call restyles, moves, resizes and refills it. The
// changed handler is blocked while the text is set, so the preset text is not reported as an edit.
void GtkHostWindow::showNativeEdit(const NativeEditOptions& options) {
    edit_ = options;
    if (!entry_) {
        entry_ = gtk_entry_new();
        gtk_entry_set_has_frame(GTK_ENTRY(entry_), FALSE);
        entryStyle_ = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(entry_),
                                       GTK_STYLE_PROVIDER(entryStyle_),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(entryStyle_);
        gtk_fixed_put(GTK_FIXED(fixed_), entry_, 0, 0);
        g_signal_connect(entry_, "changed", G_CALLBACK(onEntryChanged), this);
        g_signal_connect(entry_, "activate", G_CALLBACK(onEntryActivate), this);
        g_signal_connect(entry_, "key-press-event", G_CALLBACK(onEntryKey), this);
    }
    // Font, colours and caret come from the options; border, shadow, minimum height and padding
    // are zeroed so the entry fills exactly the given rectangle.
    const std::string css = "entry { font-family: \"" + options.fontFace +
                            "\"; font-size: " + std::to_string(options.fontSize) +
                            "px; color: " + cssColor(options.textColor) +
                            "; background: " + cssColor(options.backgroundColor) +
                            "; caret-color: " + cssColor(options.textColor) +
                            "; border: none; box-shadow: none; min-height: 0; padding: 0; }";
    gtk_css_provider_load_from_data(entryStyle_, css.c_str(), -1, nullptr);
    gtk_fixed_move(GTK_FIXED(fixed_), entry_, options.x, options.y);
    gtk_widget_set_size_request(entry_, options.width, options.height);
    gtk_entry_set_visibility(GTK_ENTRY(entry_), !options.password);
    // In GTK a maxChars of 0 leaves the length unlimited.
    gtk_entry_set_max_length(GTK_ENTRY(entry_), options.maxChars);
    g_signal_handlers_block_by_func(entry_, reinterpret_cast<gpointer>(onEntryChanged), this);
    gtk_entry_set_text(GTK_ENTRY(entry_), options.text.c_str());
    g_signal_handlers_unblock_by_func(entry_, reinterpret_cast<gpointer>(onEntryChanged), this);
    gtk_widget_show(entry_);
    gtk_widget_grab_focus(entry_);
}

// Focus goes back to the drawing area only when the entry was visible, so repeated calls do
// nothing.
void GtkHostWindow::hideNativeEdit() {
    if (entry_ && gtk_widget_get_visible(entry_)) {
        gtk_widget_hide(entry_);
        gtk_widget_grab_focus(area_);
    }
}

// A fresh menu is built on each call. Its items carry their indexes and share onMenuItem, which
// reports through popupChosen_. The menu is the given width, with its top-left corner at (x, y) of
// the drawing area.
void GtkHostWindow::showPopupList(const PopupListOptions& options) {
    popupChosen_ = options.chosen;
    GtkWidget* menu = gtk_menu_new();
    for (size_t i = 0; i < options.items.size(); ++i) {
        GtkWidget* item = gtk_menu_item_new_with_label(options.items[i].c_str());
        g_object_set_data(G_OBJECT(item), "index", GINT_TO_POINTER(static_cast<int>(i)));
        g_signal_connect(item, "activate", G_CALLBACK(onMenuItem), this);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_set_size_request(menu, options.width, -1);
    gtk_menu_attach_to_widget(GTK_MENU(menu), area_, nullptr);
    // The shell deactivates before it activates the chosen item, so the list goes afterwards.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget* shell, gpointer) {
                         // A reference keeps the menu alive until the idle callback, which
                         // destroys it and then drops that reference.
                         g_idle_add(
                             [](gpointer widget) -> gboolean {
                                 gtk_widget_destroy(GTK_WIDGET(widget));
                                 g_object_unref(widget);
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(shell));
                     }),
                     nullptr);
    gtk_widget_show_all(menu);
    const GdkRectangle anchor{options.x, options.y, options.width, 1};
    gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(area_), &anchor,
                           GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

// Stack of the nested loops now running, innermost last.
std::vector<GMainLoop*>& modalLoops() {
    static std::vector<GMainLoop*> loops;
    return loops;
}

}  // namespace

std::unique_ptr<HostWindow> createHostWindow(WindowClient& client,
                                             const HostWindowOptions& options) {
    // nullptr when GTK cannot open a display.
    if (!gtk_init_check(nullptr, nullptr)) {
        return nullptr;
    }
    return std::make_unique<GtkHostWindow>(client, options);
}

// Blocks until quitModalLoop quits this loop. The loop is then removed by value, not popped.
void runModalLoop() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    modalLoops().push_back(loop);
    g_main_loop_run(loop);
    std::erase(modalLoops(), loop);
    g_main_loop_unref(loop);
}

// Quits only the innermost loop, and does nothing when no modal loop runs.
void quitModalLoop() {
    if (!modalLoops().empty()) {
        g_main_loop_quit(modalLoops().back());
    }
}

}  // namespace platform
