#pragma once

#include <string>

namespace tarvik::test {

// A fresh prefix in a temporary folder for the life of the object; $TARVIK_PREFIX points at it
// and $XDG_RUNTIME_DIR at a session folder beside it.
class TempPrefix {
  public:
    TempPrefix();
    ~TempPrefix();
    TempPrefix(const TempPrefix&) = delete;
    TempPrefix& operator=(const TempPrefix&) = delete;

    const std::string& root() const { return m_root; }
    // Host path of a file inside the prefix's drive C:.
    std::string driveC(const std::string& relative) const;

  private:
    std::string m_root;
};

// A temporary host folder removed with the object.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

std::string readHostFile(const std::string& path);
void writeHostFile(const std::string& path, const std::string& bytes);

}  // namespace tarvik::test
