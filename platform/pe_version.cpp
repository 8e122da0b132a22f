/*
 * Reads the fixed version block of a Windows executable from a ByteSource. readFixedFileInfo first
 * asks readResource for the version type and id and decodes what it returns; only when that gives
 * nothing is the file parsed as a PE image. PeImage checks the MZ and PE signatures, takes the
 * resource directory's RVA from the optional header and reads the section table, then maps RVAs to
 * file offsets only inside one section's raw data. findVersionData walks the resource tree, type
 * then id then language, to a data entry, and parseVersionInfo checks the VS_VERSIONINFO header
 * before decodeFixedFileInfo reads the little-endian words that follow.
 */
#include "platform/pe_version.h"

#include <array>
#include <cstdio>
#include <vector>

#include "platform/resources.h"

namespace platform {
namespace {

constexpr uint32_t kPe32Magic = 0x10B;
constexpr uint32_t kPe32PlusMagic = 0x20B;
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint16_t kMaxSections = 96;  // the Windows loader refuses more
constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVsVersionInfoId = 1;
// Set in an entry's offset when it points at another directory rather than at a data entry.
constexpr uint32_t kHighBit = 0x80000000u;
constexpr std::u16string_view kVersionKey = u"VS_VERSION_INFO";

// Only what fileOffset needs: the section's address in memory and the size and offset of its bytes
// in the file.
struct Section {
    uint32_t virtualAddress = 0;
    uint32_t rawSize = 0;
    uint32_t rawOffset = 0;
};

struct DirectoryEntry {
    uint32_t name = 0;
    uint32_t offset = 0;
};

// Builds the value from the highest byte down, so bytes 01 02 03 04 at `at` give 0x04030201; every
// caller reads within a string it has already filled to that length.
uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i > 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
    }
    return value;
}

// The mapped view of a PE file as far as reading resources needs it.
class PeImage {
  public:
    // Keeps a reference to source, so the source must outlive the image.
    explicit PeImage(const ByteSource& source) : m_source(source) {}

    // Headers, section table and the resource directory's address.
    bool load() { return loadHeaders() && m_resourceRva != 0; }

    // The file offset of `count` bytes at `rva`, all inside one section's file data.
    std::optional<uint64_t> fileOffset(uint64_t rva, uint64_t count) const {
        // rva - virtualAddress may equal rawSize only for a zero count, and comparing count with
        // the bytes left avoids overflow. Example: a section at 0x1000 with 0x200 raw bytes admits
        // rva 0x11F0 with count 0x10 but not with count 0x20.
        for (const Section& s : m_sections) {
            if (rva >= s.virtualAddress && rva - s.virtualAddress <= s.rawSize &&
                count <= s.rawSize - (rva - s.virtualAddress)) {
                const uint64_t offset = s.rawOffset + (rva - s.virtualAddress);
                // The section table may claim more bytes than the file holds, so the range is
                // checked against the source as well.
                return m_source.contains(offset, count) ? std::optional(offset) : std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Reads only when fileOffset places all `count` bytes inside one section and inside the file.
    bool readAt(uint64_t rva, uint64_t count, std::string* out) const {
        const auto offset = fileOffset(rva, count);
        return offset && m_source.readBytes(*offset, count, out);
    }

    // The entries of the resource directory at `offset` in the resource section.
    std::optional<std::vector<DirectoryEntry>> directory(uint32_t offset) const {
        std::string header;
        if (!readAt(uint64_t{m_resourceRva} + offset, 16, &header)) {
            return std::nullopt;
        }
        // Bytes 12 and 14 of the header hold the named and id entry counts; le32 puts the named
        // count in the low half and the id count in the high half, and both kinds follow as 8-byte
        // entries.
        const uint32_t counts = le32(header, 12);
        const uint64_t total = (counts & 0xFFFF) + (counts >> 16);
        std::string raw;
        // Each count is at most 0xFFFF, so total * 8 stays small; readAt refuses a table that runs
        // past its section.
        if (!readAt(uint64_t{m_resourceRva} + offset + 16, total * 8, &raw)) {
            return std::nullopt;
        }
        std::vector<DirectoryEntry> entries(total);
        for (size_t i = 0; i < total; ++i) {
            entries[i] = {le32(raw, i * 8), le32(raw, i * 8 + 4)};
        }
        return entries;
    }

    uint32_t resourceRva() const { return m_resourceRva; }

  private:
    // The file must start with "MZ", whose 32-bit field at 0x3C gives the offset of the "PE\0\0"
    // signature.
    bool loadHeaders() {
        uint16_t mz = 0;
        uint32_t peOffset = 0;
        uint32_t signature = 0;
        if (!m_source.readU16(0, &mz) || mz != 0x5A4D || !m_source.readU32(0x3C, &peOffset) ||
            !m_source.readU32(peOffset, &signature) || signature != 0x00004550) {
            return false;
        }
        uint16_t sectionCount = 0;
        uint16_t optionalSize = 0;
        // The COFF header follows the 4-byte signature: section count at +6, optional header size
        // at +20, and the optional header itself at +24.
        if (!m_source.readU16(uint64_t{peOffset} + 6, &sectionCount) ||
            !m_source.readU16(uint64_t{peOffset} + 20, &optionalSize) ||
            sectionCount > kMaxSections) {
            return false;
        }
        const uint64_t optional = uint64_t{peOffset} + 24;
        return loadResourceDirectory(optional, optionalSize) &&
               loadSections(optional + optionalSize, sectionCount);
    }

    bool loadResourceDirectory(uint64_t optional, uint16_t optionalSize) {
        uint16_t magic = 0;
        if (!m_source.readU16(optional, &magic) ||
            (magic != kPe32Magic && magic != kPe32PlusMagic)) {
            return false;
        }
        // The data-directory count sits at 92 in a PE32 optional header and at 108 in PE32+, whose
        // wider fields push it 16 bytes on; 8-byte directories follow, the resource one at index
        // 2, so for PE32 entryAt is 92 + 4 + 16 = 112.
        const uint64_t countAt = magic == kPe32Magic ? 92 : 108;
        const uint64_t entryAt = countAt + 4 + kResourceDirectoryIndex * 8;
        uint32_t directoryCount = 0;
        // The entry must lie within the declared optional header (for PE32, optionalSize at least
        // 120) and the count must cover index 2, or there is no resource directory to use.
        return entryAt + 8 <= optionalSize &&
               m_source.readU32(optional + countAt, &directoryCount) &&
               directoryCount > kResourceDirectoryIndex &&
               m_source.readU32(optional + entryAt, &m_resourceRva);
    }

    // Each 40-byte section header holds VirtualAddress at 12, SizeOfRawData at 16 and
    // PointerToRawData at 20; kMaxSections caps the table at 3840 bytes.
    bool loadSections(uint64_t table, uint16_t count) {
        std::string raw;
        if (!m_source.readBytes(table, uint64_t{count} * 40, &raw)) {
            return false;
        }
        for (size_t i = 0; i < count; ++i) {
            m_sections.push_back(
                {le32(raw, i * 40 + 12), le32(raw, i * 40 + 16), le32(raw, i * 40 + 20)});
        }
        return true;
    }

    const ByteSource& m_source;
    std::vector<Section> m_sections;
    uint32_t m_resourceRva = 0;
};

// The subdirectory an entry names; level 3 (the language) is the one data entry.
std::optional<uint32_t> subdirectory(const DirectoryEntry& entry) {
    // Example: 0x80000018 names the directory at 0x18 within the resource section, while
    // 0x00000018 names a data entry.
    return entry.offset & kHighBit ? std::optional(entry.offset & ~kHighBit) : std::nullopt;
}

// Returns the first entry with this id, so duplicates after it are never seen.
std::optional<DirectoryEntry> findId(const std::vector<DirectoryEntry>& entries, uint32_t id) {
    for (const DirectoryEntry& entry : entries) {
        if (entry.name == id) {  // a named entry has the high bit set and never matches
            return entry;
        }
    }
    return std::nullopt;
}

// The RVA and size of the version resource's data.
std::optional<std::pair<uint32_t, uint32_t>> findVersionData(const PeImage& image) {
    // Level one lists resource types, where RT_VERSION is 16.
    const auto types = image.directory(0);
    const auto type = types ? findId(*types, kRtVersion) : std::nullopt;
    const auto idsAt = type ? subdirectory(*type) : std::nullopt;
    const auto ids = idsAt ? image.directory(*idsAt) : std::nullopt;
    if (!ids || ids->empty()) {
        return std::nullopt;
    }
    // With no entry of id 1 the first id is used, so a version resource stored under another id
    // still counts.
    const DirectoryEntry id = findId(*ids, kVsVersionInfoId).value_or(ids->front());
    const auto languagesAt = subdirectory(id);
    const auto languages = languagesAt ? image.directory(*languagesAt) : std::nullopt;
    // Only the first language is read, and it must be a data entry; one pointing at yet another
    // directory is refused.
    if (!languages || languages->empty() || subdirectory(languages->front())) {
        return std::nullopt;
    }
    std::string data;
    // A data entry is 16 bytes, starting with the data's RVA and then its size.
    if (!image.readAt(uint64_t{image.resourceRva()} + languages->front().offset, 16, &data)) {
        return std::nullopt;
    }
    return std::pair(le32(data, 0), le32(data, 4));
}

// VS_VERSIONINFO: u16 length, u16 value length, u16 type, the key "VS_VERSION_INFO" in UTF-16
// with its terminator, padding to 32 bits, then the fixed block as its value.
std::optional<FixedFileInfo> parseVersionInfo(const PeImage& image, uint32_t rva, uint32_t size) {
    // The key begins after three u16 fields at byte 6; 15 characters plus the terminator take 32
    // bytes, so keyEnd is 38 and valueAt rounds up to 40.
    constexpr uint32_t keyEnd = 6 + (kVersionKey.size() + 1) * 2;
    constexpr uint32_t valueAt = (keyEnd + 3) & ~3u;
    std::string head;
    if (size < valueAt + kFixedFileInfoSize ||
        !image.readAt(rva, valueAt + kFixedFileInfoSize, &head)) {
        return std::nullopt;
    }
    const uint32_t lengths = le32(head, 0);
    const uint32_t length = lengths & 0xFFFF;
    const uint32_t valueLength = lengths >> 16;
    // The declared length may not exceed the resource data yet must reach past the fixed block,
    // and the value length must cover that block.
    if (length > size || length < valueAt + kFixedFileInfoSize ||
        valueLength < kFixedFileInfoSize) {
        return std::nullopt;
    }
    // Compares the key one UTF-16LE unit at a time, terminator included, so a resource under any
    // other key is refused.
    for (size_t i = 0; i <= kVersionKey.size(); ++i) {
        const char16_t expected = i < kVersionKey.size() ? kVersionKey[i] : u'\0';
        const auto low = static_cast<unsigned char>(head[6 + i * 2]);
        const auto high = static_cast<unsigned char>(head[7 + i * 2]);
        if (char16_t(low | (high << 8)) != expected) {
            return std::nullopt;
        }
    }
    return decodeFixedFileInfo(std::string_view(head).substr(valueAt));
}

}  // namespace

// Writes the signature and then the twelve fields, each as four little-endian bytes, in the order
// decodeFixedFileInfo reads them back.
std::string encodeFixedFileInfo(const FixedFileInfo& info) {
    const std::array<uint32_t, 13> words = {
        kFixedFileInfoSignature, info.structVersion,    info.fileVersionMs,
        info.fileVersionLs,      info.productVersionMs, info.productVersionLs,
        info.fileFlagsMask,      info.fileFlags,        info.fileOs,
        info.fileType,           info.fileSubtype,      info.fileDateMs,
        info.fileDateLs};
    std::string bytes;
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i) {
            bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
        }
    }
    return bytes;
}

std::optional<FixedFileInfo> decodeFixedFileInfo(std::string_view bytes) {
    if (bytes.size() < kFixedFileInfoSize) {
        return std::nullopt;
    }
    // Copied into a std::string because le32 reads from one; only the first kFixedFileInfoSize
    // bytes are used.
    const std::string block(bytes.substr(0, kFixedFileInfoSize));
    if (le32(block, 0) != kFixedFileInfoSignature) {
        return std::nullopt;
    }
    FixedFileInfo info;
    uint32_t* const fields[] = {&info.structVersion,    &info.fileVersionMs,    &info.fileVersionLs,
                                &info.productVersionMs, &info.productVersionLs, &info.fileFlagsMask,
                                &info.fileFlags,        &info.fileOs,           &info.fileType,
                                &info.fileSubtype,      &info.fileDateMs,       &info.fileDateLs};
    for (size_t i = 0; i < std::size(fields); ++i) {
        *fields[i] = le32(block, 4 + i * 4);
    }
    return info;
}

std::string fileVersionText(const FixedFileInfo& info) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(info.fileVersionMs >> 16),
                  int(info.fileVersionMs & 0xFFFF), int(info.fileVersionLs >> 16),
                  int(info.fileVersionLs & 0xFFFF));
    return text;
}

// Parses the file as a PE image only, without asking readResource first.
std::optional<FixedFileInfo> readPeFixedFileInfo(const ByteSource& source) {
    PeImage image(source);
    if (!image.load()) {
        return std::nullopt;
    }
    const auto data = findVersionData(image);
    return data ? parseVersionInfo(image, data->first, data->second) : std::nullopt;
}

// A block returned by readResource that then fails to decode gives nullopt; the PE parse is tried
// only when readResource returns nothing.
std::optional<FixedFileInfo> readFixedFileInfo(const ByteSource& source) {
    if (const auto own = readResource(source, kVersionResourceType, kVersionResourceId)) {
        return decodeFixedFileInfo(*own);
    }
    return readPeFixedFileInfo(source);
}

std::optional<FixedFileInfo> readFixedFileInfo(const std::string& hostPath) {
    // A file that cannot be opened gives nullopt without any parse attempt.
    const FileByteSource file(hostPath);
    return file.valid() ? readFixedFileInfo(file) : std::nullopt;
}

}  // namespace platform
