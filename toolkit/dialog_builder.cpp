/*
 * Turns skin XML, parsed with pugixml, into a tree of controls owned through unique_ptr.
 * CDialogBuilder::create reads the file and passes its bytes to createFromXml. That call parses
 * them, records a line-and-column location and a message on failure, and otherwise runs a Builder
 * over the document element. Builder recurses through the elements: Image, Font and Default
 * children go to the paint manager, Include elements build another file through the same path, and
 * Window attributes set up the manager. Known tags come from a fixed factory table and other tags
 * from the optional callback; an element neither can create is dropped along with its whole
 * subtree.
 */
#include "toolkit/dialog_builder.h"

#include <pugixml.hpp>

#include <vector>

#include "toolkit/attribute_values.h"
#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/option.h"
#include "toolkit/paint_manager.h"
#include "toolkit/progress.h"
#include "toolkit/rich_edit.h"
#include "toolkit/skin_files.h"
#include "toolkit/text.h"

namespace uikit {

namespace {

// Deeper nesting than any real skin; bounds the recursion on hostile files.
constexpr int kMaxDepth = 64;
// Include files may include further files, so this caps that chain separately from element
// nesting; a file that includes itself stops once eight includes are open.
constexpr int kMaxIncludeDepth = 8;

// pugixml hands out UTF-8 narrow strings, so every tag, name and value passes through here before
// it reaches the wide-string toolkit API.
std::wstring wide(const char* text) {
    return pugi::as_wide(text);
}

// One Builder serves a single createFromXml call: the manager receives all resources, the callback
// may be null, and includeDepth is raised and lowered around each nested include.
struct Builder {
    CPaintManagerUI& manager;
    IDialogBuilderCallback* callback;
    int includeDepth = 0;

    // The comparison ignores case, so "image", "Image" and "IMAGE" all match.
    bool isTag(const pugi::xml_node& node, std::wstring_view tag) const {
        return equalsNoCase(wide(node.name()), tag);
    }

    // Absent attributes reach the manager as empty text, because pugixml returns an empty value
    // for a missing attribute.
    void addImage(const pugi::xml_node& node) {
        manager.addImageEntry(wide(node.attribute("name").value()),
                              wide(node.attribute("restype").value()),
                              parseColor(wide(node.attribute("mask").value())));
    }

    void addFont(const pugi::xml_node& node) {
        FontSpec font;
        font.face = wide(node.attribute("name").value());
        const pugi::xml_attribute size = node.attribute("size");
        // The 12 applies only when the attribute is absent; a size that is present but unparsable
        // still goes through parseInt.
        font.size = size ? parseInt(wide(size.value())) : 12;
        font.bold = parseBool(wide(node.attribute("bold").value()));
        font.underline = parseBool(wide(node.attribute("underline").value()));
        font.italic = parseBool(wide(node.attribute("italic").value()));
        const bool shared = parseBool(wide(node.attribute("shared").value()));
        // "default" and "id" are checked independently, so one font can be both the default and an
        // indexed entry. A Font with neither is built and then discarded.
        if (parseBool(wide(node.attribute("default").value()))) {
            manager.setDefaultFont(font, shared);
        }
        if (const pugi::xml_attribute id = node.attribute("id")) {
            manager.addFont(parseInt(wide(id.value())), font, shared);
        }
    }

    // Image, Font and Default entries; true when the node was one.
    bool addResource(const pugi::xml_node& node) {
        // Used both for a control's children and for the root's children, so resources may appear
        // at any level of the skin.
        if (isTag(node, L"Image")) {
            addImage(node);
        } else if (isTag(node, L"Font")) {
            addFont(node);
        } else if (isTag(node, L"Default")) {
            manager.addDefaultAttributeList(wide(node.attribute("name").value()),
                                            wide(node.attribute("value").value()));
        } else {
            return false;
        }
        return true;
    }

    // Builds `source`; its resources take effect and its root control (if any) is returned.
    std::unique_ptr<CControlUI> include(const pugi::xml_node& node) {
        // Returning null here drops the Include element, just as a missing or unparsable source
        // file does.
        if (includeDepth >= kMaxIncludeDepth) {
            return nullptr;
        }
        const std::optional<std::string> bytes =
            readSkinFile(wide(node.attribute("source").value()));
        if (!bytes) {
            return nullptr;
        }
        pugi::xml_document document;
        if (!document.load_buffer(bytes->data(), bytes->size())) {
            return nullptr;
        }
        // The depth is raised only while the nested file builds, so includes inside it see one
        // more level. Lowering it afterwards gives each sibling include the full budget again.
        ++includeDepth;
        // The included document goes through buildRoot, so a Window root inside it also applies
        // its attributes to the same manager.
        std::unique_ptr<CControlUI> root = buildRoot(document.document_element());
        --includeDepth;
        return root;
    }

    // Children are built and added first. The Default list for the tag is applied next, and the
    // element's own attributes come last, so anything written on the element overrides its Default
    // entry.
    std::unique_ptr<CControlUI> buildControl(const pugi::xml_node& node, int depth) {
        if (depth > kMaxDepth) {
            return nullptr;
        }
        if (isTag(node, L"Include")) {
            return include(node);
        }
        const std::wstring tag = wide(node.name());
        std::unique_ptr<CControlUI> control = createControlByTag(tag);
        if (!control && callback) {
            control = callback->createControl(tag);
        }
        if (!control) {
            return nullptr;
        }
        control->setManager(&manager, nullptr);
        for (const pugi::xml_node& child : node.children()) {
            // Text and comment nodes are skipped. Resource children inside a control register with
            // the manager and are not turned into controls.
            if (child.type() != pugi::node_element || addResource(child)) {
                continue;
            }
            // A child that fails (unknown tag, too deep, failed include) is left out, and its
            // siblings still build.
            if (std::unique_ptr<CControlUI> built = buildControl(child, depth + 1)) {
                control->add(std::move(built));
            }
        }
        if (const std::wstring defaults = manager.getDefaultAttributeList(tag); !defaults.empty()) {
            control->applyAttributeList(defaults);
        }
        for (const pugi::xml_attribute& attribute : node.attributes()) {
            control->setAttribute(wide(attribute.name()), wide(attribute.value()));
        }
        return control;
    }

    // The first pass registers every resource before any control is built, so a Font or Default
    // declared after the controls still affects them.
    std::unique_ptr<CControlUI> buildRoot(const pugi::xml_node& root) {
        for (const pugi::xml_node& child : root.children()) {
            if (child.type() == pugi::node_element) {
                addResource(child);
            }
        }
        const bool window = isTag(root, L"Window");
        if (window) {
            for (const pugi::xml_attribute& attribute : root.attributes()) {
                manager.setWindowAttribute(wide(attribute.name()), wide(attribute.value()));
            }
        } else if (createControlByTag(wide(root.name())) || isTag(root, L"Include")) {
            return buildControl(root, 0);
        }
        std::vector<std::unique_ptr<CControlUI>> controls;
        for (const pugi::xml_node& child : root.children()) {
            // Resource tags were already registered in the first pass above. Children start at
            // depth 1 because the root counts as level 0.
            if (child.type() != pugi::node_element || isTag(child, L"Image") ||
                isTag(child, L"Font") || isTag(child, L"Default")) {
                continue;
            }
            if (std::unique_ptr<CControlUI> control = buildControl(child, 1)) {
                controls.push_back(std::move(control));
            }
        }
        // One child is returned as it is. None gives null, and createFromXml then returns null
        // with both error fields left empty. Several children are wrapped in a bare CContainerUI
        // that gets no manager or attributes here.
        if (controls.size() == 1) {
            return std::move(controls.front());
        }
        if (controls.empty()) {
            return nullptr;
        }
        auto holder = std::make_unique<CContainerUI>();
        for (auto& control : controls) {
            holder->add(std::move(control));
        }
        return holder;
    }
};

// A captureless template that fits the plain function-pointer type in TagFactory.
template <class T>
std::unique_ptr<CControlUI> make() {
    return std::make_unique<T>();
}

struct TagFactory {
    std::wstring_view tag;
    std::unique_ptr<CControlUI> (*create)();
};

// Searched in order, ignoring case, and the first match wins; a new built-in control type needs a
// row here to be buildable from XML.
constexpr TagFactory kFactories[] = {
    {L"Control", make<CControlUI>},
    {L"Container", make<CContainerUI>},
    {L"VerticalLayout", make<CVerticalLayoutUI>},
    {L"HorizontalLayout", make<CHorizontalLayoutUI>},
    {L"TabLayout", make<CTabLayoutUI>},
    {L"Label", make<CLabelUI>},
    {L"Text", make<CTextUI>},
    {L"Button", make<CButtonUI>},
    {L"Option", make<COptionUI>},
    {L"Edit", make<CEditUI>},
    {L"Combo", make<CComboUI>},
    {L"RichEdit", make<CRichEditUI>},
    {L"Progress", make<CProgressUI>},
};

std::wstring describeOffset(std::string_view xml, ptrdiff_t offset) {
    int line = 1;
    int column = 1;
    for (ptrdiff_t i = 0; i < offset && static_cast<size_t>(i) < xml.size(); ++i) {
        if (xml[static_cast<size_t>(i)] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return L"line " + std::to_wstring(line) + L", column " + std::to_wstring(column);
}

}  // namespace

// A linear scan of kFactories; unknown tags give null and are left to the callback.
std::unique_ptr<CControlUI> createControlByTag(std::wstring_view tag) {
    for (const TagFactory& factory : kFactories) {
        if (equalsNoCase(factory.tag, tag)) {
            return factory.create();
        }
    }
    return nullptr;
}

// When the file cannot be read, the location holds the file name itself. A readable file's errors
// are handled by createFromXml, which clears both fields first.
std::unique_ptr<CControlUI> CDialogBuilder::create(const std::wstring& skinFile,
                                                   CPaintManagerUI& manager,
                                                   IDialogBuilderCallback* callback) {
    const std::optional<std::string> bytes = readSkinFile(skinFile);
    if (!bytes) {
        m_errorLocation = skinFile;
        m_errorMessage = L"File was not found";
        return nullptr;
    }
    return createFromXml(*bytes, manager, callback);
}

std::unique_ptr<CControlUI> CDialogBuilder::createFromXml(std::string_view xml,
                                                          CPaintManagerUI& manager,
                                                          IDialogBuilderCallback* callback) {
    // Clearing first means a success after a failure leaves no stale error. The fields are only
    // meaningful when null is returned.
    m_errorLocation.clear();
    m_errorMessage.clear();
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(xml.data(), xml.size());
    if (!result) {
        m_errorLocation = describeOffset(xml, result.offset);
        m_errorMessage = wide(result.description());
        return nullptr;
    }
    if (!document.document_element()) {
        m_errorLocation = describeOffset(xml, 0);
        m_errorMessage = L"No document element found";
        return nullptr;
    }
    // A fresh Builder per call, so the include depth always starts at zero.
    Builder builder{manager, callback};
    return builder.buildRoot(document.document_element());
}

}  // namespace uikit
