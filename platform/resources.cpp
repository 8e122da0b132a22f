/*
 * Reads and rewrites a resource trailer appended after a file's own bytes. readFooter checks the
 * last 32 bytes and their bounds, listResources walks the directory through readEntry, and
 * readResource returns the first entry whose id and type match. writeResources validates the new
 * resources and merges them with the old file's surviving ones. It then encodes a fresh trailer
 * that starts at the old trailer start, or at the end of a file without one, and writes the result
 * to a temp file that is renamed over the target. Any inconsistency found while reading yields no
 * resources at all rather than a partial list.
 */
#include "platform/resources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr char kMagic[8] = {'T', 'V', 'K', 'R', 'S', 'R', 'C', '1'};
constexpr uint64_t kFooterSize = 32;
constexpr uint32_t kMaxEntries = 4096;
constexpr uint32_t kMaxDirectoryBytes = 1u << 20;
// The bytes of an entry before its type: u32 id, u64 offset, u64 size and u16 type length, 22 in
// all.
constexpr uint64_t kFixedEntryBytes = 4 + 8 + 8 + 2;

struct Footer {
    uint64_t trailerStart = 0;
    uint64_t directoryOffset = 0;
    uint32_t directorySize = 0;
    uint32_t entryCount = 0;
};

std::optional<Footer> readFooter(const ByteSource& source) {
    if (source.size() < kFooterSize) {
        return std::nullopt;
    }
    // The footer begins at `at`; its fields are read at at+0, +8, +16 and +20, and the magic at
    // +24.
    const uint64_t at = source.size() - kFooterSize;
    Footer footer;
    char magic[sizeof kMagic];
    if (!source.readU64(at, &footer.trailerStart) ||
        !source.readU64(at + 8, &footer.directoryOffset) ||
        !source.readU32(at + 16, &footer.directorySize) ||
        !source.readU32(at + 20, &footer.entryCount) ||
        !source.read(at + 24, magic, sizeof magic) ||
        std::memcmp(magic, kMagic, sizeof kMagic) != 0) {
        return std::nullopt;
    }
    // The directory must end exactly where the footer starts, and the trailer start may not lie
    // after the directory. For example, with 20 own bytes, 9 data bytes and a 52-byte directory,
    // the footer is at 81 and directoryOffset is 29, so 81 - 29 == 52. Checking directoryOffset <=
    // at first keeps the subtraction from wrapping.
    const bool sane = footer.directorySize <= kMaxDirectoryBytes &&
                      footer.entryCount <= kMaxEntries && footer.directoryOffset <= at &&
                      at - footer.directoryOffset == footer.directorySize &&
                      footer.trailerStart <= footer.directoryOffset;
    return sane ? std::optional<Footer>(footer) : std::nullopt;
}

// Accepts only '!' through '~', so spaces, tabs and any byte of 127 or above are refused.
bool isValidType(std::string_view type) {
    return !type.empty() && type.size() <= kMaxResourceTypeLength &&
           std::all_of(type.begin(), type.end(), [](char c) { return c > ' ' && c < 127; });
}

// Only ASCII A-Z are folded. Because std::equal is given both ranges, it returns false when the
// lengths differ.
bool sameType(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// One directory entry at `cursor`, which moves past it; the entry's data must lie between the
// trailer start and the directory.
bool readEntry(const ByteSource& source, const Footer& footer, uint64_t end, uint64_t* cursor,
               ResourceEntry* entry) {
    // Each bound is checked as the remaining byte count (end - *cursor) rather than by adding to
    // the cursor, so a huge type length cannot overflow past end.
    uint16_t typeLength = 0;
    if (end - *cursor < kFixedEntryBytes || !source.readU32(*cursor, &entry->id) ||
        !source.readU64(*cursor + 4, &entry->offset) ||
        !source.readU64(*cursor + 12, &entry->size) || !source.readU16(*cursor + 20, &typeLength)) {
        return false;
    }
    *cursor += kFixedEntryBytes;
    if (typeLength > end - *cursor || !source.readBytes(*cursor, typeLength, &entry->type) ||
        !isValidType(entry->type)) {
        return false;
    }
    *cursor += typeLength;
    // The data must sit wholly between trailerStart and the directory. The size is compared with
    // directoryOffset - offset only after offset <= directoryOffset holds, so offset + size is
    // never computed and cannot wrap.
    return entry->size <= kMaxResourceBytes && entry->offset >= footer.trailerStart &&
           entry->offset <= footer.directoryOffset &&
           entry->size <= footer.directoryOffset - entry->offset;
}

// Writes the low `bytes` bytes of value, least significant first.
void appendLe(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Data blobs are laid out in input order starting at trailerStart, so each entry's offset is
// trailerStart plus the data written before it. The directory follows the data and the footer
// follows the directory, matching what readFooter checks.
std::string encodeTrailer(uint64_t trailerStart, const std::vector<NewResource>& resources) {
    std::string data;
    std::string directory;
    for (const NewResource& resource : resources) {
        appendLe(directory, resource.id, 4);
        appendLe(directory, trailerStart + data.size(), 8);
        appendLe(directory, resource.bytes.size(), 8);
        appendLe(directory, resource.type.size(), 2);
        directory += resource.type;
        data += resource.bytes;
    }
    std::string footer;
    appendLe(footer, trailerStart, 8);
    appendLe(footer, trailerStart + data.size(), 8);
    appendLe(footer, directory.size(), 4);
    appendLe(footer, resources.size(), 4);
    footer.append(kMagic, sizeof kMagic);
    return data + directory + footer;
}

// Applies the same type and size limits that readEntry enforces, so nothing is written that
// listResources would reject. Returns the first problem found.
std::optional<std::string> checkNewResources(const std::vector<NewResource>& resources) {
    for (const NewResource& resource : resources) {
        if (!isValidType(resource.type)) {
            return "resource type '" + resource.type + "' is not 1 to 64 printable characters";
        }
        if (resource.bytes.size() > kMaxResourceBytes) {
            return "resource " + resource.type + " " + std::to_string(resource.id) +
                   " is larger than 512 MiB";
        }
    }
    return std::nullopt;
}

// The kept resources of the old file followed by the new ones.
bool mergeResources(const ByteSource& old, const std::vector<NewResource>& added,
                    std::vector<NewResource>* merged) {
    // An old entry is dropped when any added resource has its id and a type equal ignoring ASCII
    // case. The surviving entries keep their old order and come before the added ones. If the
    // trailer is damaged, listResources is empty and no old resource is kept.
    for (const ResourceEntry& entry : listResources(old)) {
        const bool replaced = std::any_of(added.begin(), added.end(), [&](const NewResource& r) {
            return r.id == entry.id && sameType(r.type, entry.type);
        });
        if (replaced) {
            continue;
        }
        NewResource kept{entry.type, entry.id, {}};
        if (!old.readBytes(entry.offset, entry.size, &kept.bytes)) {
            return false;
        }
        merged->push_back(std::move(kept));
    }
    merged->insert(merged->end(), added.begin(), added.end());
    // The entry cap can still be exceeded when many resources are added.
    return merged->size() <= kMaxEntries;
}

// Loops because write may store fewer bytes than asked. EINTR is retried, and a zero result counts
// as failure so the loop cannot spin.
bool writeAll(int fd, const char* data, uint64_t count) {
    while (count > 0) {
        const ssize_t done = ::write(fd, data, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        data += done;
        count -= static_cast<uint64_t>(done);
    }
    return true;
}

// Copies the file's own bytes in chunks of at most 1 MiB rather than loading them whole.
bool copyPrefix(const ByteSource& source, uint64_t length, int fd) {
    std::string chunk;
    for (uint64_t at = 0; at < length; at += chunk.size()) {
        if (!source.readBytes(at, std::min<uint64_t>(length - at, 1u << 20), &chunk) ||
            !writeAll(fd, chunk.data(), chunk.size())) {
            return false;
        }
    }
    return true;
}

bool writeFileBody(const ByteSource& old, uint64_t ownBytes, const std::string& trailer,
                   const std::string& temp, mode_t mode) {
    // O_EXCL makes open fail if the temp name already exists, which is why writeResources unlinks
    // it first.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    bool ok = copyPrefix(old, ownBytes, fd) && writeAll(fd, trailer.data(), trailer.size()) &&
              fchmod(fd, mode) == 0;
    // close runs even when writing failed, so the descriptor is released, and its own result still
    // counts.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

}  // namespace

std::vector<ResourceEntry> listResources(const ByteSource& source) {
    const std::optional<Footer> footer = readFooter(source);
    if (!footer) {
        return {};
    }
    std::vector<ResourceEntry> entries;
    // Adding directorySize cannot overflow, because readFooter required directoryOffset +
    // directorySize to equal the footer position.
    uint64_t cursor = footer->directoryOffset;
    const uint64_t end = footer->directoryOffset + footer->directorySize;
    for (uint32_t i = 0; i < footer->entryCount; ++i) {
        ResourceEntry entry;
        if (!readEntry(source, *footer, end, &cursor, &entry)) {
            return {};
        }
        entries.push_back(std::move(entry));
    }
    // Bytes left over mean the directory is not the one the footer describes.
    return cursor == end ? entries : std::vector<ResourceEntry>();
}

std::optional<std::string> readResource(const ByteSource& source, std::string_view type,
                                        uint32_t id) {
    // Entries are scanned in file order and the first match wins, even if a later entry has the
    // same type and id.
    for (const ResourceEntry& entry : listResources(source)) {
        std::string bytes;
        if (entry.id == id && sameType(entry.type, type)) {
            return source.readBytes(entry.offset, entry.size, &bytes) ? std::optional(bytes)
                                                                      : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<std::string> readResource(const std::string& hostPath, std::string_view type,
                                        uint32_t id) {
    const FileByteSource file(hostPath);
    return file.valid() ? readResource(file, type, id) : std::nullopt;
}

std::optional<std::string> readModuleResource(std::string_view type, uint32_t id) {
    // On Linux, /proc/self/exe names the running executable.
    return readResource("/proc/self/exe", type, id);
}

bool writeResources(const std::string& hostPath, const std::vector<NewResource>& resources,
                    std::string* error) {
    if (const auto problem = checkNewResources(resources)) {
        *error = *problem;
        return false;
    }
    const FileByteSource old(hostPath);
    struct stat info = {};
    if (!old.valid() || stat(hostPath.c_str(), &info) != 0) {
        *error = "cannot read " + hostPath;
        return false;
    }
    std::vector<NewResource> merged;
    if (!mergeResources(old, resources, &merged)) {
        *error = "cannot read the resources already in " + hostPath;
        return false;
    }
    const std::optional<Footer> footer = readFooter(old);
    // With a valid footer, everything from trailerStart on is replaced; otherwise the whole file
    // counts as its own bytes and the trailer is appended.
    const uint64_t ownBytes = footer ? footer->trailerStart : old.size();
    const std::string trailer = encodeTrailer(ownBytes, merged);
    // The temp file sits beside the target, so rename stays on one filesystem and swaps the file
    // in one step. The pid keeps concurrent writers apart.
    const std::string temp = hostPath + ".resources." + std::to_string(getpid());
    unlink(temp.c_str());  // left by an earlier run that died
    // Only the permission bits, including setuid, setgid and sticky, are carried over.
    if (!writeFileBody(old, ownBytes, trailer, temp, info.st_mode & 07777) ||
        rename(temp.c_str(), hostPath.c_str()) != 0) {
        *error = "cannot write " + hostPath + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
