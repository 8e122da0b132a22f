/*
 * Supplies response bodies: regular files opened by path or under a root directory, and generated
 * bytes of a given size. A FileBody takes its size, ETag and Last-Modified from one fstat at open
 * and reads with pread, so reads need no shared file position. BodyCursor walks a byte window of
 * any source piece by piece.
 */
#include "devserver/body_source.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <libsoup/soup.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <utility>

#include "devserver/generated_body.h"
#include "utility/c_handles.h"

namespace devserver {
namespace {

// Owns one descriptor and closes it on destruction; a move leaves -1 behind so only one owner
// closes, and assignment is deleted.
class UniqueFd {
  public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    UniqueFd& operator=(UniqueFd&&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Suffix matching is case-sensitive; "a.HTML" or an unlisted suffix gets application/octet-stream.
std::string contentTypeFor(const std::string& path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes{{
        {".html", "text/html; charset=utf-8"},
        {".txt", "text/plain; charset=utf-8"},
        {".json", "application/json"},
        {".xml", "application/xml"},
        {".png", "image/png"},
        {".zip", "application/zip"},
    }};
    for (const auto& [suffix, type] : kTypes) {
        if (path.ends_with(suffix)) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

// Modification time to the nanosecond and size, as real servers build it: a file rewritten within
// the same second still gets a new tag.
std::string etagOf(const struct stat& info) {
    // E.g. 0x65 seconds, 5 ns and size 10 give "6500000005-a" in quotes; nanoseconds are
    // zero-padded to eight hex digits, so the field has a fixed width.
    return fmt::format("\"{:x}{:08x}-{:x}\"", info.st_mtim.tv_sec, info.st_mtim.tv_nsec,
                       info.st_size);
}

std::string httpDate(time_t seconds) {
    const std::unique_ptr<GDateTime, decltype(&g_date_time_unref)> time(
        g_date_time_new_from_unix_utc(seconds), g_date_time_unref);
    utility::GCharPtr text(time ? soup_date_time_to_string(time.get(), SOUP_DATE_HTTP) : nullptr);
    // A failed conversion yields an empty string, which respondWithBody leaves out of the headers.
    return text ? text.get() : "";
}

class FileBody : public BodySource {
  public:
    FileBody(UniqueFd fd, const struct stat& info, std::string contentType)
        : m_fd(std::move(fd)),
          m_size(static_cast<uint64_t>(info.st_size)),
          m_contentType(std::move(contentType)),
          m_etag(etagOf(info)),
          m_lastModified(httpDate(info.st_mtim.tv_sec)) {}

    uint64_t size() const override { return m_size; }
    std::string contentType() const override { return m_contentType; }
    std::string etag() const override { return m_etag; }
    std::string lastModified() const override { return m_lastModified; }

    // Fills the whole span or fails: short reads continue from the new offset, EINTR retries, and
    // end of file or an error returns false, e.g. when the file shrank after the size was taken.
    bool read(uint64_t offset, std::span<char> out) override {
        while (!out.empty()) {
            ssize_t got = pread(m_fd.get(), out.data(), out.size(), static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            out = out.subspan(static_cast<size_t>(got));
            offset += static_cast<uint64_t>(got);
        }
        return true;
    }

  private:
    UniqueFd m_fd;
    uint64_t m_size;
    std::string m_contentType;
    std::string m_etag;
    std::string m_lastModified;
};

// read passes the absolute offset on, so a range starting at 100 asks fillGenerated for the bytes
// from 100.
class GeneratedBody : public BodySource {
  public:
    explicit GeneratedBody(uint64_t size) : m_size(size) {}

    uint64_t size() const override { return m_size; }
    std::string contentType() const override { return "application/octet-stream"; }

    bool read(uint64_t offset, std::span<char> out) override {
        fillGenerated(offset, out);
        return true;
    }

  private:
    uint64_t m_size;
};

}  // namespace

std::unique_ptr<BodySource> openFileBody(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // Anything but a regular file, such as a directory, FIFO or device, is refused; on each early
    // return UniqueFd closes the descriptor.
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return nullptr;
    }
    return std::make_unique<FileBody>(std::move(fd), info, contentTypeFor(path));
}

std::unique_ptr<BodySource> openRootFile(const std::string& rootDir, std::string_view requestPath) {
    // An escaped "/" or NUL is refused, so the decoded path has the segments that were sent.
    utility::GCharPtr decoded(
        g_uri_unescape_segment(requestPath.data(), requestPath.data() + requestPath.size(), "/"));
    if (!decoded || decoded.get()[0] != '/') {
        return nullptr;
    }
    std::string_view path = decoded.get();
    // Each "/"-separated segment is compared with "..": "/a/../b" is refused while "/a/..b"
    // passes; empty segments from "//" or a trailing "/" never match.
    for (size_t start = 1; start <= path.size();) {
        size_t end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") {
            return nullptr;
        }
        start = end + 1;
    }
    return openFileBody(rootDir + std::string(path));
}

std::unique_ptr<BodySource> makeGeneratedBody(uint64_t size) {
    return std::make_unique<GeneratedBody>(size);
}

bool BodyCursor::next(size_t limit, std::string& piece) {
    // Takes at most limit bytes of what remains, e.g. 10 remaining and limit 4 give 4, 4, 2, then
    // empty pieces; a failed read returns false without advancing.
    piece.resize(static_cast<size_t>(std::min<uint64_t>(limit, m_remaining)));
    if (!m_source->read(m_offset, piece)) {
        return false;
    }
    m_offset += piece.size();
    m_remaining -= piece.size();
    return true;
}

}  // namespace devserver
