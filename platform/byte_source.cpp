/*
 * Implements the bounds-checked readers. The base class's integer and string reads are built on
 * the virtual read, which the memory and file sources each check against their own size. An
 * integer is assembled little-endian from bytes fetched in one read, so a value whose bytes
 * straddle the end fails as a whole. The file source takes its size once at construction and reads
 * with pread, so reads never move the descriptor's file position.
 */
#include "platform/byte_source.h"

#include "platform/host_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

template <typename T>
bool readLittleEndian(const ByteSource& source, uint64_t offset, T* out) {
    unsigned char bytes[sizeof(T)];
    if (!source.read(offset, bytes, sizeof(T))) {
        return false;
    }
    T value = 0;
    // Walks from the last byte down so that the first byte lands in the low bits: the bytes 0x34
    // 0x12 give 0x1234 for a uint16_t.
    for (size_t i = sizeof(T); i > 0; --i) {
        value = static_cast<T>((value << 8) | bytes[i - 1]);
    }
    *out = value;
    return true;
}

}  // namespace

bool ByteSource::readU16(uint64_t offset, uint16_t* out) const {
    return readLittleEndian(*this, offset, out);
}

bool ByteSource::readU32(uint64_t offset, uint32_t* out) const {
    return readLittleEndian(*this, offset, out);
}

bool ByteSource::readU64(uint64_t offset, uint64_t* out) const {
    return readLittleEndian(*this, offset, out);
}

bool ByteSource::readBytes(uint64_t offset, uint64_t count, std::string* out) const {
    // Checked before the resize, so a huge count taken from the data never allocates beyond the
    // end.
    if (!contains(offset, count)) {
        return false;
    }
    out->resize(count);
    return read(offset, out->data(), count);
}

bool MemoryByteSource::read(uint64_t offset, void* out, size_t count) const {
    if (!contains(offset, count)) {
        return false;
    }
    if (count > 0) {
        std::memcpy(out, m_bytes.data() + offset, count);
    }
    return true;
}

FileByteSource::FileByteSource(const std::string& hostPath)
    : m_file(openRegularHostFile(hostPath)) {
    // A FIFO or a device has no fixed end to check reads against: only regular files open.
    if (m_file.valid()) {
        // A negative size from the handle is clamped to 0, which makes every nonempty read fail.
        m_size = static_cast<uint64_t>(std::max<int64_t>(m_file.size(), 0));
    }
}

bool FileByteSource::read(uint64_t offset, void* out, size_t count) const {
    if (!valid() || !contains(offset, count)) {
        return false;
    }
    auto* cursor = static_cast<char*>(out);
    while (count > 0) {
        const ssize_t got = pread(m_file.fd(), cursor, count, static_cast<off_t>(offset));
        // An interrupted call is retried without counting any bytes.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the file ended before `count` bytes arrived, for example because it shrank
        // after opening; this fails instead of looping forever.
        if (got <= 0) {
            return false;
        }
        cursor += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace platform
