#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "toolkit/control.h"

namespace uikit {

class CPaintManagerUI;

// Asked for tags the builder does not know; null drops the element.
class IDialogBuilderCallback {
  public:
    virtual ~IDialogBuilderCallback() = default;
    virtual std::unique_ptr<CControlUI> createControl(std::wstring_view tag) = 0;
};

// A control of the toolkit's own vocabulary by tag name (any case); null for unknown tags.
std::unique_ptr<CControlUI> createControlByTag(std::wstring_view tag);

// Makes a control tree out of a skin file: Image, Font and Default entries and Window
// attributes go to the paint manager, every other element becomes a control.
class CDialogBuilder {
  public:
    // `skinFile` is read with readSkinFile. Null on failure, with the parser's location and
    // message kept.
    std::unique_ptr<CControlUI> create(const std::wstring& skinFile, CPaintManagerUI& manager,
                                       IDialogBuilderCallback* callback = nullptr);
    std::unique_ptr<CControlUI> createFromXml(std::string_view xml, CPaintManagerUI& manager,
                                              IDialogBuilderCallback* callback = nullptr);

    const std::wstring& getErrorLocation() const { return m_errorLocation; }
    const std::wstring& getErrorMessage() const { return m_errorMessage; }

  private:
    std::wstring m_errorLocation;
    std::wstring m_errorMessage;
};

}  // namespace uikit
