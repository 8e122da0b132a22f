/*
 * Builds the installer's skin offscreen for two diagnostic commands: layout prints each named
 * control's rectangle and visibility as JSON, and render writes the window to a PNG. Both commands
 * first run parseArgs, which fills a SkinArgs from options and positional arguments, and then
 * build, which sets the language and resource folder and loads the string package before building
 * the preview into a paint manager. A parse failure prints the command's usage line, and a build
 * or write failure exits with 1.
 */
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/language.h"
#include "platform/codepage.h"
#include "toolkit/attribute_values.h"
#include "toolkit/language_font_info.h"
#include "toolkit/offscreen.h"
#include "toolkit/resource_package.h"
#include "toolkit/skin_preview.h"
#include "toolkit/string_table.h"
#include "tools/tarvik_diag/commands.h"
#include "utility/ufile.h"

namespace diag {
namespace {

constexpr char kLayoutUsage[] = "layout LAYOUT [--lang LOCALE] [--size W,H] [--show NAME...]";
constexpr char kRenderUsage[] =
    "render LAYOUT OUT.png [--lang LOCALE] [--size W,H] [--scale N] [--show NAME...] "
    "[--page TABNAME=INDEX]";

// Everything parsed from the command line: preview goes to the preview builder, while scale and
// out are used only by render.
struct SkinArgs {
    uikit::PreviewOptions preview;
    std::wstring language;
    std::string out;
    int scale = 1;
};

// When decoding yields no value the result is an empty string rather than an error.
std::wstring wide(const std::string& text) {
    return platform::decodeUtf8(text).value_or(std::wstring());
}

// Positional arguments fill `positional` in order; false on anything unexpected.
bool parseArgs(const Args& args, size_t positional, bool renderOptions, SkinArgs& out) {
    std::vector<std::string> values;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An option given as the last argument has no value, so it falls through to the final else
        // and fails the parse.
        const bool hasValue = i + 1 < args.size();
        if (arg == "--lang" && hasValue) {
            out.language = wide(args[++i]);
        } else if (arg == "--size" && hasValue) {
            const uikit::UiSize size = uikit::parseSize(wide(args[++i]));
            // Both dimensions must lie in 1..8192. For example, "0,600" or "9000,600" rejects the
            // whole command line.
            if (size.cx <= 0 || size.cy <= 0 || size.cx > 8192 || size.cy > 8192) {
                return false;
            }
            out.preview.size = size;
        } else if (renderOptions && arg == "--scale" && hasValue) {
            // atoi gives 0 for non-numeric text, so "--scale x" fails the 1..4 range check.
            out.scale = std::atoi(args[++i].c_str());
            if (out.scale < 1 || out.scale > 4) {
                return false;
            }
        } else if (arg == "--show" && hasValue) {
            // Takes names until the next argument starting with "--". Positional arguments placed
            // after --show are therefore swallowed as names; "--show a b --lang x" takes only a
            // and b.
            while (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
                out.preview.show.push_back(wide(args[++i]));
            }
        } else if (renderOptions && arg == "--page" && hasValue) {
            const std::string& page = args[++i];
            // The last '=' splits the tab name from the index, so "a=b=2" gives tab "a=b" and
            // index 2. A missing or leading '=' fails, and a non-numeric index becomes 0 through
            // atoi.
            const size_t equals = page.rfind('=');
            if (equals == std::string::npos || equals == 0) {
                return false;
            }
            out.preview.pages.emplace_back(wide(page.substr(0, equals)),
                                           std::atoi(page.c_str() + equals + 1));
        } else if (!arg.starts_with("--")) {
            values.push_back(arg);
        } else {
            return false;
        }
    }
    // An exact count is required, which also guarantees values[0] exists, since both callers ask
    // for at least one.
    if (values.size() != positional) {
        return false;
    }
    out.preview.layout = values[0];
    if (positional > 1) {
        out.out = values[1];
    }
    return true;
}

// The steps the installer takes before its first window, then the window itself.
bool build(uikit::CPaintManagerUI& manager, SkinArgs& args) {
    // The font face below is picked from currentLanguage(), so the language must be set before it.
    uikit::setLanguage(args.language, L"en_US");
    uikit::setResourceFolder(utility::ufile::getModuleDir() + L"skin");
    uikit::loadResourcePackage(uikit::kSkinPackageId, L"multi_language.tsv");
    args.preview.fontFace =
        LanguageFontInfo::forLanguage(localeToCode(uikit::currentLanguage())).face;
    std::string error;
    if (!uikit::buildPreview(manager, args.preview, error)) {
        std::fprintf(stderr, "tarvik-diag: %s\n", error.c_str());
        return false;
    }
    return true;
}

}  // namespace

int layoutCommand(const Args& args) {
    SkinArgs parsed;
    if (!parseArgs(args, 1, false, parsed)) {
        return usage(kLayoutUsage);
    }
    uikit::CPaintManagerUI manager;
    if (!build(manager, parsed)) {
        return 1;
    }
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    // Output shape: {"name": {"rect": [left, top, right, bottom], "visible": bool}, ...}, with
    // names in traversal order.
    writer.StartObject();
    std::vector<std::wstring> seen;
    uikit::forEachControl(manager.getRoot(), [&](uikit::CControlUI& control) {
        const std::wstring& name = control.getName();
        // The window finds the first control of a name; later ones are unreachable.
        if (name.empty() || std::find(seen.begin(), seen.end(), name) != seen.end()) {
            return;
        }
        seen.push_back(name);
        const std::string key = platform::encodeUtf8(name);
        // The UTF-8 key is passed with its explicit length, cast to rapidjson's SizeType.
        writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        writer.StartObject();
        writer.Key("rect");
        writer.StartArray();
        const uikit::UiRect& r = control.getPos();
        for (const int v : {r.left, r.top, r.right, r.bottom}) {
            writer.Int(v);
        }
        writer.EndArray();
        writer.Key("visible");
        writer.Bool(control.isShown());
        writer.EndObject();
    });
    writer.EndObject();
    std::printf("%s\n", out.GetString());
    return 0;
}

int renderCommand(const Args& args) {
    SkinArgs parsed;
    if (!parseArgs(args, 2, true, parsed)) {
        return usage(kRenderUsage);
    }
    uikit::CPaintManagerUI manager;
    if (!build(manager, parsed)) {
        return 1;
    }
    const uikit::SurfacePtr image = uikit::renderWindow(manager, parsed.scale);
    // Any failure to write the PNG, such as an unwritable path, exits 1 and names the path on
    // stderr.
    if (!uikit::writePng(image.get(), parsed.out)) {
        std::fprintf(stderr, "tarvik-diag: cannot write '%s'\n", parsed.out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace diag
