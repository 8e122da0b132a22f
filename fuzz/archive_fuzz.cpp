#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolkit/archive_extractor.h"

namespace {

void putLe32(std::string& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>(value >> (8 * i));
    }
}

uint64_t readLe64(const std::string& bytes, size_t at) {
    uint64_t value = 0;
    for (size_t i = 8; i-- > 0;) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

uint32_t crcOf(const std::string& bytes, size_t at, size_t length) {
    return static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(length)));
}

// The same input with both header checksums made right, so the decoder's header parser sees the
// mutations instead of the checksum test refusing nearly all of them.
std::string withValidChecksums(std::string bytes) {
    if (bytes.size() < 32) {
        return bytes;
    }
    const uint64_t offset = readLe64(bytes, 12);
    const uint64_t size = readLe64(bytes, 20);
    const uint64_t rest = bytes.size() - 32;
    if (offset <= rest && size <= rest - offset) {
        putLe32(bytes, 28, crcOf(bytes, 32 + offset, size));
    }
    putLe32(bytes, 8, crcOf(bytes, 12, 20));
    return bytes;
}

void extract(const std::string& archive) {
    uikit::ArchiveExtractor::extractEach(
        archive.data(), archive.size(),
        [](const std::wstring& name, const unsigned char* bytes, size_t length) {
            // Only safe names and whole, non-empty files ever reach a sink.
            if (!uikit::ArchiveExtractor::isSafeEntryName(name) || bytes == nullptr ||
                length == 0) {
                std::abort();
            }
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    extract(input);
    extract(withValidChecksums(input));
    return 0;
}
