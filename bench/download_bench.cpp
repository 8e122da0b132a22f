// Downloads one large file from nginx on loopback through each transfer layer and through the
// curl program in the same run, each in a child process of its own, and prints the time and the
// peak memory of each beside curl's.
//
// Run by hand from a release build (not part of the test suite):
//   cmake --preset release && ninja -C build/release download_bench tarvik-devserver
//   TARVIK_BUILD_DIR=build/release build/release/bench/download_bench [MiB, default 1024]
//
// The libcurl layer holds file downloads to 20 MiB/s by design, so it is set beside curl held to
// the same rate (--limit-rate); its cap-free path is the same libcurl transfer loop that curl
// runs, which the first pair of rows bounds.
#include <curl/curl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/http_downloader.h"
#include "net/qv_curl_downloader.h"
#include "platform/paths.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/temp_prefix.h"
#include "utility/strings.h"

extern char** environ;

namespace {

constexpr const char* kCurlCap = "20971520";  // the libcurl layer's receive-rate limit

struct Run {
    std::string name;
    std::vector<std::string> argv;
    const char* reference;  // the row this one is compared with; null for a reference row
};

struct Measure {
    bool ok = false;
    double seconds = 0;
    long peakKiB = 0;
};

int runChild(const std::string& layer, const std::string& url, const std::string& file) {
    const std::wstring windowsFile = platform::toWindowsPath(file);
    if (layer == "soup") {
        utility::CHttpDownloader downloader;
        return downloader.download2file(utility::utf8ToWide(url), windowsFile, nullptr, false) ? 0
                                                                                               : 1;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    QVCurlDownloader downloader;
    const bool ok = downloader.downloadFile(utility::wideToAnsi(windowsFile), url, {});
    curl_global_cleanup();
    return ok ? 0 : 1;
}

// The peak memory a process reports includes what it held before its exec; a small process of
// our own starts each transfer, so every row carries the same small floor.
int trampoline(char** argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) {
        return 1;
    }
    std::printf("%ld\n", usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

Measure measure(const std::string& bench, const Run& run, const std::string& file, uintmax_t size) {
    std::vector<std::string> arguments = {bench, "--measure"};
    arguments.insert(arguments.end(), run.argv.begin(), run.argv.end());
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    int pipeEnds[2];
    Measure result;
    if (pipe(pipeEnds) != 0) {
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string report;
    char buffer[64];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<size_t>(n));
    }
    close(pipeEnds[0]);
    int status = 1;
    if (spawned == 0) {
        waitpid(pid, &status, 0);
    }
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    result.peakKiB = std::atol(report.c_str());
    std::error_code error;
    result.ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                std::filesystem::file_size(file, error) == size;
    std::filesystem::remove(file, error);
    return result;
}

void writeSource(const std::string& path, uintmax_t size) {
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 17);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (uintmax_t written = 0; written < size; written += block.size() * sizeof(uint64_t)) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const uintmax_t chunk =
            std::min<uintmax_t>(size - written, block.size() * sizeof(uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(chunk));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        return runChild(argv[2], argv[3], argv[4]);
    }
    if (argc > 2 && std::strcmp(argv[1], "--measure") == 0) {
        return trampoline(argv + 2);
    }
    const uintmax_t mebibytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    const uintmax_t size = mebibytes * 1024 * 1024;

    tarvik::test::TempPrefix prefix;
    tarvik::test::TempDir root;
    tarvik::test::TempDir out;
    writeSource(root.file("big.bin"), size);
    const tarvik::test::DevServer certificates;
    const tarvik::test::NginxServer nginx(root.path(), certificates);
    const std::string url = nginx.httpUrl("/big.bin");
    const std::string file = out.file("big.bin");
    const std::string bench = std::filesystem::read_symlink("/proc/self/exe").string();

    const std::vector<Run> runs = {
        {"curl", {"curl", "-s", "-o", file, url}, nullptr},
        {"CHttpDownloader::download2file", {bench, "--child", "soup", url, file}, "curl"},
        {"curl --limit-rate 20 MiB/s",
         {"curl", "-s", "--limit-rate", kCurlCap, "-o", file, url},
         nullptr},
        {"QVCurlDownloader::downloadFile",
         {bench, "--child", "qvcurl", url, file},
         "curl --limit-rate 20 MiB/s"},
    };
    std::printf("%ju MiB from nginx on loopback\n", mebibytes);
    std::printf("%-32s %9s %9s %9s %13s\n", "transfer", "seconds", "MiB/s", "x curl",
                "peak RSS MiB");
    std::vector<Measure> results;
    for (const Run& run : runs) {
        const Measure m = measure(bench, run, file, size);
        results.push_back(m);
        double ratio = 1.0;
        for (size_t i = 0; run.reference && i < runs.size(); ++i) {
            if (runs[i].name == run.reference) {
                ratio = m.seconds / results[i].seconds;
            }
        }
        std::printf("%-32s %9.2f %9.1f %9.2f %13.1f%s\n", run.name.c_str(), m.seconds,
                    static_cast<double>(mebibytes) / m.seconds, ratio,
                    static_cast<double>(m.peakKiB) / 1024.0, m.ok ? "" : "  FAILED");
    }
    return 0;
}
