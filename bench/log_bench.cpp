// The cost of one log call on the caller's thread, with one and with two threads logging,
// next to the same line formatted and written through stdio in the same run: the mean, and the
// slowest call, which shows a caller held up while the writer is at the disk; and one append
// while the disk stalls, beside stdio on the same stall.
// Run by hand: build/release/bench/log_bench
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "utility/log.h"
#include "utility/log_file.h"

namespace {

std::string g_folder;

void setUp() {
    static const bool done = [] {
        char pattern[] = "/tmp/tarvik-log-bench-XXXXXX";
        g_folder = mkdtemp(pattern);
        setenv("TARVIK_PREFIX", (g_folder + "/prefix").c_str(), 1);
        utility::utilityInit();
        utility::openLogFile(L"C:\\bench.log");
        return true;
    }();
    (void)done;
}

// Runs `call` once per iteration and records the slowest call in microseconds.
template <typename Call>
void timeCalls(benchmark::State& state, Call call) {
    std::chrono::steady_clock::duration slowest{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["slowest_us"] =
        benchmark::Counter(std::chrono::duration<double, std::micro>(slowest).count(),
                           benchmark::Counter::kAvgThreads);
}

void BM_writeLog(benchmark::State& state) {
    setUp();
    timeCalls(state, [] {
        utility::writeLog("DownloaderModel::onDownloadProgress", 420, L"progress %d of %s", 42,
                          L"TarvikX package");
    });
}
BENCHMARK(BM_writeLog)->Threads(1)->Threads(2)->UseRealTime();

// The peer: the same line through the C library's buffered stdio into a file.
void BM_stdioPeer(benchmark::State& state) {
    setUp();
    static FILE* file = std::fopen((g_folder + "/stdio.log").c_str(), "a");
    timeCalls(state, [] {
        std::fprintf(file, "12-12\t14:03:59.123\t%04d\t%s\t(%d):progress %d of %s\r\n", 420,
                     "DownloaderModel::onDownloadProgress", 420, 42, "TarvikX package");
    });
}
BENCHMARK(BM_stdioPeer)->Threads(1)->Threads(2)->UseRealTime();

// A disk that stalls: a FIFO read 4 KiB per millisecond by a thread of its own.
std::string stalledDisk(const std::string& name) {
    setUp();
    const std::string path = g_folder + "/" + name;
    mkfifo(path.c_str(), 0600);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::thread([fd] {
        char buffer[4096];
        while (true) {
            (void)::read(fd, buffer, sizeof buffer);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }).detach();
    return path;
}

constexpr std::string_view kLine =
    "12-12\t14:03:59.123\t0420\tDownloaderModel::onDownloadProgress\t(420):progress 42 of "
    "TarvikX package\r\n";

// What a caller pays while the disk stalls: our writer thread takes the waiting...
void BM_appendStalledDisk(benchmark::State& state) {
    static utility::LogFile* file =
        std::make_unique<utility::LogFile>(stalledDisk("stalled.fifo")).release();
    timeCalls(state, [] { file->append(kLine); });
}
BENCHMARK(BM_appendStalledDisk)->UseRealTime();

// ...where stdio makes its caller wait.
void BM_stdioStalledDisk(benchmark::State& state) {
    static FILE* file = std::fopen(stalledDisk("stalled-stdio.fifo").c_str(), "w");
    timeCalls(state, [] { std::fwrite(kLine.data(), 1, kLine.size(), file); });
}
BENCHMARK(BM_stdioStalledDisk)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Reporter : benchmark::ConsoleReporter {
        std::map<std::string, double> perCall;
        std::map<std::string, double> slowest;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& run : runs) {
                perCall[run.benchmark_name()] = run.GetAdjustedRealTime();
                slowest[run.benchmark_name()] = run.counters.at("slowest_us");
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double stalledPeer = reporter.perCall["BM_stdioStalledDisk/real_time"];
    if (stalledPeer > 0) {
        std::printf("append / stdio per call on a stalled disk: %.3f\n",
                    reporter.perCall["BM_appendStalledDisk/real_time"] / stalledPeer);
    }
    for (const char* threads : {"threads:1", "threads:2"}) {
        const std::string suffix = std::string("/real_time/") + threads;
        const std::string ours = "BM_writeLog" + suffix;
        const std::string peer = "BM_stdioPeer" + suffix;
        if (reporter.perCall[peer] > 0 && reporter.slowest[peer] > 0) {
            std::printf("writeLog / stdio, %s: mean call %.2f, slowest call %.2f\n", threads,
                        reporter.perCall[ours] / reporter.perCall[peer],
                        reporter.slowest[ours] / reporter.slowest[peer]);
        }
    }
    return 0;
}
