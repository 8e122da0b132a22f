/*
 * Builds the bytes of a .lnk file for a ShellLink and writes them whole. linkTargetFacts stats the
 * target on the host to fill in the header's attributes, times, size and drive type.
 * encodeShellLink then writes, all little-endian through the put helpers, the 76-byte header, a
 * LinkInfo block (only for a drive path), the nonempty string fields and a terminal block.
 * saveShellLink joins the two and passes the result to replaceWholeFile, so a failed encoding
 * never touches the file on disk.
 */
#include "platform/shell_link.h"

#include <sys/stat.h>

#include "platform/codepage.h"
#include "platform/disks.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/shell_link_format.h"
#include "platform/whole_file.h"

namespace platform {
namespace {

namespace lnk = shell_link_format;

constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
// This is the VolumeID that linkInfo writes: four 32-bit fields plus the one NUL byte that is the
// label, so 16 + 1 = 0x11.
constexpr uint32_t kVolumeIdSize = 0x11;  // an empty label
constexpr uint64_t kFiletimeUnixEpoch = 116444736000000000ULL;

// The low byte goes first, so 0x1234 becomes the bytes 34 12. putU32 and putU64 build on this, so
// every number in the file is little-endian.
void putU16(std::string& out, uint16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void putU32(std::string& out, uint32_t value) {
    putU16(out, static_cast<uint16_t>(value & 0xFFFF));
    putU16(out, static_cast<uint16_t>(value >> 16));
}

void putU64(std::string& out, uint64_t value) {
    putU32(out, static_cast<uint32_t>(value));
    putU32(out, static_cast<uint32_t>(value >> 32));
}

// Converts host seconds since 1970 to 100 ns units and shifts them by the epoch constant. For
// tv_sec 1 and tv_nsec 500 that is kFiletimeUnixEpoch + 10000000 + 5. A time before 1970 gives 0,
// the same as an unknown time.
uint64_t filetime(const timespec& time) {
    if (time.tv_sec < 0) {
        return 0;
    }
    return kFiletimeUnixEpoch + static_cast<uint64_t>(time.tv_sec) * 10000000ULL +
           static_cast<uint64_t>(time.tv_nsec) / 100;
}

// "X:\..." with forward slashes turned and doubled separators folded, as the shell stores a
// path it has parsed; empty for anything but a drive path.
std::wstring localPath(const std::wstring& target) {
    // Needs a letter, a colon and a separator. "C:x" or "\\server\share" give empty, and then no
    // LinkInfo is written.
    if (target.size() < 3 || target[1] != L':' || (target[2] != L'\\' && target[2] != L'/') ||
        !((target[0] >= L'A' && target[0] <= L'Z') || (target[0] >= L'a' && target[0] <= L'z'))) {
        return {};
    }
    std::wstring path;
    for (wchar_t c : target) {
        c = c == L'/' ? L'\\' : c;
        if (c != L'\\' || path.empty() || path.back() != L'\\') {
            path.push_back(c);
        }
    }
    // Only a lower-case letter can be at or above 'a' here, since the check above let only letters
    // through.
    path[0] = static_cast<wchar_t>(path[0] >= L'a' ? path[0] - L'a' + L'A' : path[0]);
    return path;
}

// Builds LinkInfo with a VolumeID and both the 8-bit and UTF-16 base paths; both path suffixes are
// empty. For "C:\a" the offsets are 0x24, 53, 58, 59 and 69, and the size is 71, the same count as
// the bytes appended below.
std::string linkInfo(const std::wstring& path, uint32_t driveType) {
    const std::string ansi = encodeUtf8(path) + '\0';
    const std::string unicode = encodeUtf16Le(path) + std::string(2, '\0');
    const uint32_t volumeId = lnk::kLinkInfoUnicodeHeaderSize;
    const uint32_t basePath = volumeId + kVolumeIdSize;
    // suffix points just past the NUL-ended path, at the single NUL pushed after it.
    const uint32_t suffix = basePath + static_cast<uint32_t>(ansi.size());
    const uint32_t basePathUnicode = suffix + 1;
    const uint32_t suffixUnicode = basePathUnicode + static_cast<uint32_t>(unicode.size());
    const uint32_t size = suffixUnicode + 2;

    // Nine 4-byte header fields give the 0x24 bytes that volumeId assumes, so adding a field means
    // moving every offset.
    std::string out;
    putU32(out, size);
    putU32(out, lnk::kLinkInfoUnicodeHeaderSize);
    putU32(out, lnk::kVolumeIdAndLocalBasePath);
    putU32(out, volumeId);
    putU32(out, basePath);
    putU32(out, 0);  // no network location
    putU32(out, suffix);
    putU32(out, basePathUnicode);
    putU32(out, suffixUnicode);
    putU32(out, kVolumeIdSize);
    putU32(out, driveType);
    putU32(out, 0);     // serial number
    putU32(out, 0x10);  // label offset
    out.push_back('\0');
    out += ansi;
    out.push_back('\0');
    out += unicode;
    out += std::string(2, '\0');
    return out;
}

// The count is in UTF-16 units, not bytes, and no terminating NUL is written. A text over 65535
// units fails rather than being cut short.
bool putString(std::string& out, const std::wstring& text) {
    const std::string bytes = encodeUtf16Le(text);
    if (bytes.size() / 2 > lnk::kMaxStringUnits) {
        return false;
    }
    putU16(out, static_cast<uint16_t>(bytes.size() / 2));
    out += bytes;
    return true;
}

}  // namespace

LinkTargetFacts linkTargetFacts(const std::wstring& target) {
    LinkTargetFacts facts;
    const std::wstring path = localPath(target);
    // The drive type comes from the drive letter alone, so it is filled in even when the target
    // does not exist.
    facts.driveType = path.empty() ? 0 : driveType(path.substr(0, 3));
    struct stat info = {};
    const std::string host = toHostPath(target);
    if (host.empty() || stat(host.c_str(), &info) != 0) {
        return facts;
    }
    facts.attributes = S_ISDIR(info.st_mode) ? kAttributeDirectory : kAttributeArchive;
    // The host's status change time stands in as the creation time.
    facts.creationTime = filetime(info.st_ctim);
    facts.accessTime = filetime(info.st_atim);
    facts.writeTime = filetime(info.st_mtim);
    // A directory or other non-regular file records size 0; a file of 4 GiB or more keeps only its
    // low 32 bits.
    facts.fileSize = S_ISREG(info.st_mode) ? static_cast<uint32_t>(info.st_size) : 0;
    return facts;
}

std::string encodeShellLink(const ShellLink& link, const LinkTargetFacts& facts) {
    // kHasLinkInfo is set from the same path test that decides below whether linkInfo is appended,
    // so the flag and the block always agree.
    const std::wstring path = localPath(link.target);
    uint32_t flags = lnk::kIsUnicode;
    flags |= path.empty() ? 0 : lnk::kHasLinkInfo;
    flags |= link.workingFolder.empty() ? 0 : lnk::kHasWorkingDir;
    flags |= link.arguments.empty() ? 0 : lnk::kHasArguments;
    flags |= link.iconPath.empty() ? 0 : lnk::kHasIconLocation;

    std::string out;
    putU32(out, lnk::kHeaderSize);
    out.append(reinterpret_cast<const char*>(lnk::kLinkClsid), sizeof lnk::kLinkClsid);
    putU32(out, flags);
    putU32(out, facts.attributes);
    putU64(out, facts.creationTime);
    putU64(out, facts.accessTime);
    putU64(out, facts.writeTime);
    putU32(out, facts.fileSize);
    // A negative icon index keeps its bits: -1 is written as 0xFFFFFFFF.
    putU32(out, static_cast<uint32_t>(link.iconIndex));
    putU32(out, lnk::kShowNormal);
    // These are the hot key and then zeros that fill the header to kHeaderSize (76 bytes). No
    // target ID list flag is set, so LinkInfo follows the header directly.
    putU16(out, 0);  // hot key
    putU16(out, 0);
    putU64(out, 0);
    if (!path.empty()) {
        out += linkInfo(path, facts.driveType);
    }
    // The strings go in the order of their flag bits, and each is written only when it is
    // nonempty, matching the flags set above.
    for (const std::wstring* text : {&link.workingFolder, &link.arguments, &link.iconPath}) {
        if (!text->empty() && !putString(out, *text)) {
            // One oversized field discards the whole encoding; saveShellLink turns the empty
            // result into kErrorInvalidParameter.
            return {};
        }
    }
    putU32(out, 0);  // terminal block
    return out;
}

bool saveShellLink(const ShellLink& link, std::wstring_view path) {
    const std::string bytes = encodeShellLink(link, linkTargetFacts(link.target));
    if (bytes.empty()) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    return replaceWholeFile(path, bytes);
}

}  // namespace platform
