#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// The skin's files: a package carried in the executable, overridden file by file by a folder on
// disk. Process-wide, used on the window thread.
namespace uikit {

inline constexpr std::string_view kPackageResourceType = "ZIPRES";
inline constexpr uint32_t kSkinPackageId = 129;
inline constexpr uint32_t kFontPackageId = 130;

// Archive-relative name ("common/close.png", case-sensitive) to the file's bytes.
class ResourcePackage {
  public:
    static ResourcePackage& instance();

    // Every file of a 7z package; a later file of the same name replaces an earlier one. Stops
    // at a damaged file and keeps those before it. The archive's result code.
    int load(std::string_view archive);
    const std::string* find(const std::wstring& name) const;
    size_t size() const { return m_files.size(); }
    void clear() { m_files.clear(); }

  private:
    std::map<std::wstring, std::string> m_files;
};

// A folder that does not exist clears the override; otherwise it is kept with a trailing
// separator.
void setResourceFolder(const std::wstring& path);
const std::wstring& resourceFolder();

// Fills the package from the executable's "ZIPRES" resource, then loads the string table of that
// name. A missing or empty resource leaves the package empty.
void loadResourcePackage(uint32_t resourceId, const std::wstring& tableName);

// A skin file: from the resource folder (or the path itself when it has a drive) when that file
// is there and not empty, else from the package with `\` read as `/`. Empty when neither has it.
std::string readResourceFile(const std::wstring& name);

}  // namespace uikit
