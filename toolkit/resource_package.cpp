/*
 * Finds skin files by name, first in an optional folder on disk and then in an in-memory package
 * unpacked from the executable. The folder is a process-wide string set by setResourceFolder. The
 * package is a singleton map that loadResourcePackage fills before readResourceFile looks names up
 * in it.
 */
#include "toolkit/resource_package.h"

#include <algorithm>

#include "platform/resources.h"
#include "platform/whole_file.h"
#include "toolkit/archive_extractor.h"
#include "toolkit/string_table.h"

namespace uikit {

namespace {

std::wstring g_resourceFolder;

// Images and layouts; a larger file in the resource folder is not one of ours.
constexpr uint64_t kMaxResourceFileBytes = 64 << 20;

}  // namespace

ResourcePackage& ResourcePackage::instance() {
    static ResourcePackage package;
    return package;
}

int ResourcePackage::load(std::string_view archive) {
    return ArchiveExtractor::extractEach(
        archive.data(), archive.size(),
        [this](const std::wstring& name, const unsigned char* bytes, size_t length) {
            m_files[name].assign(reinterpret_cast<const char*>(bytes), length);
        });
}

const std::string* ResourcePackage::find(const std::wstring& name) const {
    const auto found = m_files.find(name);
    // The pointer points into the map, so clear invalidates it.
    return found == m_files.end() ? nullptr : &found->second;
}

void setResourceFolder(const std::wstring& path) {
    if (!platform::pathExists(path)) {
        g_resourceFolder.clear();
        return;
    }
    g_resourceFolder = path;
    // Either separator counts as trailing, so a path ending in '/' is kept as it is.
    if (!path.ends_with(L'\\') && !path.ends_with(L'/')) {
        g_resourceFolder += L'\\';
    }
}

const std::wstring& resourceFolder() {
    return g_resourceFolder;
}

void loadResourcePackage(uint32_t resourceId, const std::wstring& tableName) {
    const std::optional<std::string> archive =
        platform::readModuleResource(kPackageResourceType, resourceId);
    if (archive && !archive->empty()) {
        ResourcePackage::instance().load(*archive);
    }
    // The string table loads even when the package is missing or empty.
    loadStringTable(tableName);
}

std::string readResourceFile(const std::wstring& name) {
    std::wstring diskPath;
    // A ':' as the second character marks a drive path, which is used as is; otherwise the name is
    // joined to the folder when one is set.
    if (name.size() > 1 && name[1] == L':') {
        diskPath = name;
    } else if (!g_resourceFolder.empty()) {
        diskPath = g_resourceFolder + name;
    }
    if (!diskPath.empty()) {
        std::string bytes;
        // A failed or empty read falls through to the package.
        if (platform::readWholeFile(diskPath, kMaxResourceFileBytes, bytes) && !bytes.empty()) {
            return bytes;
        }
    }
    std::wstring key = name;
    // Package keys use '/', so backslashes are turned into slashes; case is kept.
    std::replace(key.begin(), key.end(), L'\\', L'/');
    const std::string* packaged = ResourcePackage::instance().find(key);
    return packaged ? *packaged : std::string();
}

}  // namespace uikit
