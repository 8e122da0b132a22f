/*
 * Unpacks 7z archives held in memory, either handing each file's bytes to a callback or writing
 * the tree under a folder. Both public operations go through forEachEntry. It first checks the
 * start and end headers itself, then opens the block with the decoder under a UTF-8 thread locale.
 * It walks the entries in archive order, refusing unsafe names, links and other non-regular kinds.
 * Each operation's visitor reads an entry's data through readEntryData, whose offset and length
 * checks turn decoder results into the class's codes. Any nonzero code stops the walk at once, so
 * entries before it have already been delivered or written.
 */
#include "toolkit/archive_extractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <locale.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "platform/access_rights.h"
#include "platform/file_system.h"
#include "utility/strings.h"

namespace uikit {

namespace {

constexpr unsigned char kSignature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// The start header is 32 bytes: the signature, a byte at offset 6 that must be zero, a CRC of
// bytes 12 to 31 at offset 8, then the end header's offset (at 12) and size (at 20), counted from
// byte 32, and the end header's CRC at 28.
constexpr size_t kStartHeaderSize = 32;
// What a file is given up front; larger files grow as their bytes arrive, so a lying size in
// a damaged header cannot claim memory it never fills.
constexpr size_t kMaxReserve = 64u << 20;

// Little-endian: bytes 01 02 03 04 give 0x04030201.
uint32_t readLe32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

uint64_t readLe64(const unsigned char* p) {
    return readLe32(p) | uint64_t{readLe32(p + 4)} << 32;
}

// zlib's crc32 takes a uInt length, so the bytes go in pieces of at most 2^30, each call carrying
// the running CRC; a length of 3·2^30 takes three calls.
uint32_t crcOf(const unsigned char* bytes, uint64_t length) {
    uLong crc = crc32(0, nullptr, 0);
    while (length > 0) {
        const auto piece = static_cast<uInt>(std::min<uint64_t>(length, 1u << 30));
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

// The signature header and the end header's bounds and checksums, checked before the decoder
// sees the archive: it would report all of these as one generic failure.
int checkHeaders(const unsigned char* data, size_t size) {
    // Only the bytes present are compared, so a short input that disagrees with the signature is
    // kNotAnArchive, while one that agrees falls through to kUnexpectedEnd below. The size test
    // keeps a null pointer with size zero away from memcmp.
    if (size > 0 && std::memcmp(data, kSignature, std::min(size, sizeof kSignature)) != 0) {
        return ArchiveExtractor::kNotAnArchive;
    }
    if (size < kStartHeaderSize) {
        return ArchiveExtractor::kUnexpectedEnd;
    }
    // A nonzero byte here is reported as unsupported rather than parsed.
    if (data[6] != 0) {
        return ArchiveExtractor::kUnsupported;
    }
    // The start header CRC covers the end header's offset, size and CRC, so a flipped bit in any
    // of them is caught here.
    if (crcOf(data + 12, 20) != readLe32(data + 8)) {
        return ArchiveExtractor::kCrcMismatch;
    }
    const uint64_t nextOffset = readLe64(data + 12);
    const uint64_t nextSize = readLe64(data + 20);
    const uint64_t rest = size - kStartHeaderSize;
    // Written as a subtraction so huge stored values cannot overflow: with 1000 bytes, rest is
    // 968, and an offset of 900 with a size of 100 fails since 100 > 68.
    if (nextOffset > rest || nextSize > rest - nextOffset) {
        return ArchiveExtractor::kUnexpectedEnd;
    }
    if (crcOf(data + kStartHeaderSize + nextOffset, nextSize) != readLe32(data + 28)) {
        return ArchiveExtractor::kCrcMismatch;
    }
    return ArchiveExtractor::kOk;
}

bool mentions(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

// The decoder states its failures in words; these are the ones with a code of their own.
int codeOfFailure(archive* reader, int fallback) {
    const char* message = archive_error_string(reader);
    const std::string_view text = message ? message : "";
    // Memory exhaustion is told by errno, not by the message, and wins over any wording.
    if (archive_errno(reader) == ENOMEM) {
        return ArchiveExtractor::kOutOfMemory;
    }
    // Checked in this order, so a message naming both a CRC and a truncation counts as a CRC
    // mismatch.
    if (mentions(text, "CRC")) {
        return ArchiveExtractor::kCrcMismatch;
    }
    // Fragments without their first letter match both capitalizations, such as "Truncated" and
    // "truncated".
    if (mentions(text, "runcated") || mentions(text, "remature end")) {
        return ArchiveExtractor::kUnexpectedEnd;
    }
    if (mentions(text, "nsupported") || mentions(text, "not supported")) {
        return ArchiveExtractor::kUnsupported;
    }
    return fallback;
}

// The decoder turns the archive's UTF-16 names into the thread's multibyte encoding; under the
// "C" locale every name outside ASCII would be lost.
class Utf8Names {
  public:
    // If the "C.UTF-8" locale cannot be made, nothing changes and names decode under the thread's
    // current locale; uselocale affects only the calling thread.
    Utf8Names() : m_utf8(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr)) {
        if (m_utf8 != nullptr) {
            m_previous = uselocale(m_utf8);
        }
    }
    ~Utf8Names() {
        if (m_utf8 != nullptr) {
            // Puts back whatever locale the thread had before, which may be the global one.
            uselocale(m_previous);
            freelocale(m_utf8);
        }
    }
    Utf8Names(const Utf8Names&) = delete;
    Utf8Names& operator=(const Utf8Names&) = delete;

  private:
    locale_t m_utf8;
    locale_t m_previous = nullptr;
};

struct ArchiveFree {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

// Prefers the wide name; the UTF-8 form is a fallback, and an entry with neither gets an empty
// name, which isSafeEntryName refuses.
std::wstring entryName(archive_entry* entry) {
    if (const wchar_t* wide = archive_entry_pathname_w(entry)) {
        return wide;
    }
    const char* utf8 = archive_entry_pathname_utf8(entry);
    return utf8 ? utility::utf8ToWide(utf8) : std::wstring();
}

enum class EntryKind { kFolder, kFile, kRefused };

EntryKind kindOf(archive_entry* entry, const std::wstring& name) {
    // Hard links are refused whatever their type, and the default branch refuses symbolic links
    // and anything else that is neither a folder nor a regular file.
    if (!ArchiveExtractor::isSafeEntryName(name) || archive_entry_hardlink(entry) != nullptr) {
        return EntryKind::kRefused;
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            return EntryKind::kFolder;
        case AE_IFREG:
            return EntryKind::kFile;
        default:
            return EntryKind::kRefused;
    }
}

using Consumer = std::function<int(const unsigned char* bytes, size_t length)>;

// Hands the entry's bytes to `consume` in order; the decoder's CRC verdict arrives with the
// last block, so that block is consumed before the mismatch is reported.
int readEntryData(archive* reader, int64_t expected, const Consumer& consume) {
    int64_t done = 0;
    for (;;) {
        const void* block = nullptr;
        size_t length = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(reader, &block, &length, &offset);
        if (result == ARCHIVE_EOF) {
            break;
        }
        // Below ARCHIVE_WARN is a failure; the current block is not handed on.
        if (result < ARCHIVE_WARN) {
            return codeOfFailure(reader, ArchiveExtractor::kCorruptData);
        }
        // Blocks must follow each other from offset 0; a gap or overlap is treated as corrupt
        // data.
        if (offset != done) {
            return ArchiveExtractor::kCorruptData;
        }
        if (length > 0) {
            if (const int code = consume(static_cast<const unsigned char*>(block), length)) {
                return code;
            }
            done += static_cast<int64_t>(length);
        }
        // A warning is reported only after its block was consumed, which is how a CRC failure on
        // the last block reaches the caller with the whole file already written.
        if (result == ARCHIVE_WARN) {
            return codeOfFailure(reader, ArchiveExtractor::kCorruptData);
        }
    }
    // The decoder ended cleanly but with a different byte count than the header gave: a 100-byte
    // entry that yields 60 gives kUnexpectedEnd.
    return done == expected ? ArchiveExtractor::kOk : ArchiveExtractor::kUnexpectedEnd;
}

struct Entry {
    std::wstring name;
    EntryKind kind;
    int64_t size;
};

using Visitor = std::function<int(archive* reader, const Entry& entry)>;

int forEachEntry(const void* data, size_t size, const Visitor& visit) {
    // A null pointer is accepted only with size zero, which then fails the header check as
    // kUnexpectedEnd.
    if (data == nullptr && size > 0) {
        return ArchiveExtractor::kBadParameter;
    }
    if (const int code = checkHeaders(static_cast<const unsigned char*>(data), size)) {
        return code;
    }
    // Declared before the reader, so the reader is freed before the thread's locale is restored.
    const Utf8Names names;
    ArchivePtr reader(archive_read_new());
    if (!reader) {
        return ArchiveExtractor::kOutOfMemory;
    }
    archive_read_support_format_7zip(reader.get());
    if (archive_read_open_memory(reader.get(), data, size) != ARCHIVE_OK) {
        return codeOfFailure(reader.get(), ArchiveExtractor::kMalformedArchive);
    }
    for (;;) {
        archive_entry* header = nullptr;
        const int result = archive_read_next_header(reader.get(), &header);
        if (result == ARCHIVE_EOF) {
            return ArchiveExtractor::kOk;
        }
        if (result < ARCHIVE_WARN) {
            return codeOfFailure(reader.get(), ArchiveExtractor::kMalformedArchive);
        }
        // kind is set after construction because kindOf needs the decoded name.
        Entry entry{entryName(header), EntryKind::kRefused, archive_entry_size(header)};
        entry.kind = kindOf(header, entry.name);
        // A refused entry ends the whole walk, not just that entry; a negative size counts as
        // malformed too.
        if (entry.kind == EntryKind::kRefused || entry.size < 0) {
            return ArchiveExtractor::kMalformedArchive;
        }
        // A nonzero code from the visitor stops the walk and is returned unchanged.
        if (const int code = visit(reader.get(), entry)) {
            return code;
        }
    }
}

// "C:\\deep" becomes "C:\\deep\\"; an empty folder stays empty.
std::wstring withSeparator(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') {
        folder += L'\\';
    }
    return folder;
}

bool makeFolder(const std::wstring& path) {
    const uint32_t result = platform::createDirectoryTree(path);
    return result == 0 || result == 183;
}

int writeEntry(archive* reader, const Entry& entry, const std::wstring& folder) {
    std::wstring path = folder + entry.name;
    // Stored names use '/', so all separators become '\\' before folders are made: "C:\\out\\"
    // plus "dir/r1.bin" gives "C:\\out\\dir\\r1.bin".
    std::replace(path.begin(), path.end(), L'/', L'\\');
    if (entry.kind == EntryKind::kFolder) {
        return makeFolder(path) ? ArchiveExtractor::kOk : ArchiveExtractor::kOpenOutputFailed;
    }
    const size_t slash = path.rfind(L'\\');
    // The parent folder is made for every file, so a file does not depend on its folder's entry
    // having come first.
    if (slash != std::wstring::npos && !makeFolder(path.substr(0, slash))) {
        return ArchiveExtractor::kOpenOutputFailed;
    }
    platform::FileHandle file =
        platform::createFile(path, platform::kGenericWrite, platform::Disposition::kCreateAlways);
    if (!file.valid()) {
        return ArchiveExtractor::kOpenOutputFailed;
    }
    // Bytes are written as each block arrives, so on a CRC failure the whole file is already on
    // disk.
    return readEntryData(reader, entry.size, [&file](const unsigned char* bytes, size_t length) {
        return file.write(bytes, length) ? ArchiveExtractor::kOk
                                         : ArchiveExtractor::kWriteOutputFailed;
    });
}

}  // namespace

bool ArchiveExtractor::isSafeEntryName(const std::wstring& name) {
    if (name.empty() || name.front() == L'/' || name.front() == L'\\' ||
        name.find(L':') != std::wstring::npos) {
        return false;
    }
    size_t start = 0;
    // Splits on either separator and refuses only a component that is exactly "..": "a..b/c.."
    // passes, "a/.." fails. With "a/", the last pass sees the empty component after the slash and
    // leaves with start at 3.
    while (start <= name.size()) {
        const size_t end = std::min(name.find_first_of(L"/\\", start), name.size());
        if (name.compare(start, end - start, L"..") == 0) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

int ArchiveExtractor::extractEach(const void* data, size_t size, const Sink& sink) {
    try {
        return forEachEntry(data, size, [&sink](archive* reader, const Entry& entry) {
            // Folders and empty files are never delivered to the sink.
            if (entry.kind == EntryKind::kFolder || entry.size == 0) {
                return static_cast<int>(kOk);
            }
            std::vector<unsigned char> bytes;
            // Reserves at most kMaxReserve up front: a 10-byte entry reserves 10, a 1 GiB entry
            // reserves 64 MiB and grows from there.
            bytes.reserve(std::min<uint64_t>(static_cast<uint64_t>(entry.size), kMaxReserve));
            const int code =
                readEntryData(reader, entry.size, [&bytes](const unsigned char* p, size_t n) {
                    bytes.insert(bytes.end(), p, p + n);
                    return static_cast<int>(kOk);
                });
            if (code == kOk) {
                // The sink sees a file only after its data, and so its CRC, has passed; the vector
                // is gone once the call returns.
                sink(entry.name, bytes.data(), bytes.size());
            }
            return code;
        });
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

int ArchiveExtractor::extractToFolder(const void* data, size_t size, const std::wstring& folder) {
    const std::wstring target = withSeparator(folder);
    try {
        return forEachEntry(data, size, [&target](archive* reader, const Entry& entry) {
            return writeEntry(reader, entry, target);
        });
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

}  // namespace uikit
