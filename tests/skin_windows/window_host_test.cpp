/*
 * Builds a real window from an in-memory skin on the X server the test runs under, then drives it
 * with xdotool. The tests cover clicks, caption dragging, keyboard focus, a native text entry, a
 * drop-down list, tooltips, a modal box and the close button. HostedWindow records each
 * notification as "type:name" and counts paints. Because xdotool events arrive asynchronously, the
 * tests poll that state by spinning the GLib main context in pumpUntil. The fixture waits for the
 * first paint and for the window to sit at (100, 100), so moveTo offsets are relative to the
 * window's top-left corner.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/support/process.h"
#include "toolkit/combo.h"
#include "toolkit/edit.h"
#include "toolkit/test_skin.h"
#include "toolkit/window_impl_base.h"

// A real window on the X server the test runs under (xvfb-run), driven by xdotool.
namespace uikit {
namespace {

// A 300x200 window whose top 40 pixels are the caption, with a 40-wide closebtn at the right of
// that row. The tests' pointer offsets are chosen inside these boxes: (70, 80) for ok, (60, 120)
// for path, (70, 176) for lang, (280, 20) for closebtn and (50, 20) for an empty part of the
// caption.
constexpr const char* kSkin = R"(<Window size="300,200" caption="0,0,0,40">
  <VerticalLayout bkcolor="#FF16324F">
    <HorizontalLayout height="40" bkcolor="#FF0F1C2E">
      <Control />
      <Button name="closebtn" width="40" bkcolor="#FF5B6B7D" />
    </HorizontalLayout>
    <HorizontalLayout height="40" padding="20,20,20,0">
      <Button name="ok" width="100" bkcolor="#FF268FD6" hotbkcolor="#FF3AA0E6" tooltip="Go" />
      <Button name="cancel" width="100" padding="20,0,0,0" bkcolor="#FF5B6B7D" />
    </HorizontalLayout>
    <Edit name="path" height="32" padding="20,20,20,0" bkcolor="#FF13263C"
      textcolor="#FFFFFFFF" />
    <HorizontalLayout height="28" padding="20,10,0,0">
      <Combo name="lang" width="100" bkcolor="#FF13263C" textcolor="#FFFFFFFF">
        <Label text="English" /><Label text="Deutsch" /><Label text="Русский" />
      </Combo>
    </HorizontalLayout>
    <Control />
  </VerticalLayout></Window>)";

// Records what the host delivers and then defers to WindowImplBase, so the base class's own
// handling still runs.
class HostedWindow : public WindowImplBase {
  public:
    std::wstring getWindowClassName() const override { return L"hostedtest"; }
    std::wstring getSkinFile() const override { return L"hosted.xml"; }
    void notify(TNotifyUI& msg) override {
        // A notification with no sender is recorded as "type:" with nothing after the colon, which
        // the caption-drag test checks for.
        events.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->getName() : L""));
        WindowImplBase::notify(msg);
    }
    void onPaint(cairo_t* cr) override {
        ++paints;
        WindowImplBase::onPaint(cr);
    }
    // Sets the flag that TearDown and the close tests poll for.
    void onFinalMessage() override { destroyed = true; }

    std::vector<std::wstring> events;
    int paints = 0;
    bool destroyed = false;
};

// Runs the loop until `done`; the bound only keeps a broken server from hanging the suite.
bool pumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        // With may_block FALSE, the call returns at once when nothing is pending, so done() is
        // checked again on every pass.
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Runs /usr/bin/xdotool with the given arguments and fails on a non-zero exit, printing xdotool's
// stderr.
void xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const tarvik::test::ProcessResult result = tarvik::test::runProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

// The mapped pop-up window (a drop-down list's), or null.
GtkWidget* shownPopup() {
    // The list is newly allocated but its widgets are not referenced, so only the list is freed.
    // If several popups are mapped, the last one found is returned.
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* popup = nullptr;
    for (GList* w = windows; w; w = w->next) {
        if (gtk_window_get_window_type(GTK_WINDOW(w->data)) == GTK_WINDOW_POPUP &&
            gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
            popup = GTK_WIDGET(w->data);
        }
    }
    g_list_free(windows);
    return popup;
}

// The screen position of the middle of the pop-up list's item `index`.
std::pair<int, int> popupItemCentre(GtkWidget* popup, int index) {
    // The popup's child is the menu, and index counts that menu's children in order.
    GtkWidget* menu = gtk_bin_get_child(GTK_BIN(popup));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    GtkWidget* item = GTK_WIDGET(g_list_nth_data(items, static_cast<guint>(index)));
    g_list_free(items);
    GtkAllocation allocation;
    gtk_widget_get_allocation(item, &allocation);
    int x = 0;
    int y = 0;
    // The allocation is relative to the item's GdkWindow. Adding that window's screen origin and
    // half the size gives the item's centre in root coordinates, which xdotool mousemove expects.
    gdk_window_get_origin(gtk_widget_get_window(item), &x, &y);
    return {x + allocation.x + allocation.width / 2, y + allocation.y + allocation.height / 2};
}

bool seen(const HostedWindow& w, const std::wstring& event) {
    return std::find(w.events.begin(), w.events.end(), event) != w.events.end();
}

class WindowHostTest : public ::testing::Test {
  protected:
    // The skin is registered before create so that "hosted.xml" resolves from memory. The window
    // is moved before it is shown.
    void SetUp() override {
        skin_.add(L"hosted.xml", kSkin);
        ASSERT_TRUE(window_.create(nullptr, L"hosted"));
        window_.host()->move(100, 100);
        window_.showWindow();
        // Waiting for a paint ensures the layout exists before any pointer event arrives.
        ASSERT_TRUE(pumpUntil([&] { return window_.paints > 0; }));
        // Where the window really is, which the pointer positions are relative to.
        ASSERT_TRUE(pumpUntil([&] {
            window_.host()->position(x_, y_);
            return x_ == 100 && y_ == 100;
        }));
    }
    // Closes only a window that is still alive, then pumps until onFinalMessage runs so the native
    // window is gone before the fixture members are destroyed.
    void TearDown() override {
        if (!window_.destroyed) {
            window_.close();
            pumpUntil([&] { return window_.destroyed; });
        }
    }

    // --sync makes xdotool wait until the pointer has actually reached the point.
    void moveTo(int dx, int dy) {
        xdotool({"mousemove", "--sync", std::to_string(x_ + dx), std::to_string(y_ + dy)});
    }

    // Declared before window_, so the skin outlives the window during destruction.
    test::MemorySkin skin_;
    HostedWindow window_;
    int x_ = 0;
    int y_ = 0;
};

TEST_F(WindowHostTest, AClickReachesTheButtonsNotification) {
    moveTo(70, 80);
    // The hot control follows pointer motion, so the test waits for it before clicking.
    ASSERT_TRUE(pumpUntil([&] { return window_.paintManager().getHot() != nullptr; }));
    EXPECT_EQ(window_.paintManager().getHot()->getName(), L"ok");
    xdotool({"click", "1"});
    EXPECT_TRUE(pumpUntil([&] { return seen(window_, L"click:ok"); }));
}

TEST_F(WindowHostTest, DraggingTheCaptionMovesTheWindow) {
    // Presses in the caption, moves by (100, 50) and releases. The window should end at (100 +
    // 100, 100 + 50) = (200, 150).
    moveTo(50, 20);
    xdotool({"mousedown", "1"});
    moveTo(150, 70);
    xdotool({"mouseup", "1"});
    int x = 0;
    int y = 0;
    EXPECT_TRUE(pumpUntil([&] {
        window_.host()->position(x, y);
        return x == 200 && y == 150;
    })) << x
        << "," << y;
    EXPECT_FALSE(seen(window_, L"click:"));
}

TEST_F(WindowHostTest, TabMovesTheFocusAndEnterActivates) {
    moveTo(150, 180);
    // The first Tab lands on closebtn and the second on ok, which is the order they appear in the
    // skin.
    xdotool({"key", "Tab"});
    ASSERT_TRUE(pumpUntil([&] { return window_.paintManager().getFocus() != nullptr; }));
    EXPECT_EQ(window_.paintManager().getFocus()->getName(), L"closebtn");
    xdotool({"key", "Tab"});
    ASSERT_TRUE(pumpUntil([&] { return seen(window_, L"setfocus:ok"); }));
    xdotool({"key", "Return"});
    EXPECT_TRUE(pumpUntil([&] { return seen(window_, L"click:ok"); }));
}

TEST_F(WindowHostTest, TheEditTypesIntoANativeEntryWhileFocused) {
    moveTo(60, 120);
    xdotool({"click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return seen(window_, L"setfocus:path"); }));
    // Types with a 20 ms delay between keys into the native entry; the control's text is expected
    // to mirror the entry.
    xdotool({"type", "--delay", "20", "C:\\Tarvik"});
    auto* edit = dynamic_cast<CEditUI*>(window_.paintManager().findControl(L"path"));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return edit->getText() == L"C:\\Tarvik"; }))
        << std::string(edit->getText().begin(), edit->getText().end());
    EXPECT_TRUE(seen(window_, L"textchanged:path"));
    xdotool({"key", "Return"});
    EXPECT_TRUE(pumpUntil([&] { return seen(window_, L"return:path"); }));
    xdotool({"key", "Tab"});
    EXPECT_TRUE(pumpUntil([&] { return seen(window_, L"killfocus:path"); }));
}

TEST_F(WindowHostTest, TheComboDropsDownItsList) {
    moveTo(70, 176);
    xdotool({"click", "1"});
    ASSERT_TRUE(pumpUntil([] { return shownPopup() != nullptr; }));
    // Item 1 is "Deutsch", so after the click the combo's selection should be 1.
    const auto [x, y] = popupItemCentre(shownPopup(), 1);
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    xdotool({"click", "1"});
    EXPECT_TRUE(pumpUntil([&] { return seen(window_, L"itemselect:lang"); }));
    auto* combo = dynamic_cast<CComboUI*>(window_.paintManager().findControl(L"lang"));
    EXPECT_EQ(combo->getCurSel(), 1);
}

TEST_F(WindowHostTest, ARestingMouseShowsTheControlsTooltip) {
    // The host's native handle holds an overlay, whose child is the drawing area that carries the
    // tooltip.
    GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window_.host()->nativeHandle()));
    GtkWidget* area = gtk_bin_get_child(GTK_BIN(overlay));
    moveTo(70, 80);
    EXPECT_TRUE(pumpUntil([&] {
        gchar* text = gtk_widget_get_tooltip_text(area);
        const bool shown = text && std::string(text) == "Go";
        g_free(text);
        return shown;
    }));
    // Moving away from ok should switch the area's tooltip off entirely.
    moveTo(150, 150);
    EXPECT_TRUE(pumpUntil([&] { return gtk_widget_get_has_tooltip(area) == FALSE; }));
}

TEST_F(WindowHostTest, AModalBoxDisablesItsOwnerUntilItCloses) {
    HostedWindow box;
    ASSERT_TRUE(box.create(&window_, L"box"));
    auto* owner = static_cast<GtkWidget*>(window_.host()->nativeHandle());
    struct Check {
        HostedWindow* box;
        GtkWidget* owner;
        bool ownerDisabled = false;
    } check{&box, owner};
    // The idle callback runs inside showModal's own loop. It records whether the owner is
    // insensitive while the box is up, then closes the box with code 7, which showModal must
    // return.
    g_idle_add(
        +[](gpointer data) -> gboolean {
            auto* c = static_cast<Check*>(data);
            c->ownerDisabled = !gtk_widget_get_sensitive(c->owner);
            c->box->close(7);
            // Removing the source makes the callback run only once.
            return G_SOURCE_REMOVE;
        },
        &check);
    EXPECT_EQ(box.showModal(&window_), 7);
    EXPECT_TRUE(check.ownerDisabled);
    EXPECT_TRUE(gtk_widget_get_sensitive(owner));
    EXPECT_TRUE(box.destroyed);
}

TEST_F(WindowHostTest, TheCloseButtonClosesTheWindow) {
    // (280, 20) lies inside closebtn, which spans x 260..300 and y 0..40.
    moveTo(280, 20);
    xdotool({"click", "1"});
    EXPECT_TRUE(pumpUntil([&] { return window_.destroyed; }));
}

}  // namespace
}  // namespace uikit
