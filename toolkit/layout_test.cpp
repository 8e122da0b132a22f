/*
 * Builds small windows from XML and checks where layouts place their children, how floating
 * controls and tab pages behave, and how the builder applies defaults, includes and bad input.
 * Each test reads positions back by control name, after the layout that building a window or
 * calling layoutIfNeeded triggers.
 */
#include <gtest/gtest.h>

#include "toolkit/container.h"
#include "toolkit/label.h"
#include "toolkit/option.h"
#include "toolkit/test_skin.h"

namespace uikit {
namespace {

using test::Window;

// In the 200-high column, the fixed heights are a 40, b 55 plus 5 and 5 of vertical padding, and h
// 20. That leaves 200 - 40 - 65 - 20 = 75 for rest, which spans 105 to 180.
TEST(LayoutTest, VerticalAndHorizontalShareTheRestAmongFlexibleChildren) {
    Window w(R"(<Window size="300,200">
      <VerticalLayout name="v">
        <Control name="a" height="40" />
        <Control name="gone" height="30" visible="false" />
        <Control name="b" height="55" padding="10,5,20,5" />
        <Control name="rest" />
        <HorizontalLayout name="h" height="20">
          <Control name="h1" width="50" />
          <Control name="h2" />
          <Control name="h3" />
          <Control name="h4" width="20" maxwidth="10" />
        </HorizontalLayout>
      </VerticalLayout></Window>)");
    // Hidden children count for nothing, so b starts at 40 + 5 = 45 and ends at 45 + 55 = 100. Its
    // 10 left and 20 right padding give 10 to 280.
    EXPECT_EQ(w.rect(L"a"), (UiRect{0, 0, 300, 40}));
    // Padding shifts and shrinks the child; the hidden one takes no space.
    EXPECT_EQ(w.rect(L"b"), (UiRect{10, 45, 280, 100}));
    EXPECT_EQ(w.rect(L"rest"), (UiRect{0, 105, 300, 180}));
    EXPECT_EQ(w.rect(L"h"), (UiRect{0, 180, 300, 200}));
    EXPECT_EQ(w.rect(L"h1"), (UiRect{0, 180, 50, 200}));
    // 300 - 50 - 10 = 240 shared by two; the maximum caps the fixed one.
    EXPECT_EQ(w.rect(L"h2"), (UiRect{50, 180, 170, 200}));
    EXPECT_EQ(w.rect(L"h3"), (UiRect{170, 180, 290, 200}));
    EXPECT_EQ(w.rect(L"h4"), (UiRect{290, 180, 300, 200}));

    // Showing the hidden child gives it room again.
    w[L"gone"]->setVisible(true);
    w.manager.layoutIfNeeded();
    EXPECT_EQ(w.rect(L"b"), (UiRect{10, 75, 280, 130}));
    EXPECT_EQ(w.rect(L"rest").height(), 45);
}

TEST(LayoutTest, FlexibleChildrenNeverGetNegativeSizesAndTheLastTakesTheRounding) {
    Window w(R"(<Window size="100,10"><VerticalLayout>
        <Control name="big" height="30" />
        <Control name="squeezed" />
      </VerticalLayout></Window>)");
    // 10 - 30 = -20 left over is clamped to zero rather than given as a negative height.
    EXPECT_EQ(w.rect(L"squeezed").height(), 0);

    Window odd(R"(<Window size="100,100"><VerticalLayout>
        <Control name="x" /><Control name="y" /><Control name="z" />
      </VerticalLayout></Window>)");
    // 100 / 3 rounds down to 33 for the first two. z gets the remaining 100 - 66 = 34.
    EXPECT_EQ(odd.rect(L"x").height(), 33);
    EXPECT_EQ(odd.rect(L"y").height(), 33);
    EXPECT_EQ(odd.rect(L"z"), (UiRect{0, 66, 100, 100}));
}

TEST(LayoutTest, ChildAlignPlacesFixedWidthsAcrossAVerticalLayout) {
    Window w(R"(<Window size="200,100"><HorizontalLayout>
        <VerticalLayout childalign="center" width="100">
          <Control name="c" width="40" height="10" />
        </VerticalLayout>
        <VerticalLayout childalign="right">
          <Control name="r" width="40" height="10" padding="0,0,5,0" />
        </VerticalLayout>
      </HorizontalLayout></Window>)");
    // The first column is 100 wide, so centring 40 gives (100 - 40) / 2 = 30 to 70.
    EXPECT_EQ(w.rect(L"c"), (UiRect{30, 0, 70, 10}));
    // The second column takes the remaining 100 to 200. Right alignment less the 5 right padding
    // puts r at 195 - 40 = 155 to 195.
    EXPECT_EQ(w.rect(L"r"), (UiRect{155, 0, 195, 10}));
}

TEST(LayoutTest, FloatingControlsArePlacedByPosAndLaterAttributesWin) {
    Window w(R"(<Window size="720,460"><VerticalLayout>
        <Control height="100" />
        <VerticalLayout name="page">
          <Button name="install" float="true" pos="280,242,0,0" width="160" height="40" />
          <Control name="away" float="true" pos="-2170,112,0,0" width="10" height="10" />
          <Control name="sized" float="true" pos="5,6,25,36" />
          <Control name="widthLast" float="true" pos="0,0,10,10" width="70" />
          <Control name="posLast" float="true" width="70" pos="0,0,10,10" />
          <Control name="flow" height="20" />
        </VerticalLayout>
      </VerticalLayout></Window>)");
    // pos is relative to the page, which starts below the 100-high control: y = 100 + 242 = 342,
    // plus width 160 and height 40.
    EXPECT_EQ(w.rect(L"install"), (UiRect{280, 342, 440, 382}));
    EXPECT_EQ(w.rect(L"sized"), (UiRect{5, 106, 25, 136}));
    // width and pos both set the width, so whichever attribute comes later in the element wins: 70
    // here, 10 for posLast.
    EXPECT_EQ(w.rect(L"widthLast").width(), 70);
    EXPECT_EQ(w.rect(L"posLast").width(), 10);
    // Floating children leave the flow alone.
    EXPECT_EQ(w.rect(L"flow"), (UiRect{0, 100, 720, 120}));
    // Outside the window: never found under the mouse.
    EXPECT_EQ(w.rect(L"away").left, -2170);
    // The row y = 215 lies inside away's vertical span (212 to 222), so only its far-off x keeps
    // it out of the hit test.
    for (int x = 0; x < 720; x += 40) {
        EXPECT_NE(w.manager.findControlAt({x, 215}), w[L"away"]);
    }
}

TEST(LayoutTest, TabLayoutShowsOnePageOverItsWholeArea) {
    struct Recorder : INotifyUI {
        std::vector<std::pair<intptr_t, intptr_t>> selects;
        void notify(TNotifyUI& msg) override {
            if (msg.sType == L"tabselect") {
                selects.emplace_back(msg.wParam, msg.lParam);
            }
        }
    } recorder;
    // inset shrinks the page area by 5 on every side. The shown page gets that whole 90 by 90
    // area.
    Window w(R"(<Window size="100,100"><TabLayout name="tabs" selectedid="1" inset="5,5,5,5">
        <Control name="p0" /><Control name="p1" /><Control name="p2" />
      </TabLayout></Window>)");
    w.manager.addNotifier(&recorder);
    auto* tabs = dynamic_cast<CTabLayoutUI*>(w[L"tabs"]);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->getCurSel(), 1);
    EXPECT_FALSE(w[L"p0"]->isVisible());
    EXPECT_TRUE(w[L"p1"]->isVisible());
    EXPECT_EQ(w.rect(L"p1"), (UiRect{5, 5, 95, 95}));

    // The first call moves from page 1 to page 2 and notifies with (new, old) = (2, 1). Repeating
    // it still succeeds but sends nothing.
    EXPECT_TRUE(tabs->selectItem(2));
    EXPECT_TRUE(tabs->selectItem(2));
    // false suppresses the notification, and index 3 is out of range, so page 0 stays selected.
    // Only the (2, 1) record results.
    EXPECT_TRUE(tabs->selectItem(0, false));
    EXPECT_FALSE(tabs->selectItem(3));
    EXPECT_TRUE(w[L"p0"]->isVisible());
    EXPECT_FALSE(w[L"p2"]->isVisible());
    EXPECT_EQ(recorder.selects, (std::vector<std::pair<intptr_t, intptr_t>>{{2, 1}}));
}

// The included file supplies defaults and font 4. A default's class name matches
// case-insensitively, and a control's own attributes override its defaults.
TEST(BuilderTest, DefaultsIncludesAndDroppedElements) {
    test::MemorySkin skin;
    skin.add(L"scrollbar.xml", R"(<Global>
        <Default name="VScrollBar" value="width=&quot;9&quot;" />
        <Default name="Label" value="textcolor=&quot;#FF112233&quot; height=&quot;17&quot;" />
        <Font id="4" name="Noto Sans" size="20" bold="true" />
      </Global>)");
    Window w(R"(<Window size="100,100" caption="0,0,0,40" mininfo="50,60">
        <Include source="scrollbar.xml" />
        <VerticalLayout name="root">
          <Label name="styled" />
          <Label name="own" height="5" textcolor="#FF445566" />
          <Bogus name="bogus"><Label name="insideBogus" /></Bogus>
          <Label name="parent"><Label name="childOfLabel" /></Label>
          <label name="lowercase" />
        </VerticalLayout></Window>)");
    EXPECT_EQ(w.manager.getCaptionRect(), (UiRect{0, 0, 0, 40}));
    EXPECT_EQ(w.manager.getMinInfo(), (UiSize{50, 60}));
    EXPECT_EQ(w.manager.getDefaultAttributeList(L"vscrollbar"), L"width=\"9\"");
    EXPECT_EQ(w.manager.getFont(4).size, 20);
    EXPECT_TRUE(w.manager.getFont(4).bold);
    auto* styled = dynamic_cast<CLabelUI*>(w[L"styled"]);
    auto* own = dynamic_cast<CLabelUI*>(w[L"own"]);
    ASSERT_TRUE(styled && own);
    EXPECT_EQ(styled->getTextColor(), 0xFF112233u);
    EXPECT_EQ(styled->getFixedHeight(), 17);
    EXPECT_EQ(own->getTextColor(), 0xFF445566u);
    EXPECT_EQ(own->getFixedHeight(), 5);
    // An unknown element is dropped together with everything inside it, and a Label's children are
    // dropped as well. The lowercase "label" element is still built.
    EXPECT_EQ(w[L"bogus"], nullptr);
    EXPECT_EQ(w[L"insideBogus"], nullptr);
    EXPECT_EQ(w[L"childOfLabel"], nullptr);
    EXPECT_NE(w[L"parent"], nullptr);
    EXPECT_NE(w[L"lowercase"], nullptr);
}

// An unclosed Label makes the build fail, with the error position reported as line and column. A
// missing file fails with a non-empty message.
TEST(BuilderTest, BrokenFilesReportWhereAndWhy) {
    CPaintManagerUI manager;
    CDialogBuilder builder;
    EXPECT_EQ(builder.createFromXml("<Window>\n  <Label text='x'>\n</Window>", manager), nullptr);
    EXPECT_EQ(builder.getErrorLocation(), L"line 3, column 3");
    EXPECT_FALSE(builder.getErrorMessage().empty());

    EXPECT_EQ(builder.create(L"no such file.xml", manager), nullptr);
    EXPECT_FALSE(builder.getErrorMessage().empty());
}

}  // namespace
}  // namespace uikit
