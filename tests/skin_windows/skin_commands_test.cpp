/*
 * Runs the tarvik-diag tool as a child process against the panel fixture and checks its output.
 * The layout test parses standard output as a JSON object that maps control names to a rect and a
 * visibility flag. The render test loads the PNG the tool writes using cairo and samples single
 * pixels. The last test feeds the tool bad files and bad arguments and checks each exit code and
 * error message.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/process.h"

namespace {

using tarvik::test::ProcessResult;
using tarvik::test::runProcess;

// Falls back to "." when TARVIK_BUILD_DIR is unset, so the tool is then looked up as
// "./tools/tarvik-diag" relative to the working directory.
std::string diag() {
    const char* buildDir = std::getenv("TARVIK_BUILD_DIR");
    return std::string(buildDir ? buildDir : ".") + "/tools/tarvik-diag";
}

const std::string kPanel = TARVIK_FIXTURES "/panel.xml";

// Collects the control's "rect" array as [left, top, right, bottom]. The result is empty when the
// control is absent or its rect is not an array, so a failed comparison prints an empty list.
std::vector<int> rectOf(const rapidjson::Document& doc, const char* name) {
    std::vector<int> rect;
    if (doc.HasMember(name) && doc[name]["rect"].IsArray()) {
        for (const auto& v : doc[name]["rect"].GetArray()) {
            rect.push_back(v.GetInt());
        }
    }
    return rect;
}

TEST(SkinCommandsTest, LayoutPrintsNamedRectanglesAndVisibility) {
    // The rects are laid out at 300x120. closebtn spans x 280..300, so it is 20 wide and ends at
    // the requested right edge of 300.
    const ProcessResult result = runProcess({diag(), "layout", kPanel, "--size", "300,120"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    rapidjson::Document doc;
    doc.Parse(result.out.c_str());
    ASSERT_TRUE(doc.IsObject()) << result.out;
    EXPECT_EQ(rectOf(doc, "closebtn"), (std::vector<int>{280, 0, 300, 20}));
    EXPECT_EQ(rectOf(doc, "below"), (std::vector<int>{0, 20, 300, 30}));
    EXPECT_FALSE(doc["hidden"]["visible"].GetBool());
    EXPECT_TRUE(doc["first"]["visible"].GetBool());
    EXPECT_FALSE(doc["second"]["visible"].GetBool());
}

// mkdtemp creates a uniquely named folder and rewrites the XXXXXX in the buffer in place, which is
// why a mutable string's data() is passed. The destructor deletes the folder and everything in it.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "skin-render-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Steps y rows of stride bytes into the surface data, then x 32-bit words. It assumes four bytes
// per pixel, and the expected values are compared as whole words.
uint32_t pixel(cairo_surface_t* s, int x, int y) {
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                             y * cairo_image_surface_get_stride(s))[x];
}

TEST(SkinCommandsTest, RenderPaintsTheChosenPageAndShownControlsAtScale) {
    TempFolder folder;
    const std::string out = (folder.path() / "panel.png").string();
    // Scale 2 doubles the output, so the 400x200 checks below mean the panel is 200x100 at scale
    // 1. "--show hidden" makes that control visible, and "--page pages=0" picks page 0 of "pages".
    const ProcessResult result = runProcess(
        {diag(), "render", kPanel, out, "--scale", "2", "--show", "hidden", "--page", "pages=0"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    cairo_surface_t* png = cairo_image_surface_create_from_png(out.c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), 400);
    EXPECT_EQ(cairo_image_surface_get_height(png), 200);
    // At scale 2, pixel (395, 5) lies at (197, 2) in layout units, near the top-right corner.
    EXPECT_EQ(pixel(png, 395, 5), 0xFFFF0000u);   // close button's colour image
    EXPECT_EQ(pixel(png, 100, 60), 0xFF0000FFu);  // the shown control
    EXPECT_EQ(pixel(png, 100, 150), 0xFF00FF00u);
    cairo_surface_destroy(png);

    // Overwrites the same PNG without --scale or --show, so only the page choice differs at the
    // sampled point.
    const ProcessResult second = runProcess({diag(), "render", kPanel, out, "--page", "pages=1"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    png = cairo_image_surface_create_from_png(out.c_str());
    EXPECT_EQ(pixel(png, 100, 60), 0xFFFFFF00u);
    cairo_surface_destroy(png);
}

TEST(SkinCommandsTest, MistakesAreReported) {
    TempFolder folder;
    const std::string broken = (folder.path() / "broken.xml").string();
    FILE* file = std::fopen(broken.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("<Window size=\"10,10\">\n<Label>\n</Window>\n", file);
    std::fclose(file);
    const std::string out = (folder.path() / "x.png").string();

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    // Exit code 1 is expected when the arguments parse but the work fails (unreadable file,
    // unknown control, page out of range). Exit code 2 with usage text is expected when the
    // arguments themselves are rejected: scale 9, a zero width, or a missing file.
    const Case cases[] = {
        {{"layout", broken}, 1, "load resource errr. location:line 3"},
        {{"layout", "no-such-layout.xml"}, 1, "cannot read layout"},
        {{"render", kPanel, out, "--show", "nobody"}, 1, "no control named 'nobody'"},
        {{"render", kPanel, out, "--page", "pages=5"}, 1, "no page 5"},
        {{"render", kPanel, out, "--scale", "9"}, 2, "usage:"},
        {{"layout", kPanel, "--size", "0,10"}, 2, "usage:"},
        {{"layout"}, 2, "usage:"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{diag()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult result = runProcess(argv);
        // Names the subcommand and the last argument so a failing case can be identified.
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << " " << c.args.back();
        // A substring search, so the tool may add context around each message.
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    // None of the failing render cases may leave the output PNG behind.
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
