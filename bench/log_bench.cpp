// The cost of one log call on the caller's thread, with one and with two threads logging,
// next to the same line formatted and written through stdio in the same run.
// Run by hand: build/release/bench/log_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "utility/log.h"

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

void BM_writeLog(benchmark::State& state) {
    setUp();
    for (auto _ : state) {
        utility::writeLog("DownloaderModel::onDownloadProgress", 420, L"progress %d of %s", 42,
                          L"TarvikX package");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_writeLog)->Threads(1)->Threads(2)->UseRealTime();

// The peer: the same line through the C library's buffered stdio into a file.
void BM_stdioPeer(benchmark::State& state) {
    setUp();
    static FILE* file = std::fopen((g_folder + "/stdio.log").c_str(), "a");
    for (auto _ : state) {
        std::fprintf(file, "12-12\t14:03:59.123\t%04d\t%s\t(%d):progress %d of %s\r\n", 420,
                     "DownloaderModel::onDownloadProgress", 420, 42, "TarvikX package");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_stdioPeer)->Threads(1)->Threads(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    struct Reporter : benchmark::ConsoleReporter {
        std::map<std::string, double> perCall;
        void ReportRuns(const std::vector<Run>& runs) override {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& run : runs) {
                perCall[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* threads : {"threads:1", "threads:2"}) {
        const std::string suffix = std::string("/real_time/") + threads;
        const double ours = reporter.perCall["BM_writeLog" + suffix];
        const double peer = reporter.perCall["BM_stdioPeer" + suffix];
        if (peer > 0) {
            std::printf("writeLog / stdio per call, %s: %.2f\n", threads, ours / peer);
        }
    }
    return 0;
}
