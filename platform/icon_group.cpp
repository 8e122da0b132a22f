/*
 * Finds the group-icon resource with the requested id and checks its directory header. For each
 * entry it looks up the named icon resource, keeping images of at most 4 MiB that start with the
 * PNG signature. The icon images are indexed by id in a map whose pointers refer into the resource
 * listing, which outlives them.
 */
#include "platform/icon_group.h"

#include <map>

#include "platform/resources.h"

namespace platform {

namespace {

constexpr uint64_t kHeaderBytes = 6;
constexpr uint64_t kEntryBytes = 14;
constexpr uint64_t kImageIdOffset = 12;
// Far above a 256-pixel PNG; a bigger "icon" is not one.
constexpr uint64_t kMaxImageBytes = 4u << 20;
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

}  // namespace

std::vector<std::string> readIconGroup(const ByteSource& source, uint32_t id) {
    std::vector<std::string> images;
    const std::vector<ResourceEntry> entries = listResources(source);
    std::string group;
    std::map<uint32_t, const ResourceEntry*> imageEntries;
    // Only the first group with the id is read, since group is no longer empty afterwards; a
    // failed read of it ends the call with no images. Of duplicate icon ids, emplace keeps the
    // first.
    for (const ResourceEntry& entry : entries) {
        // Numeric types have no letters, so no case to ignore.
        if (entry.type == kGroupIconResourceType && entry.id == id && group.empty() &&
            !source.readBytes(entry.offset, entry.size, &group)) {
            return images;
        }
        if (entry.type == kIconResourceType) {
            imageEntries.emplace(entry.id, &entry);
        }
    }
    const MemoryByteSource directory(group);
    uint16_t reserved = 1;
    uint16_t type = 0;
    uint16_t count = 0;
    // An absent group leaves group empty, so the first readU16 fails. Example: count 4 needs 56
    // entry bytes after the 6-byte header.
    if (!directory.readU16(0, &reserved) || !directory.readU16(2, &type) ||
        !directory.readU16(4, &count) || reserved != 0 || type != 1 ||
        !directory.contains(kHeaderBytes, count * kEntryBytes)) {
        return images;
    }
    for (uint64_t i = 0; i < count; ++i) {
        uint16_t imageId = 0;
        directory.readU16(kHeaderBytes + i * kEntryBytes + kImageIdOffset, &imageId);
        const auto found = imageEntries.find(imageId);
        std::string image;
        if (found != imageEntries.end() && found->second->size <= kMaxImageBytes &&
            source.readBytes(found->second->offset, found->second->size, &image) &&
            image.starts_with(kPngSignature)) {
            images.push_back(std::move(image));
        }
    }
    return images;
}

std::vector<std::string> readModuleIconGroup(uint32_t id) {
    const FileByteSource self("/proc/self/exe");
    return self.valid() ? readIconGroup(self, id) : std::vector<std::string>{};
}

}  // namespace platform
