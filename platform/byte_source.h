#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_system.h"

// Random-access reads of a file or a memory block for the parsers of outside files: every read
// is checked against the end, so no offset taken from the data can reach past it.
namespace platform {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `count` bytes at `offset`; false when any of them lies past the end.
    virtual bool read(uint64_t offset, void* out, size_t count) const = 0;

    bool contains(uint64_t offset, uint64_t count) const {
        return offset <= size() && count <= size() - offset;
    }
    bool readU16(uint64_t offset, uint16_t* out) const;
    bool readU32(uint64_t offset, uint32_t* out) const;
    bool readU64(uint64_t offset, uint64_t* out) const;
    // `count` bytes as a string; false past the end.
    bool readBytes(uint64_t offset, uint64_t count, std::string* out) const;
};

class MemoryByteSource final : public ByteSource {
  public:
    explicit MemoryByteSource(std::string_view bytes) : m_bytes(bytes) {}
    uint64_t size() const override { return m_bytes.size(); }
    bool read(uint64_t offset, void* out, size_t count) const override;

  private:
    std::string_view m_bytes;
};

class FileByteSource final : public ByteSource {
  public:
    // Opens `hostPath`; valid() only for a regular file that could be opened for reading.
    explicit FileByteSource(const std::string& hostPath);

    bool valid() const { return m_file.valid(); }
    uint64_t size() const override { return m_size; }
    bool read(uint64_t offset, void* out, size_t count) const override;

  private:
    FileHandle m_file;
    uint64_t m_size = 0;  // fixed at open: a file that shrinks later fails its reads
};

}  // namespace platform
