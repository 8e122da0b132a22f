// Downloads one large file from nginx on loopback through each transfer layer and through the
// curl program in the same run, each in a child process of its own, and prints the time and the
// peak memory of each beside curl's and beside dd copying the same file in 32 KiB blocks, the
// floor no download can beat. The file is read once before any row is timed, so every row finds
// it in the page cache, and the rows take turns over several rounds; each shows its best round.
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

#include <algorithm>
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
constexpr int kRounds = 3;
// How far above the floor the system layer may stay.
constexpr double kFloorBound = 1.3;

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

// The best of a row's rounds: its shortest time and its highest peak.
struct Best {
    bool ok = true;
    double seconds = 0;
    long peakKiB = 0;

    void add(const Measure& m) {
        ok = ok && m.ok;
        seconds = seconds == 0 ? m.seconds : std::min(seconds, m.seconds);
        peakKiB = std::max(peakKiB, m.peakKiB);
    }
};

void warmUp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
}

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
        {"dd bs=32K (floor)",
         {"dd", "if=" + root.file("big.bin"), "of=" + file, "bs=32K", "status=none"},
         nullptr},
        {"curl", {"curl", "-s", "-o", file, url}, nullptr},
        {"CHttpDownloader::download2file", {bench, "--child", "soup", url, file}, "curl"},
        {"curl --limit-rate 20 MiB/s",
         {"curl", "-s", "--limit-rate", kCurlCap, "-o", file, url},
         nullptr},
        {"QVCurlDownloader::downloadFile",
         {bench, "--child", "qvcurl", url, file},
         "curl --limit-rate 20 MiB/s"},
    };
    warmUp(root.file("big.bin"));
    std::vector<Best> results(runs.size());
    for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < runs.size(); ++i) {
            results[i].add(measure(bench, runs[i], file, size));
        }
    }

    std::printf("%ju MiB from nginx on loopback, best of %d alternating rounds\n", mebibytes,
                kRounds);
    std::printf("%-32s %9s %9s %9s %9s %13s\n", "transfer", "seconds", "MiB/s", "x ref", "x floor",
                "peak RSS MiB");
    const double floor = results[0].seconds;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Best& m = results[i];
        double ratio = 1.0;
        for (size_t j = 0; runs[i].reference && j < runs.size(); ++j) {
            if (runs[j].name == runs[i].reference) {
                ratio = m.seconds / results[j].seconds;
            }
        }
        std::printf("%-32s %9.2f %9.1f %9.2f %9.2f %13.1f%s\n", runs[i].name.c_str(), m.seconds,
                    static_cast<double>(mebibytes) / m.seconds, ratio, m.seconds / floor,
                    static_cast<double>(m.peakKiB) / 1024.0, m.ok ? "" : "  FAILED");
    }
    const auto systemRow = std::find_if(runs.begin(), runs.end(), [](const Run& run) {
        return run.name == "CHttpDownloader::download2file";
    });
    const double systemLayer = results[systemRow - runs.begin()].seconds / floor;
    const bool within = systemLayer <= kFloorBound;
    std::printf("system layer: %.2f x the floor (bound %.1f): %s\n", systemLayer, kFloorBound,
                within ? "within" : "OVER");
    const bool allOk =
        std::all_of(results.begin(), results.end(), [](const Best& m) { return m.ok; });
    return within && allOk ? 0 : 1;
}
