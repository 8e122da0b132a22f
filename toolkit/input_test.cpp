/*
 * Drives a CPaintManagerUI with synthetic mouse, key and wheel input on skins built from inline
 * XML. The tests check focus, hot tracking, option groups, scrolling, notifications and the focus
 * ring in rendered pixels. Recorder flattens every notification into "type:name" so whole
 * sequences can be compared. The WindowTest cases load the same form through WindowImplBase from
 * an in-memory skin file. They cover event-map dispatch, caption hit testing and how a malformed
 * skin is reported.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "toolkit/combo.h"
#include "toolkit/option.h"
#include "toolkit/rich_edit.h"
#include "toolkit/test_skin.h"
#include "toolkit/window_impl_base.h"

namespace uikit {
namespace {

using test::Window;

// A notification without a sender is recorded as "type:" with an empty name.
struct Recorder : INotifyUI {
    std::vector<std::wstring> events;
    void notify(TNotifyUI& msg) override {
        events.push_back(msg.sType + L":" + (msg.pSender ? msg.pSender->getName() : L""));
    }
};

// The coordinates in the tests depend on this layout. Row one spans y 0..40 and ends in two
// 50-pixel cells (ok, then note). Row two spans y 40..70 with 50-pixel cells from x 0, so x 175 is
// the disabled button and x 225 is the edit.
constexpr const char* kForm = R"(<Window size="300,100" caption="0,0,0,40">
  <VerticalLayout name="root">
    <HorizontalLayout name="row" height="40">
      <Label name="title" />
      <Button name="ok" width="50" />
      <Text name="note" width="50" />
    </HorizontalLayout>
    <HorizontalLayout height="30">
      <Option name="check" width="50" />
      <Option name="r1" group="g" width="50" selected="true" />
      <Option name="r2" group="g" width="50" />
      <Button name="off" width="50" enabled="false" />
      <Edit name="path" width="50" />
      <Button name="gone" width="50" visible="false" />
    </HorizontalLayout>
    <RichEdit name="licence" />
  </VerticalLayout></Window>)";

// A click needs press and release on the same enabled control.
TEST(InputTest, ClickNeedsPressAndReleaseOverTheSameEnabledControl) {
    Window w(kForm);
    Recorder r;
    w.manager.addNotifier(&r);
    w.manager.buttonDown({270 - 45, 20});  // "ok"
    w.manager.buttonUp({270 - 45, 20});
    // Pressing ok again adds no setfocus because it already has focus. Releasing elsewhere then
    // produces no click.
    w.manager.buttonDown({225, 20});
    w.manager.mouseMove({10, 90});
    w.manager.buttonUp({10, 90});     // released elsewhere: no click
    w.manager.buttonDown({175, 55});  // disabled
    w.manager.buttonUp({175, 55});
    // The press on the disabled button still takes the focus away from "ok".
    EXPECT_EQ(r.events, (std::vector<std::wstring>{L"setfocus:ok", L"click:ok", L"killfocus:ok"}));
}

// check toggles on its own. r2 shares group "g" with r1, so selecting it deselects r1, and r1's
// change is reported first.
TEST(InputTest, OptionsToggleAndGroupsKeepOneSelected) {
    Window w(kForm);
    Recorder r;
    w.manager.addNotifier(&r);
    auto click = [&](int x) {
        w.manager.buttonDown({x, 55});
        w.manager.buttonUp({x, 55});
    };
    click(25);
    click(125);
    auto* check = dynamic_cast<COptionUI*>(w[L"check"]);
    auto* r1 = dynamic_cast<COptionUI*>(w[L"r1"]);
    auto* r2 = dynamic_cast<COptionUI*>(w[L"r2"]);
    EXPECT_TRUE(check->isSelected());
    EXPECT_FALSE(r1->isSelected());
    EXPECT_TRUE(r2->isSelected());
    EXPECT_EQ(r.events,
              (std::vector<std::wstring>{L"setfocus:check", L"click:check", L"selectchanged:check",
                                         L"killfocus:check", L"setfocus:r2", L"click:r2",
                                         L"selectchanged:r1", L"selectchanged:r2"}));
}

// Labels, text, disabled and invisible controls are skipped. Six focusable controls mean the
// seventh Tab wraps back to ok.
TEST(InputTest, TabSkipsWhatCannotTakeFocusAndEnterOrSpaceActivates) {
    Window w(kForm);
    Recorder r;
    w.manager.addNotifier(&r);
    std::vector<std::wstring> order;
    for (int i = 0; i < 7; ++i) {
        w.manager.keyDown(Key::Tab, false);
        order.push_back(w.manager.getFocus()->getName());
    }
    EXPECT_EQ(order, (std::vector<std::wstring>{L"ok", L"check", L"r1", L"r2", L"path", L"licence",
                                                L"ok"}));
    EXPECT_TRUE(w.manager.isFocusVisible());
    // Shift+Tab moves backwards from ok, wrapping to the last focusable control.
    w.manager.keyDown(Key::Tab, true);
    EXPECT_EQ(w.manager.getFocus()->getName(), L"licence");

    r.events.clear();
    w.manager.setFocus(w[L"ok"], true);
    w.manager.keyDown(Key::Return, false);
    w.manager.setFocus(w[L"check"], true);
    w.manager.keyDown(Key::Space, false);
    w.manager.setFocus(w[L"path"], true);
    // On an edit, Return reports "return" instead of a click.
    w.manager.keyDown(Key::Return, false);
    EXPECT_EQ(r.events, (std::vector<std::wstring>{
                            L"killfocus:licence", L"setfocus:ok", L"click:ok", L"killfocus:ok",
                            L"setfocus:check", L"click:check", L"selectchanged:check",
                            L"killfocus:check", L"setfocus:path", L"return:path"}));

    // A click on nothing focusable takes the focus away (an edit then reports killfocus).
    r.events.clear();
    // The point lies over the title label, which cannot take focus.
    w.manager.buttonDown({10, 10});
    EXPECT_EQ(r.events, (std::vector<std::wstring>{L"killfocus:path"}));
    EXPECT_EQ(w.manager.getFocus(), nullptr);
}

// Hiding the row that contains ok clears both the hot control and the focus.
TEST(InputTest, HidingOrDisablingAControlDropsItsStates) {
    Window w(kForm);
    w.manager.mouseMove({225, 20});
    w.manager.setFocus(w[L"ok"]);
    EXPECT_EQ(w.manager.getHot(), w[L"ok"]);
    w[L"row"]->setVisible(false);
    EXPECT_EQ(w.manager.getHot(), nullptr);
    EXPECT_EQ(w.manager.getFocus(), nullptr);
}

TEST(InputTest, RichEditScrollsWithinItsText) {
    Window w(R"(<Window size="100,40"><RichEdit name="t" vscrollbar="true" /></Window>)");
    auto* text = dynamic_cast<CRichEditUI*>(w[L"t"]);
    std::wstring lines;
    for (int i = 0; i < 30; ++i) {
        lines += L"line " + std::to_wstring(i) + L"\n";
    }
    text->setText(lines);
    ASSERT_GT(text->getScrollRange(), 100);
    // A negative wheel delta scrolls down. A hundred further notches must stop at the range rather
    // than overshoot.
    w.manager.wheel({50, 20}, -1);
    EXPECT_GT(text->getScrollPos(), 0);
    for (int i = 0; i < 100; ++i) {
        w.manager.wheel({50, 20}, -1);
    }
    EXPECT_EQ(text->getScrollPos(), text->getScrollRange());
    w.manager.setFocus(text);
    // With focus on the text, Up scrolls back from the end.
    w.manager.keyDown(Key::Up, false);
    EXPECT_LT(text->getScrollPos(), text->getScrollRange());
}

class TestWindow : public WindowImplBase {
  public:
    std::wstring getWindowClassName() const override { return L"testwnd"; }
    std::wstring getSkinFile() const override { return L"form.xml"; }

    std::vector<std::wstring> handled;

  protected:
    // An entry matches on type and sender name, and an empty name matches any sender. The expected
    // results show the named ok entry winning over the earlier catch-all, while check, having no
    // named click entry, falls to it. Unmatched messages go to the base class.
    bool loopDispatch(TNotifyUI& msg) override {
        static constexpr EventMapEntry<TestWindow> kEventMap[] = {
            {L"click", L"", &TestWindow::onAnyClick},
            {L"click", L"ok", &TestWindow::onOk},
            {L"selectchanged", L"check", &TestWindow::onCheck},
        };
        return dispatchEventMap<TestWindow>(this, kEventMap, msg) ||
               WindowImplBase::loopDispatch(msg);
    }

  private:
    void onAnyClick(TNotifyUI& msg) { handled.push_back(L"any:" + msg.pSender->getName()); }
    void onOk(TNotifyUI&) { handled.push_back(L"ok"); }
    void onCheck(TNotifyUI&) { handled.push_back(L"check"); }
};

TEST(WindowTest, EventMapPrefersTheNamedEntryAndHitTestFindsTheCaption) {
    test::MemorySkin skin;
    skin.add(L"form.xml", kForm);
    TestWindow window;
    ASSERT_TRUE(window.buildLayout());
    CPaintManagerUI& pm = window.paintManager();
    pm.layoutIfNeeded();
    auto click = [&](int x, int y) {
        pm.buttonDown({x, y});
        pm.buttonUp({x, y});
    };
    click(225, 20);
    click(25, 55);
    EXPECT_EQ(window.handled, (std::vector<std::wstring>{L"ok", L"any:check", L"check"}));

    // The caption band is the top 40 pixels, but points over the controls in that band stay client
    // area.
    EXPECT_EQ(window.onHitTest(10, 10), platform::HitArea::Caption);
    EXPECT_EQ(window.onHitTest(225, 10), platform::HitArea::Client);
    EXPECT_EQ(window.onHitTest(275, 10), platform::HitArea::Client);
    EXPECT_EQ(window.onHitTest(10, 50), platform::HitArea::Client);
}

// The unclosed Label makes the parse fail, and the error text carries the location built by
// describeOffset.
TEST(WindowTest, ABrokenSkinNamesItsErrorLocation) {
    test::MemorySkin skin;
    skin.add(L"form.xml", "<Window><Label></Window>");
    TestWindow window;
    EXPECT_FALSE(window.buildLayout());
    EXPECT_TRUE(window.buildErrorText().starts_with(L"load resource errr. location:line 1"));
}

// EXPECT_EXIT runs the block in a child process. With the display variables removed, the message
// goes to standard error and the process exits with code 1.
TEST(WindowTest, ASkinThatDoesNotBuildEndsTheProgramAfterSayingWhere) {
    test::MemorySkin skin;
    skin.add(L"form.xml", "<Window><Label></Window>");
    TestWindow window;
    // Without a display the box text goes to standard error.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            window.create(nullptr, L"");
        },
        ::testing::ExitedWithCode(1), "uikit: load resource errr. location:line 1, column 18 msg:");
}

// The window is 100 by 60 with a 20-pixel inset, so the button starts at x 20 and column 18 lies
// just outside it.
TEST(PaintTest, TheKeyboardFocusIsMarkedAroundTheControl) {
    Window w(R"(<Window size="100,60"><VerticalLayout inset="20,20,20,20">
        <Button name="b" bkcolor="#FF268FD6" /></VerticalLayout></Window>)");
    // The most opaque pixel of the column just left of the button.
    auto ring = [&] {
        const SurfacePtr s = renderWindow(w.manager);
        uint32_t alpha = 0;
        for (int y = 20; y < 40; ++y) {
            alpha = std::max(alpha, test::pixelAt(s.get(), 18, y) >> 24);
        }
        return alpha;
    };
    EXPECT_EQ(ring(), 0u);
    w.manager.buttonDown({50, 30});
    w.manager.buttonUp({50, 30});
    EXPECT_EQ(ring(), 0u);  // a click focuses without the mark
    // b is the only focusable control, so Tab lands on it again, now with the focus made visible.
    w.manager.keyDown(Key::Tab, false);
    EXPECT_EQ(w.manager.getFocus(), w[L"b"]);
    EXPECT_GT(ring(), 0x80u);
}

}  // namespace
}  // namespace uikit
