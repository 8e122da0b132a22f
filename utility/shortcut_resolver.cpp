#include "utility/shortcut_resolver.h"

#include <optional>

#include "platform/paths.h"
#include "platform/shell_link_format.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace utility::usystem {
namespace {

namespace lnk = platform::shell_link_format;

constexpr size_t kBasePathBytes = 516;

bool hasLinkExtension(const std::wstring& path) {
    std::wstring extension = path.substr(path.size() - 4);
    toLowerAscii(extension);
    return extension == L".lnk";
}

// Where the link's local base path starts. Without a local path there is nothing to answer
// with: the bytes at the offset would be whatever lies there.
std::optional<uint64_t> localBasePath(const platform::ByteSource& link) {
    uint32_t headerSize = 0;
    uint32_t flags = 0;
    if (!link.readU32(0, &headerSize) || headerSize != lnk::kHeaderSize ||
        !link.readU32(lnk::kFlagsOffset, &flags)) {
        return std::nullopt;
    }
    uint64_t info = lnk::kHeaderSize;
    if (flags & lnk::kHasTargetIdList) {
        uint16_t idListSize = 0;
        if (!link.readU16(info, &idListSize)) {
            return std::nullopt;
        }
        info += 2 + idListSize;
    }
    uint32_t infoSize = 0;
    uint32_t infoFlags = 0;
    uint32_t offset = 0;
    if (!(flags & lnk::kHasLinkInfo) || !link.readU32(info, &infoSize) ||
        !link.readU32(info + lnk::kLinkInfoFlagsOffset, &infoFlags) ||
        !(infoFlags & lnk::kVolumeIdAndLocalBasePath) ||
        !link.readU32(info + lnk::kLocalBasePathOffsetOffset, &offset) ||
        offset < lnk::kLinkInfoHeaderSize || offset >= infoSize) {
        return std::nullopt;
    }
    return info + offset;
}

// The zero-terminated path at `position`; empty, with a log line, when it does not fit the
// buffer. False when the file ends first.
bool readBasePath(const platform::ByteSource& link, uint64_t position, std::string& bytes) {
    for (;; ++position) {
        char c = 0;
        if (!link.read(position, &c, 1)) {
            return false;
        }
        if (c == '\0') {
            return true;
        }
        if (bytes.size() + 1 >= kBasePathBytes) {
            writeLog("utility::usystem::resolveShortcutFromFile", __LINE__,
                     L"resolveShortcutFromFile buffer is too small");
            bytes.clear();
            return true;
        }
        bytes.push_back(c);
    }
}

}  // namespace

uint32_t resolveShortcutFromBytes(const platform::ByteSource& link, std::wstring& target) {
    const std::optional<uint64_t> position = localBasePath(link);
    std::string bytes;
    if (!position || !readBasePath(link, *position, bytes)) {
        return kResolveInvalidParameter;
    }
    target = ansiToWide(bytes);
    return 0;
}

uint32_t resolveShortcutFromFile(const std::wstring& path, std::wstring& target) {
    if (path.size() < 5 || !hasLinkExtension(path)) {
        return kResolveFail;
    }
    // This layer has no installer service, so no link is an advertised one: every link is read
    // as a file.
    const std::string host = platform::toHostPath(path);
    if (host.empty()) {
        return kResolveInvalidParameter;
    }
    const platform::FileByteSource link(host);
    if (!link.valid()) {
        return kResolveInvalidParameter;
    }
    return resolveShortcutFromBytes(link, target);
}

}  // namespace utility::usystem
