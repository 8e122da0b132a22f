/*
 * Keeps process-wide hooks that redirect where skin files and "@key" texts come from, and resolves
 * file names and texts through them. The setters store a reader, a text lookup and a layout folder
 * in one static Hooks guarded by a mutex. readSkinFile and resolveText copy the hook they need
 * under the lock and call it after releasing the lock, so a hook never runs while the mutex is
 * held. readSkinFile then falls back from the reader or resource package, to the name as a host
 * path, to the layout folder.
 */
#include "toolkit/skin_files.h"

#include <algorithm>
#include <mutex>

#include "platform/codepage.h"
#include "platform/host_file.h"
#include "platform/paths.h"
#include "toolkit/resource_package.h"
#include "toolkit/string_table.h"

namespace uikit {

namespace {

// Skin images are small; anything larger is not one of ours.
constexpr uint64_t kMaxPlainFileBytes = 64 << 20;

struct Hooks {
    std::mutex mutex;
    SkinFileReader reader;
    TextLookup lookup;
    std::string layoutFolder;
};

Hooks& hooks() {
    static Hooks instance;
    return instance;
}

std::optional<std::string> readHostFile(const std::string& path) {
    platform::HostFile file = platform::readHostFile(path, kMaxPlainFileBytes);
    // An empty file counts as missing, so readSkinFile goes on to its next source instead of
    // returning no bytes.
    if (!file.read() || file.bytes.empty()) {
        return std::nullopt;
    }
    return std::move(file.bytes);
}

}  // namespace

void setSkinFileReader(SkinFileReader reader) {
    const std::lock_guard lock(hooks().mutex);
    hooks().reader = std::move(reader);
}

void setLayoutFolder(std::string hostFolder) {
    const std::lock_guard lock(hooks().mutex);
    hooks().layoutFolder = std::move(hostFolder);
}

void setTextLookup(TextLookup lookup) {
    const std::lock_guard lock(hooks().mutex);
    hooks().lookup = std::move(lookup);
}

std::optional<std::string> readSkinFile(const std::wstring& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    SkinFileReader reader;
    std::string layoutFolder;
    {
        const std::lock_guard lock(hooks().mutex);
        reader = hooks().reader;
        layoutFolder = hooks().layoutFolder;
    }
    // An empty answer from the reader or the package is treated like none, so the host-path
    // fallbacks still get a turn.
    std::optional<std::string> bytes = reader ? reader(name) : readResourceFile(name);
    if (bytes && !bytes->empty()) {
        return bytes;
    }
    if ((bytes = readHostFile(platform::toHostPath(name)))) {
        return bytes;
    }
    if (layoutFolder.empty()) {
        return std::nullopt;
    }
    std::string relative = platform::encodeUtf8(name);
    // Skin names use backslashes. For example, "img\bg.png" becomes "<layoutFolder>/img/bg.png".
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return readHostFile(layoutFolder + "/" + relative);
}

std::wstring resolveText(const std::wstring& text) {
    if (text.empty() || text.front() != L'@') {
        return text;
    }
    TextLookup lookup;
    {
        const std::lock_guard lock(hooks().mutex);
        lookup = hooks().lookup;
    }
    if (!lookup) {
        return resolveReference(text);
    }
    // The lookup receives the key without its '@'. For example, "@sure" asks for "sure", and a
    // miss returns the whole original text, '@' included.
    return lookup(text.substr(1)).value_or(text);
}

}  // namespace uikit
