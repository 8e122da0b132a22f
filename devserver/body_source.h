#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace devserver {

// The bytes of a response body, read piece by piece so large files never sit in memory.
class BodySource {
  public:
    virtual ~BodySource() = default;
    virtual uint64_t size() const = 0;
    // Fills `out` completely from `offset`; false when the bytes are no longer there.
    virtual bool read(uint64_t offset, std::span<char> out) = 0;
    virtual std::string contentType() const = 0;
    // The strong ETag and the Last-Modified date of the bytes; empty when they have none.
    virtual std::string etag() const { return {}; }
    virtual std::string lastModified() const { return {}; }
};

// A regular file, or null when `path` is not one that can be read.
std::unique_ptr<BodySource> openFileBody(const std::string& path);

// A regular file under `rootDir` named by a request path ("/folder/file", percent-encoded); null
// when there is none, or when the path would leave the root.
std::unique_ptr<BodySource> openRootFile(const std::string& rootDir, std::string_view requestPath);

std::unique_ptr<BodySource> makeGeneratedBody(uint64_t size);

// A window of a source, consumed front to back.
class BodyCursor {
  public:
    BodyCursor(std::unique_ptr<BodySource> source, uint64_t offset, uint64_t length)
        : m_source(std::move(source)), m_offset(offset), m_remaining(length) {}

    uint64_t remaining() const { return m_remaining; }
    // The next at most `limit` bytes; false on a read failure.
    bool next(size_t limit, std::string& piece);

  private:
    std::unique_ptr<BodySource> m_source;
    uint64_t m_offset;
    uint64_t m_remaining;
};

}  // namespace devserver
