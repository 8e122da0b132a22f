/*
 * Checks rendering end to end: image strings parse into ImageSpec fields, skin images from an
 * in-memory skin draw as nine-patches, tiles, cut-outs, masks and fades, and controls paint
 * colour, image, state image and border in a fixed order. Each test builds a Window from layout
 * markup, renders its manager with renderWindow and reads single pixels back, where 0 means
 * nothing was drawn there. The text tests compare colours and ink counts rather than exact glyph
 * pixels. The last test renders one manager at two scales.
 */
#include <gtest/gtest.h>

#include "toolkit/button.h"
#include "toolkit/image_string.h"
#include "toolkit/label.h"
#include "toolkit/progress.h"
#include "toolkit/test_skin.h"

namespace uikit {
namespace {

using test::pixelAt;
using test::Window;

// Opaque colours as pixelAt returns them, with alpha in the top byte, which is how the fade check
// reads it (>> 24); ninePatchPng and the expected pixels are built from these.
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kBlue = 0xFF0000FF;

TEST(ImageStringTest, KeysAndSeparators) {
    struct Case {
        std::wstring_view text;
        std::wstring file;
        UiRect corner;
        UiRect dest;
        uint8_t fade;
    };
    // Each row gives an image string, then the file, corner, dest and fade it must produce, with
    // unset rects empty and fade at 255. A bare string with no key='value' pairs is the whole file
    // name, scale9 fills the same corner field, and a fade of 999 leaves 255. An unclosed quote
    // keeps the keys before it but loses corner, and an empty string gives an empty file.
    const Case cases[] = {
        {L"tarvikx\\bg.png", L"tarvikx\\bg.png", {}, {}, 255},
        {L"file='a.png' corner='6,6,6,6'", L"a.png", {6, 6, 6, 6}, {}, 255},
        {L"file='a.png'  corner='1,2,3,4'", L"a.png", {1, 2, 3, 4}, {}, 255},
        // Glued to the closing quote: the parse stops there.
        {L"file='a.png'corner='6,6,6,6' dest='1,1,2,2'", L"a.png", {}, {}, 255},
        {L"file='a.png' scale9='2,2,2,2' dest='1,2,3,4' fade='999'",
         L"a.png",
         {2, 2, 2, 2},
         {1, 2, 3, 4},
         255},
        {L"fade='128' file='b.png' corner='1,1,1,1", L"b.png", {}, {}, 128},
        {L"", L"", {}, {}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        const ImageSpec spec = parseImageString(c.text);
        EXPECT_EQ(spec.file, c.file);
        EXPECT_EQ(spec.corner, c.corner);
        EXPECT_EQ(spec.dest, c.dest);
        EXPECT_EQ(spec.fade, c.fade);
    }
    // All the other keys at once, each landing in its own field; color and mask take eight hex
    // digits with or without a leading '#'.
    const ImageSpec all = parseImageString(
        L"res='7' restype='PNG' color='#80112233' source='0,0,4,4' mask='ff00ff00' hole='true' "
        L"xtiled='true' ytiled='true' hsl='true'");
    EXPECT_EQ(all.res, L"7");
    EXPECT_EQ(all.restype, L"PNG");
    EXPECT_EQ(all.color, 0x80112233u);
    EXPECT_EQ(all.source, (UiRect{0, 0, 4, 4}));
    EXPECT_EQ(all.mask, 0xFF00FF00u);
    EXPECT_TRUE(all.hole && all.xtiled && all.ytiled && all.hsl);
}

// A 6x6 nine-patch: red 2-pixel corners, green edges, blue centre.
std::string ninePatchPng() {
    // Row-major, 36 pixels: a pixel is a corner when both its column and its row lie in the outer
    // two, and an edge when only one does. Example: (0,3) is green, (3,3) is blue.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool edgeX = x < 2 || x >= 4;
            const bool edgeY = y < 2 || y >= 4;
            pixels.push_back(edgeX && edgeY ? kRed : (edgeX || edgeY ? kGreen : kBlue));
        }
    }
    return test::makePng(6, 6, pixels);
}

TEST(ImagePaintTest, NinePatchKeepsCornersAndHoleLeavesTheCentre) {
    test::MemorySkin skin;
    skin.add(L"np.png", ninePatchPng());
    // Three 20x20 controls from the same image: corners kept at 2 pixels, the same with hole, and
    // the image stretched whole.
    Window w(R"(<Window size="60,20"><HorizontalLayout>
        <Control width="20" bkimage="file='np.png' corner='2,2,2,2'" />
        <Control width="20" bkimage="file='np.png' corner='2,2,2,2' hole='true'" />
        <Control width="20" bkimage="np.png" />
      </HorizontalLayout></Window>)");
    SurfacePtr s = renderWindow(w.manager);
    // (0,0), (1,18) and (19,19) fall in the 2-pixel corners whatever the control size. (10,0) and
    // (0,10) lie on the stretched edges, and (10,10) lies in the stretched centre.
    EXPECT_EQ(pixelAt(s.get(), 0, 0), kRed);
    EXPECT_EQ(pixelAt(s.get(), 1, 18), kRed);
    EXPECT_EQ(pixelAt(s.get(), 19, 19), kRed);
    EXPECT_EQ(pixelAt(s.get(), 10, 0), kGreen);
    EXPECT_EQ(pixelAt(s.get(), 0, 10), kGreen);
    EXPECT_EQ(pixelAt(s.get(), 10, 10), kBlue);
    // hole leaves the centre of the second control (x 20 to 39) unpainted, while its corners are
    // still drawn.
    EXPECT_EQ(pixelAt(s.get(), 30, 10), 0u);
    EXPECT_EQ(pixelAt(s.get(), 20, 0), kRed);
    // Stretched whole: the corner colour spreads over a third of the control.
    EXPECT_EQ(pixelAt(s.get(), 41, 1), kRed);
    // Stretched from 6 to 20, control x 10 maps to source column 3, so x 50 lands in the blue
    // centre.
    EXPECT_EQ(pixelAt(s.get(), 50, 10), kBlue);
}

TEST(ImagePaintTest, TilingDestSourceMaskAndFade) {
    test::MemorySkin skin;
    skin.add(L"rb.png", test::makePng(2, 1, {kRed, kBlue}));
    skin.add(L"np.png", ninePatchPng());
    // Five 8x10 controls side by side, so control n starts at x = 8n; the checks below add that
    // offset.
    Window w(R"(<Window size="40,10"><HorizontalLayout>
        <Control name="tiled" width="8" bkimage="file='rb.png' xtiled='true'" />
        <Control name="dest" width="8" bkimage="file='rb.png' dest='2,2,4,4'" />
        <Control name="source" width="8" bkimage="file='np.png' source='2,2,4,4'" />
        <Control name="mask" width="8" bkimage="file='rb.png' mask='#FFFF0000'" />
        <Control name="fade" width="8" bkimage="file='np.png' source='2,2,4,4' fade='128'" />
      </HorizontalLayout></Window>)");
    SurfacePtr s = renderWindow(w.manager);
    // xtiled repeats the 2x1 image at its own width, so the columns alternate red and blue; row 5
    // is filled even though only xtiled is set.
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(pixelAt(s.get(), x, 5), x % 2 == 0 ? kRed : kBlue) << x;
    }
    // dest is in control coordinates with exclusive right and bottom edges: (2,2) is drawn, but
    // (1,1) and (4,4) are not.
    EXPECT_EQ(pixelAt(s.get(), 8 + 1, 1), 0u);
    EXPECT_NE(pixelAt(s.get(), 8 + 2, 2), 0u);
    EXPECT_EQ(pixelAt(s.get(), 8 + 4, 4), 0u);
    // source='2,2,4,4' cuts out the blue centre of the nine-patch, which then fills the whole
    // control.
    EXPECT_EQ(pixelAt(s.get(), 16 + 0, 0), kBlue);
    EXPECT_EQ(pixelAt(s.get(), 16 + 7, 9), kBlue);
    // The red mask colour makes the red half transparent and leaves the blue half.
    EXPECT_EQ(pixelAt(s.get(), 24 + 0, 5), 0u);
    EXPECT_EQ(pixelAt(s.get(), 24 + 7, 5), kBlue);
    // fade 128 on the blue centre: only alpha is checked, with a tolerance of 2 for rounding.
    EXPECT_NEAR(static_cast<int>(pixelAt(s.get(), 36, 5) >> 24), 128, 2);
}

TEST(ImagePaintTest, MissingAndGarbageImagesAreNotDrawn) {
    test::MemorySkin skin;
    // These bytes fail to decode; the control must stay empty rather than draw anything.
    skin.add(L"garbage.png", "\x89PNG\r\n\x1a\nnot really");
    Window w(R"(<Window size="20,10"><HorizontalLayout>
        <Control width="10" bkimage="missing.png" />
        <Control width="10" bkimage="garbage.png" />
      </HorizontalLayout></Window>)");
    SurfacePtr s = renderWindow(w.manager);
    // Neither the missing file nor the undecodable one draws anything, and rendering still
    // completes.
    EXPECT_EQ(pixelAt(s.get(), 5, 5), 0u);
    EXPECT_EQ(pixelAt(s.get(), 15, 5), 0u);
}

TEST(PaintOrderTest, ColourHidesImageStateImageAndBorderGoOnTop) {
    test::MemorySkin skin;
    skin.add(L"red.png", test::makePng(1, 1, {kRed}));
    skin.add(L"half.png", test::makePng(2, 1, {kBlue, 0}));
    // Four 10-wide controls, each testing one ordering rule.
    Window w(R"(<Window size="40,10"><HorizontalLayout>
        <Control width="10" bkcolor="#FF00FF00" bkimage="red.png" />
        <Control width="10" bkcolor="#00FFFFFF" bkimage="red.png" />
        <Button width="10" bkimage="red.png" normalimage="half.png" />
        <Control width="10" bkcolor="#FF00FF00" bordercolor="#FF0000FF" bordersize="2" />
      </HorizontalLayout></Window>)");
    SurfacePtr s = renderWindow(w.manager);
    // Any bkcolor suppresses bkimage: the opaque green shows, and with a fully transparent bkcolor
    // at x 15 nothing is drawn even though red.png exists.
    EXPECT_EQ(pixelAt(s.get(), 5, 5), kGreen);
    EXPECT_EQ(pixelAt(s.get(), 15, 5), 0u);
    // normalimage is drawn over bkimage: its blue left half covers the red, and its transparent
    // right half lets the red bkimage show at x 28.
    EXPECT_EQ(pixelAt(s.get(), 21, 5), kBlue);
    EXPECT_EQ(pixelAt(s.get(), 28, 5), kRed);
    // The 2-pixel blue border at the left edge (x 30) sits over the green fill, which shows
    // further in at x 35.
    EXPECT_EQ(pixelAt(s.get(), 30, 5), kBlue);
    EXPECT_EQ(pixelAt(s.get(), 35, 5), kGreen);
}

TEST(PaintOrderTest, ButtonStatesFallBackFromMissingImagesToColours) {
    test::MemorySkin skin;
    skin.add(L"n.png", test::makePng(1, 1, {kRed}));
    skin.add(L"d.png", test::makePng(1, 1, {kBlue}));
    // hotimage names a file that is not in the skin, so each button needs a fallback while hot.
    Window w(R"(<Window size="20,10"><HorizontalLayout>
        <Button name="withColour" width="10" normalimage="n.png" hotimage="gone.png"
          hotbkcolor="#FF00FF00" disabledimage="d.png" />
        <Button name="plain" width="10" normalimage="n.png" hotimage="gone.png" />
      </HorizontalLayout></Window>)");
    // Hot over withColour: the missing hotimage falls back to the green hotbkcolor.
    w.manager.mouseMove({5, 5});
    SurfacePtr hot = renderWindow(w.manager);
    EXPECT_EQ(pixelAt(hot.get(), 5, 5), kGreen);
    // Hot moves to plain: withColour returns to its normal image, and plain, which has no hot
    // colour, falls back to its normalimage.
    w.manager.mouseMove({15, 5});
    hot = renderWindow(w.manager);
    EXPECT_EQ(pixelAt(hot.get(), 5, 5), kRed);
    EXPECT_EQ(pixelAt(hot.get(), 15, 5), kRed);
    // Disabled while the mouse is over it, the button shows disabledimage instead of the hot
    // fallback.
    w[L"withColour"]->setEnabled(false);
    w.manager.mouseMove({5, 5});
    SurfacePtr disabled = renderWindow(w.manager);
    EXPECT_EQ(pixelAt(disabled.get(), 5, 5), kBlue);
}

TEST(PaintOrderTest, ProgressRevealsItsImageInsteadOfSqueezingIt) {
    test::MemorySkin skin;
    std::vector<uint32_t> ramp;
    // Each column's red channel is twice its x, so a pixel's red value tells which image column it
    // came from: column 40 has 80.
    for (int x = 0; x < 100; ++x) {
        ramp.push_back(0xFF000000u | static_cast<uint32_t>(x * 2) << 16);
    }
    skin.add(L"ramp.png", test::makePng(100, 1, ramp));
    Window w(R"(<Window size="100,4"><Progress name="bar" foreimage="ramp.png" value="50"
        min="0" max="100" /></Window>)");
    SurfacePtr s = renderWindow(w.manager);
    // Value 50 of 0..100 fills 50 of 100 pixels with image columns 0 to 49 at their own positions;
    // squeezing the image would have put column 80 at x 40.
    EXPECT_EQ(pixelAt(s.get(), 40, 2), 0xFF000000u | 80u << 16);
    EXPECT_EQ(pixelAt(s.get(), 49, 2), 0xFF000000u | 98u << 16);
    EXPECT_EQ(pixelAt(s.get(), 50, 2), 0u);

    auto* bar = dynamic_cast<CProgressUI*>(w[L"bar"]);
    // 500 is clamped to max 100, so the full image shows.
    bar->setValue(500);
    s = renderWindow(w.manager);
    EXPECT_EQ(pixelAt(s.get(), 99, 2), 0xFF000000u | 198u << 16);
    bar->setMaxValue(-5);  // kept at min + 1; the value is then past it
    s = renderWindow(w.manager);
    EXPECT_EQ(pixelAt(s.get(), 99, 2), 0xFF000000u | 198u << 16);
}

// True when any pixel in the half-open rect equals colour exactly.
bool hasColour(cairo_surface_t* s, const UiRect& r, uint32_t colour) {
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            if (pixelAt(s, x, y) == colour) {
                return true;
            }
        }
    }
    return false;
}

// Counts the pixels in the half-open rect that are not 0, a rough measure of how much was drawn.
int inkPixels(cairo_surface_t* s, const UiRect& r) {
    int count = 0;
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x) {
            count += pixelAt(s, x, y) != 0;
        }
    }
    return count;
}

TEST(TextPaintTest, MarkupColoursAndUnderlines) {
    Window w(R"(<Window size="200,120"><Font id="1" name="Sans" size="28" bold="true" />
      <VerticalLayout>
        <Label name="c" height="40" showhtml="true" font="1" textcolor="#FFFFFFFF"
          text="50 &lt;c #268fd6&gt;XXXX&lt;/c&gt;" />
        <Label name="u" height="40" showhtml="true" font="1" text="{u}mm{/u}" />
        <Label name="plain" height="40" showhtml="true" font="1" text="mm&lt;x&gt;" />
      </VerticalLayout></Window>)");
    SurfacePtr s = renderWindow(w.manager);
    // The colour tag paints XXXX in exactly that colour; label u has no colour tag, so that colour
    // does not appear there.
    EXPECT_TRUE(hasColour(s.get(), w.rect(L"c"), 0xFF268FD6));
    EXPECT_FALSE(hasColour(s.get(), w.rect(L"u"), 0xFF268FD6));
    // The underline adds ink: u draws more pixels than plain, whose text also starts with mm.
    EXPECT_GT(inkPixels(s.get(), w.rect(L"u")), inkPixels(s.get(), w.rect(L"plain")));
    // The measure must report every glyph as found in the font and the text as fitting its
    // 40-pixel height.
    const TextMeasure measure = dynamic_cast<CLabelUI*>(w[L"c"])->measureText();
    EXPECT_EQ(measure.unknownGlyphs, 0);
    EXPECT_FALSE(measure.clipped);
}

TEST(TextPaintTest, ClippingAndWrappingAreMeasured) {
    Window w(R"(<Window size="300,100"><VerticalLayout>
        <Label name="long" width="40" height="20" text="A rather long sentence" />
        <Label name="wrapped" width="80" height="80" multiline="true"
          text="A rather long sentence that wraps" />
        <Label name="key" height="20" text="@No_such_key" />
      </VerticalLayout></Window>)");
    // A 40-wide single-line label cannot hold the sentence, so its measure is clipped; the
    // multiline label wraps within 80x80 and measures taller than 20.
    EXPECT_TRUE(dynamic_cast<CLabelUI*>(w[L"long"])->measureText().clipped);
    const TextMeasure wrapped = dynamic_cast<CLabelUI*>(w[L"wrapped"])->measureText();
    EXPECT_FALSE(wrapped.clipped);
    EXPECT_GT(wrapped.size.cy, 20);
    // A key missing from the string table resolves to itself, @ included.
    EXPECT_EQ(resolveText(L"@No_such_key"), L"@No_such_key");
}

TEST(OffscreenTest, ScaleTwoPaintsTheSameWindowAtDoubleDensity) {
    // Padding 10,5,10,5 puts the top-left corner of the blue fill at (10,5).
    Window w(R"(<Window size="30,20"><VerticalLayout>
        <Control bkcolor="#FF0000FF" padding="10,5,10,5" /></VerticalLayout></Window>)");
    SurfacePtr one = renderWindow(w.manager, 1);
    SurfacePtr two = renderWindow(w.manager, 2);
    // Scale 2 doubles the surface to 60 wide and doubles every coordinate: (10,5) becomes (20,10),
    // and the pixel just left of it stays empty, so the edge does not spread.
    EXPECT_EQ(cairo_image_surface_get_width(two.get()), 60);
    EXPECT_EQ(pixelAt(one.get(), 10, 5), kBlue);
    EXPECT_EQ(pixelAt(two.get(), 20, 10), kBlue);
    EXPECT_EQ(pixelAt(two.get(), 19, 10), 0u);
}

}  // namespace
}  // namespace uikit
