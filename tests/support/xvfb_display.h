#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace tarvik::test {

// An X server of its own (Xvfb on the first free display) for the life of the object, so GUI
// tests can run side by side. Throws std::runtime_error when it does not come up.
class XvfbDisplay {
  public:
    explicit XvfbDisplay(const std::string& screen = "1024x768x24");
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // ":N", for $DISPLAY.
    const std::string& name() const { return m_name; }

    // Runs xdotool on this display; its standard output without the last newline. A failed call
    // fails the current test.
    std::string xdotool(const std::vector<std::string>& args) const;
    // The window's left, top, width and height.
    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    Geometry geometry(const std::string& window) const;
    // A left click at a point of the screen.
    void click(int x, int y) const;
    // The whole screen as a PNG (boxes are windows of their own).
    void screenshot(const std::string& path) const;

  private:
    ChildProcess m_process;
    std::string m_name;
};

}  // namespace tarvik::test
