/*
 * Builds a skin window offscreen from a layout and a set of preview options, and walks the
 * resulting control tree. buildPreview reads the layout either from a host file or through
 * readSkinFile, builds the control tree with CDialogBuilder, and attaches it to the manager. It
 * then applies the size, the controls to show and the tab pages to select, and finishes with one
 * layout pass. A failing step sets `error` and returns false, and the steps before it stay applied
 * to the manager.
 */
#include "toolkit/skin_preview.h"

#include <filesystem>

#include "platform/codepage.h"
#include "platform/host_file.h"
#include "toolkit/container.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/skin_files.h"

namespace uikit {

namespace {

constexpr uint64_t kMaxLayoutBytes = 4 << 20;

std::optional<std::string> readLayout(const std::filesystem::path& path) {
    platform::HostFile file = platform::readHostFile(path.string(), kMaxLayoutBytes);
    if (!file.read() || file.bytes.empty()) {
        return std::nullopt;
    }
    return std::move(file.bytes);
}

}  // namespace

// Visits the root first, then recurses into each container child in index order; a null root
// visits nothing.
void forEachControl(CControlUI* root, const std::function<void(CControlUI&)>& visit) {
    if (!root) {
        return;
    }
    visit(*root);
    if (auto* container = dynamic_cast<CContainerUI*>(root)) {
        for (int i = 0; i < container->getCount(); ++i) {
            forEachControl(container->getItemAt(i), visit);
        }
    }
}

bool buildPreview(CPaintManagerUI& manager, const PreviewOptions& options, std::string& error) {
    std::optional<std::string> xml;
    const std::filesystem::path hostPath(options.layout);
    std::error_code ignored;
    // The error_code overload keeps a malformed path from throwing; such a path is then looked up
    // as a skin file name instead.
    if (std::filesystem::is_regular_file(hostPath, ignored)) {
        xml = readLayout(hostPath);
        // Files the layout refers to by relative name can then be found beside it. The folder
        // stays set for later readSkinFile calls in the process.
        setLayoutFolder(hostPath.parent_path().string());
    } else {
        // A name that is not valid UTF-8 becomes empty, which readSkinFile rejects, so it ends in
        // the read error below.
        xml = readSkinFile(platform::decodeUtf8(options.layout).value_or(L""));
    }
    if (!xml) {
        error = "cannot read layout '" + options.layout + "'";
        return false;
    }
    manager.setLanguageFonts(options.fontFace);
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root = builder.createFromXml(*xml, manager);
    if (!root) {
        error = "load resource errr. location:" + platform::encodeUtf8(builder.getErrorLocation()) +
                " msg:" + platform::encodeUtf8(builder.getErrorMessage());
        return false;
    }
    manager.attachRoot(std::move(root));
    if (options.size) {
        manager.setClientSize(*options.size);
    }
    // The first named control that is not found stops the build. Controls found before it have
    // already been made visible.
    for (const std::wstring& name : options.show) {
        CControlUI* control = manager.findControl(name);
        if (!control) {
            error = "no control named '" + platform::encodeUtf8(name) + "'";
            return false;
        }
        control->setVisible(true);
    }
    for (const auto& [name, index] : options.pages) {
        auto* tabs = dynamic_cast<CTabLayoutUI*>(manager.findControl(name));
        // Fails both when the name is missing or is not a tab layout and when selectItem refuses
        // the index.
        if (!tabs || !tabs->selectItem(index, false)) {
            error = "no page " + std::to_string(index) + " in '" + platform::encodeUtf8(name) + "'";
            return false;
        }
    }
    // Layout runs once, after all the options, so it sees the final size, visibility and selected
    // pages.
    manager.layoutIfNeeded();
    return true;
}

}  // namespace uikit
