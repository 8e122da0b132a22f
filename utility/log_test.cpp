/*
 * Tests the process-wide log and LogFile. They check the tab-separated line header, UTF-8 output,
 * escaping of control characters in arguments, 64-bit format specifiers, dropping of over-long
 * lines and the null sink. They also check how a function name is cut from a pretty signature. The
 * LogFile tests cover restarting a file that begins with FF FE, appending to existing text,
 * appending while the writer is stuck in a write, and trimming past kTrimAt. The shared log is
 * opened once through function-local statics, and logged() flushes before it reads the file back.
 */
#include "utility/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/log_capture.h"
#include "tests/support/temp_prefix.h"
#include "utility/log_file.h"

namespace {

using tarvik::test::readHostFile;
using tarvik::test::TempDir;
using tarvik::test::writeHostFile;

// The process-wide log opens once; every test of this program shares one file and finds its
// own lines by a marker.
const std::string& processLog() {
    // Function-local statics are initialized once, on the first call, whichever test makes it.
    static TempDir folder;
    static const std::string path = folder.file("downloader.log");
    static const bool opened = [] {
        utility::utilityInit();
        // The host path is prefixed with "Z:" and widened one byte per wide character.
        utility::openLogFile(std::wstring(L"Z:") + std::wstring(path.begin(), path.end()));
        return true;
    }();
    (void)opened;
    return path;
}

std::string logged() {
    // Flushed first, so every line the test wrote is in the file before it is read.
    utility::flushLogFile();
    return readHostFile(processLog());
}

void logBody() {
    // TLOG supplies the enclosing function's name itself, which MacroNamesTheEnclosingFunction
    // checks.
    TLOG(L"%s=%d", L"value", 42);
}

TEST(Log, LineHeaderIsTabSeparatedWithMillisecondsAndCrLf) {
    processLog();
    utility::writeLog("DownloaderModel::init", 113, L"header marker %s", L"x");
    const std::string text = logged();
    // The line must start the file or follow a newline. Then come two two-digit fields joined by
    // '-', a tab, a time with three fraction digits, a tab, at least four digits, a tab, the
    // function name, a tab, "(113):", the message and CR LF.
    const std::regex line(
        R"((^|\n)(\d{2})-(\d{2})\t\d{2}:\d{2}:\d{2}\.\d{3}\t\d{4,}\tDownloaderModel::init\t\(113\):header marker x\r\n)");
    EXPECT_TRUE(std::regex_search(text, line)) << text;
}

TEST(Log, MacroNamesTheEnclosingFunction) {
    // Lines are read back as records with separate function and message fields rather than from
    // the file.
    tarvik::test::LogCapture capture;
    logBody();
    ASSERT_EQ(capture.lines().size(), 1u);
    // Each compiler spells the anonymous namespace its own way.
#if defined(__clang__)
    EXPECT_EQ(capture.lines()[0].function, "(anonymous namespace)::logBody");
#else
    EXPECT_EQ(capture.lines()[0].function, "{anonymous}::logBody");
#endif
    EXPECT_EQ(capture.lines()[0].message, L"value=42");
}

TEST(Log, WideArgumentsArriveAsUtf8) {
    processLog();
    // The argument holds characters beyond ASCII, one of them outside the Basic Multilingual
    // Plane; each must appear as its UTF-8 bytes, followed by CR LF.
    utility::writeLog("f", 1, L"utf8 %s", L"Größe 日本 \U0001F600");
    EXPECT_NE(logged().find("utf8 Gr\xC3\xB6\xC3\x9F"
                            "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\r\n"),
              std::string::npos);
}

TEST(Log, ControlCharactersCannotForgeALine) {
    processLog();
    // The argument carries CR LF, tabs, ESC, NEL and U+2028 so that it could look like a new
    // header line.
    utility::writeLog("f", 1, L"file %s",
                      L"a.exe\r\n12-12\t10:00:00.000\t0001\tmain\t(1):forged\x1B\x85\u2028.");
    const std::string text = logged();
    // Each such character in the argument must be written as a backslash escape, so the whole text
    // stays on one line.
    EXPECT_NE(
        text.find(
            "file "
            "a.exe\\r\\n12-12\\t10:00:00.000\\t0001\\tmain\\t(1):forged\\x1B\\x85\\u2028.\r\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("\nforged"), std::string::npos);
}

TEST(Log, TheFormatsOwnLineBreaksStand) {
    processLog();
    const std::wstring argument = L"x\ny\u00e9";
    // Line breaks in the format string itself pass through raw, while the argument's \n is escaped
    // and its é is written as UTF-8.
    utility::writeLog("f", 1, L"\r\n start %s|%d", argument, 7);
    EXPECT_NE(logged().find("):\r\n start x\\ny\xC3\xA9|7\r\n"), std::string::npos) << logged();
}

TEST(Log, SixtyFourBitFormatKeepsItsMeaning) {
    tarvik::test::LogCapture capture;
    // %I64d takes a 64-bit argument, and with width 5 the value 7 becomes four blanks then 7; %%
    // yields one %.
    utility::writeLog("f", 1, L"start size %I64d of %5I64d, 100%% %d", 3145728LL, 7LL, 5);
    EXPECT_EQ(capture.lines().at(0).message, L"start size 3145728 of     7, 100% 5");
}

TEST(Log, OverLongLineIsDroppedWholeAndLaterLinesSurvive) {
    processLog();
    // Fits the message buffer, but not the line buffer once encoded as UTF-8.
    const std::wstring huge(6000, L'é');
    utility::writeLog("f", 1, L"huge %s", huge);
    utility::writeLog("f", 1, L"after the huge one");
    const std::string text = logged();
    // The line is dropped, not cut short, and the next call still logs.
    EXPECT_EQ(text.find("huge \xC3\xA9"), std::string::npos);
    EXPECT_NE(text.find("after the huge one\r\n"), std::string::npos);
}

TEST(Log, NoSinkNoEffect) {
    const utility::LogSinkFunction previous = utility::logSink();
    utility::setLogSink(nullptr);
    utility::writeLog("f", 1, L"nobody hears %s", L"this");
    // The previous sink is restored before the check, so later tests log as before.
    utility::setLogSink(previous);
    EXPECT_EQ(logged().find("nobody hears"), std::string::npos);
}

TEST(Log, FunctionNameIsCutFromThePrettyName) {
    struct Case {
        const char* pretty;
        const char* name;
    };
    const Case cases[] = {
        {"int wWinMain(void*, void*, const wchar_t*, int)", "wWinMain"},
        {"bool utility::ufile::makeDir(const std::wstring&)", "utility::ufile::makeDir"},
        {"void DownloaderModel::init(const wchar_t*)", "DownloaderModel::init"},
        {"std::map<int, std::basic_string<char> > a::b(int)", "a::b"},
        {"void X::operator()(int) const", "X::operator()"},
        {"DownloaderModel::init(const wchar_t*)::<lambda()>",
         "DownloaderModel::init(const wchar_t*)::<lambda()>"},
        {"void f()::<lambda(int)>::<lambda()>", "f()::<lambda(int)>::<lambda()>"},
        {"void (anonymous namespace)::logBody()", "(anonymous namespace)::logBody"},
        {"bool (anonymous namespace)::S::operator()(int)", "(anonymous namespace)::S::operator()"},
        {"auto (anonymous namespace)::f(int)::(anonymous class)::operator()(int) const",
         "(anonymous namespace)::f(int)::(anonymous class)"},
        {"auto a::g()::(lambda at x.cpp:3:14)::operator()() const",
         "a::g()::(lambda at x.cpp:3:14)"},
        {"no parentheses", "no parentheses"},
    };
    for (const Case& c : cases) {
        // The return type and the last parameter list are cut off and qualifiers are kept. An
        // enclosing function's parameters inside a lambda chain stay in. A name ending in an
        // operator() of an anonymous class or a lambda stops at that class, and a name with no
        // parentheses comes back unchanged.
        EXPECT_EQ(utility::functionName(c.pretty), c.name) << c.pretty;
    }
}

TEST(LogFile, Utf16FileIsStartedAfresh) {
    TempDir folder;
    const std::string path = folder.file("old.log");
    // The length 8 is passed explicitly so that the embedded NUL bytes are kept.
    writeHostFile(path, std::string("\xFF\xFE"
                                    "o\0l\0d\0",
                                    8));
    {
        utility::LogFile file(path);
        file.append("new line\r\n");
        file.flush();
    }
    // Only the new line is left, since the FF FE file was emptied before the writer wrote.
    EXPECT_EQ(readHostFile(path), "new line\r\n");
}

TEST(LogFile, AppendsToAnExistingUtf8File) {
    TempDir folder;
    const std::string path = folder.file("kept.log");
    writeHostFile(path, "earlier run\r\n");
    {
        utility::LogFile file(path);
        // No flush: the destructor's final pass writes the pending line.
        file.append("this run\r\n");
    }
    EXPECT_EQ(readHostFile(path), "earlier run\r\nthis run\r\n");
}

// True once a thread of this process is held in a write to `path` (a FIFO nobody reads).
bool awaitWriteBlockedOn(const std::string& path) {
    // Gives up after 10000 rounds with a 1 ms sleep in each round.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // Each thread's syscall file starts with the number of the system call it is blocked in
        // and its first argument in hex; the descriptor is then resolved through /proc/self/fd and
        // compared with `path`.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            unsigned fd = 0;
            // "1 0x<fd> ...": the task is in write(2) on that descriptor.
            if (std::sscanf(readHostFile(task.path() / "syscall").c_str(), "1 0x%x", &fd) == 1 &&
                std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)) ==
                    std::filesystem::path(path)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(LogFile, ThreadsThatLogNeverWaitOnTheDisk) {
    TempDir folder;
    const std::string path = folder.file("stalled.log");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A full FIFO nobody reads stands for a disk that does not answer.
    const int pipe = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(pipe, 0);
    const std::string block(4096, 'f');
    while (::write(pipe, block.data(), block.size()) > 0) {
    }
    std::string drained;
    {
        utility::LogFile file(path);
        // Exactly kThreshold bytes wake the writer, which then blocks writing to the full FIFO.
        file.append(std::string(utility::LogFile::kThreshold, 'x'));
        ASSERT_TRUE(awaitWriteBlockedOn(path));
        for (int i = 0; i < 3; ++i) {
            // After the swap, pending is empty, so these lines are accepted while the writer is
            // still inside write; append must return without waiting for the disk.
            file.append("later\r\n");
        }
        std::atomic<bool> flushed{false};
        // Draining lets the stuck write finish. The descriptor is non-blocking, so an empty read
        // returns at once, and the thread leaves only after flush has returned.
        std::thread reader([&] {
            char buffer[65536];
            while (true) {
                const ssize_t got = ::read(pipe, buffer, sizeof buffer);
                if (got > 0) {
                    drained.append(buffer, static_cast<size_t>(got));
                } else if (flushed) {
                    return;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        });
        file.flush();
        flushed = true;
        reader.join();
    }
    ::close(pipe);
    // The drained text starts with the pre-filled blocks and the x run, and the three later lines
    // come last.
    EXPECT_TRUE(drained.ends_with("later\r\nlater\r\nlater\r\n"));
}

TEST(LogFile, GrowthPastFiftyMegabytesKeepsTheLastTwo) {
    TempDir folder;
    const std::string path = folder.file("big.log");
    {
        // kTrimAt - 10 bytes ending in TAIL1; the 12-byte line makes the file kTrimAt + 2 bytes,
        // so it is cut to its last kKeepOnTrim bytes.
        std::string block(utility::LogFile::kTrimAt - 10, 'a');
        block.replace(block.size() - 5, 5, "TAIL1");
        writeHostFile(path, block);
    }
    utility::LogFile file(path);
    file.append("0123456789\r\n");
    file.flush();
    std::string text = readHostFile(path);
    ASSERT_EQ(text.size(), static_cast<size_t>(utility::LogFile::kKeepOnTrim));
    EXPECT_TRUE(text.ends_with("TAIL10123456789\r\n"));

    // Grown back within the same run, it is cut again.
    std::string more(utility::LogFile::kThreshold, 'b');
    // 48 MiB. Flushing after each kThreshold-byte append keeps append from dropping any of them.
    // 4916 rounds add 50339840 bytes to the 2 MiB left, which passes kTrimAt and triggers a second
    // cut.
    const int64_t needed = utility::LogFile::kTrimAt - utility::LogFile::kKeepOnTrim;
    for (int64_t written = 0; written < needed; written += static_cast<int64_t>(more.size())) {
        file.append(more);
        file.flush();
    }
    file.append("last\r\n");
    file.flush();
    text = readHostFile(path);
    EXPECT_LT(text.size(), static_cast<size_t>(utility::LogFile::kTrimAt));
    EXPECT_TRUE(text.ends_with("last\r\n"));
}

}  // namespace
