#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/skin_fuzz_support.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/offscreen.h"
#include "toolkit/paint_manager.h"

// A skin file of any shape is built, laid out, painted and clicked through.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string xml(reinterpret_cast<const char*>(data), size);
    serveSkinFromMemory(xml);
    uikit::CPaintManagerUI manager;
    uikit::CDialogBuilder builder;
    manager.attachRoot(builder.createFromXml(xml, manager));
    const uikit::UiSize size0 = manager.getClientSize();
    // The window's own size may be anything; paint a bounded picture of it.
    manager.setClientSize({std::clamp(size0.cx, 0, 300), std::clamp(size0.cy, 0, 300)});
    const uikit::SurfacePtr picture = uikit::renderWindow(manager, 1);
    for (const uikit::UiPoint point : {uikit::UiPoint{10, 10}, uikit::UiPoint{60, 30}}) {
        manager.mouseMove(point);
        manager.buttonDown(point);
        manager.buttonUp(point);
        manager.wheel(point, -1);
    }
    for (const uikit::Key key : {uikit::Key::Tab, uikit::Key::Return, uikit::Key::Space,
                                 uikit::Key::Down, uikit::Key::Tab}) {
        manager.keyDown(key, false);
    }
    const uikit::SurfacePtr after = uikit::renderWindow(manager, 2);
    return 0;
}
