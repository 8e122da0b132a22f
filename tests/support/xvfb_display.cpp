#include "tests/support/xvfb_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace tarvik::test {

namespace {

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen) {
    int ends[2];
    if (pipe(ends) != 0) {
        throw std::runtime_error("no pipe for Xvfb");
    }
    Descriptor readEnd{ends[0]};
    Descriptor writeEnd{ends[1]};
    fcntl(readEnd.fd, F_SETFD, FD_CLOEXEC);
    // The server writes the display number it took to the descriptor once it accepts clients.
    // Without -noreset it resets when its last client leaves, and a program connecting during
    // the reset (the next installer of a test) finds no display.
    m_process = ChildProcess({"/usr/bin/Xvfb", "-displayfd", std::to_string(writeEnd.fd), "-screen",
                              "0", screen, "-nolisten", "tcp", "-noreset"},
                             true);
    close(std::exchange(writeEnd.fd, -1));
    std::string number;
    char c = 0;
    while (read(readEnd.fd, &c, 1) == 1 && c != '\n') {
        number += c;
    }
    if (number.empty()) {
        throw std::runtime_error("Xvfb did not start: " + m_process.exitDescription());
    }
    m_name = ":" + number;
}

std::string XvfbDisplay::xdotool(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult result = runProcess(argv, {{"DISPLAY", m_name}});
    EXPECT_EQ(result.exitCode, 0) << "xdotool " << args.front() << ": " << result.err;
    return trimmed(result.out);
}

XvfbDisplay::Geometry XvfbDisplay::geometry(const std::string& window) const {
    Geometry geometry;
    const std::string shell = xdotool({"getwindowgeometry", "--shell", window});
    const auto value = [&](const std::string& key) {
        const size_t at = shell.find(key + "=");
        return at == std::string::npos ? 0 : std::stoi(shell.substr(at + key.size() + 1));
    };
    geometry.x = value("X");
    geometry.y = value("Y");
    geometry.width = value("WIDTH");
    geometry.height = value("HEIGHT");
    return geometry;
}

void XvfbDisplay::click(int x, int y) const {
    // A synchronous move to where the pointer already is waits for a motion that never comes.
    const std::string at = xdotool({"getmouselocation", "--shell"});
    if (at.find("X=" + std::to_string(x) + "\nY=" + std::to_string(y) + "\n") != 0) {
        xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    }
    xdotool({"click", "1"});
}

void XvfbDisplay::screenshot(const std::string& path) const {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const ProcessResult result =
        runProcess({"/usr/bin/import", "-display", m_name, "-window", "root", path});
    EXPECT_EQ(result.exitCode, 0) << "screenshot " << path << ": " << result.err;
}

}  // namespace tarvik::test
