/*
 * Drives a receiving and a sending WindowIPC against each other inside a private runtime folder,
 * pumping the GLib default loop so the receiver's callbacks run. The tests check which posted
 * messages reach the handler and in what order. They also check that stray datagrams sent straight
 * to the socket are ignored, that a class has one live receiver whose socket goes away with it,
 * and that a socket file left with no reader is taken over.
 */
#include "utility/window_ipc.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ipc_window.h"
#include "platform/last_error.h"
#include "tests/support/temp_prefix.h"

namespace {

namespace fs = std::filesystem;

struct Received {
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
    // Defaulted so EXPECT_EQ can compare whole vectors of records.
    bool operator==(const Received&) const = default;
};

class Recorder : public utility::IWindowIPCHandle {
  public:
    int32_t onHandleWindowIPC(uint32_t message, uint32_t wParam, int32_t lParam) override {
        received.push_back({message, wParam, lParam});
        // WindowIPC::receive ignores the returned value.
        return 0;
    }
    std::vector<Received> received;
};

// Runs the loop until `done`; the bound only keeps a broken loop from hanging the suite.
bool pumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        // FALSE keeps the iteration from blocking, so the deadline is checked between dispatches
        // even when nothing is pending.
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Each test gets a runtime folder of its own.
class WindowIpcTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Owner-only mode, as the XDG base directory rules require of a runtime folder.
        ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        // Kept so TearDown can restore or remove the variable, and later tests see the environment
        // as it was.
        saved_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    }
    void TearDown() override {
        saved_ ? setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
    }
    std::string socketPath() const {
        for (const auto& entry : fs::directory_iterator(runtime_.path() + "/tarvik")) {
            if (entry.path().filename().string().rfind("ipc.", 0) == 0) {
                return entry.path().string();
            }
        }
        // Empty when no receiver socket exists, which the lifetime test checks after the receiver
        // is destroyed.
        return "";
    }
    // Sends raw bytes to the window, as a foreign program on the same account could.
    void sendRaw(const std::string& bytes) {
        const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const std::string path = socketPath();
        // The copy includes the terminating null.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(sendto(fd, bytes.data(), bytes.size(), 0,
                         reinterpret_cast<const sockaddr*>(&address), sizeof address),
                  static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    tarvik::test::TempDir runtime_;
    std::optional<std::string> saved_;
    const std::wstring className_ = L"{2266E930-7040-4A6B-B7C8-E44663785cdd}";
};

TEST_F(WindowIpcTest, PostedMessagesAboveUserAndCopyDataReachTheHandlerInOrder) {
    Recorder handler;
    utility::WindowIPC receiver;
    ASSERT_TRUE(receiver.create(className_, &handler));

    utility::WindowIPC sender;
    // Not yet opened, so this fails without sending.
    EXPECT_FALSE(sender.postMessage(11123, 0, 0));
    ASSERT_TRUE(sender.open(className_));
    // Equal to WM_USER rather than above it, so the handler never sees it, though the post
    // succeeds.
    EXPECT_TRUE(sender.postMessage(1024, 1, 2));
    EXPECT_TRUE(sender.postMessage(1025, 3, -4));
    EXPECT_TRUE(sender.postMessage(0x4A, 5, 6));
    // Malformed datagrams of any length must be dropped without disturbing the messages after
    // them.
    sendRaw(std::string(13, 'x'));
    sendRaw("short");
    sendRaw("");
    // Extreme values check that both parameters arrive unchanged.
    EXPECT_TRUE(sender.postMessage(11123, 0xFFFFFFFF, INT32_MIN));
    ASSERT_TRUE(pumpUntil([&] { return handler.received.size() == 3; }));
    EXPECT_EQ(handler.received,
              (std::vector<Received>{{1025, 3, -4}, {0x4A, 5, 6}, {11123, 0xFFFFFFFF, INT32_MIN}}));
}

TEST_F(WindowIpcTest, OpenFindsOnlyALiveWindowOfTheClass) {
    utility::WindowIPC sender;
    EXPECT_FALSE(sender.open(className_));
    EXPECT_EQ(platform::getLastError(), platform::kErrorFileNotFound);
    {
        Recorder handler;
        utility::WindowIPC receiver;
        ASSERT_TRUE(receiver.create(className_, &handler));
        EXPECT_TRUE(sender.open(className_));
        // Fails even with a live window of the right class, since the title cannot match.
        EXPECT_FALSE(sender.open(className_, L"some title"));
        EXPECT_FALSE(sender.open(L"{another class}"));
        // A second receiver of a live class is refused, not swapped in.
        utility::WindowIPC rival;
        EXPECT_FALSE(rival.create(className_, &handler));
        // Still succeeds, so the first receiver kept the class.
        ASSERT_TRUE(sender.open(className_));
    }
    // The sender still holds its old target, but posting now fails because the receiver is gone.
    EXPECT_FALSE(sender.postMessage(11123, 0, 0));
    EXPECT_EQ(socketPath(), "");
    EXPECT_FALSE(sender.open(className_));
}

TEST_F(WindowIpcTest, ASocketLeftByAnEndedProcessIsReplaced) {
    std::string path;
    {
        Recorder handler;
        utility::WindowIPC first;
        ASSERT_TRUE(first.create(className_, &handler));
        path = socketPath();
    }
    // What a killed process leaves: the socket file, with nobody reading it.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Binding re-creates the socket file at the same path; closing leaves it with no reader.
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(fd);

    utility::WindowIPC sender;
    // The leftover file does not count as a live window.
    EXPECT_FALSE(sender.open(className_));
    EXPECT_EQ(platform::getLastError(), platform::kErrorFileNotFound);
    Recorder handler;
    utility::WindowIPC next;
    ASSERT_TRUE(next.create(className_, &handler));
    ASSERT_TRUE(sender.open(className_));
    EXPECT_TRUE(sender.postMessage(11123, 0, 0));
    EXPECT_TRUE(pumpUntil([&] { return handler.received.size() == 1; }));
}

}  // namespace
