#include "toolkit/skin_files.h"

#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/paths.h"

namespace uikit {

namespace {

// Skin images are small; anything larger is not one of ours.
constexpr std::streamoff kMaxPlainFileBytes = 64 << 20;

struct Hooks {
    std::mutex mutex;
    SkinFileReader reader;
    TextLookup lookup;
};

Hooks& hooks() {
    static Hooks instance;
    return instance;
}

std::optional<std::string> readPlainFile(const std::wstring& name) {
    std::ifstream in(platform::toHostPath(name), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxPlainFileBytes) {
        return std::nullopt;
    }
    in.seekg(0);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

void setSkinFileReader(SkinFileReader reader) {
    const std::lock_guard lock(hooks().mutex);
    hooks().reader = std::move(reader);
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
    {
        const std::lock_guard lock(hooks().mutex);
        reader = hooks().reader;
    }
    if (reader) {
        if (std::optional<std::string> bytes = reader(name); bytes && !bytes->empty()) {
            return bytes;
        }
    }
    return readPlainFile(name);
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
        return text;
    }
    return lookup(text.substr(1)).value_or(text);
}

}  // namespace uikit
