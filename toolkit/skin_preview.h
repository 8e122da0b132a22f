#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/paint_manager.h"

// A skin window built offscreen as the installer would open it, for the maintainer's tool, the
// render tests and the benchmarks.
namespace uikit {

struct PreviewOptions {
    // A host path to an XML file, or a skin file name looked up as the installer does.
    std::string layout;
    // The interface font's face; the fonts' sizes follow the current language.
    std::wstring fontFace = L"Roboto";
    std::optional<UiSize> size;
    std::vector<std::wstring> show;                   // controls made visible
    std::vector<std::pair<std::wstring, int>> pages;  // tab layout name, page index
};

// Builds, applies the options and lays out. False with a message in `error` when the skin does
// not build or an option names nothing.
bool buildPreview(CPaintManagerUI& manager, const PreviewOptions& options, std::string& error);

// Every control of the tree, parents before children, in document order.
void forEachControl(CControlUI* root, const std::function<void(CControlUI&)>& visit);

}  // namespace uikit
