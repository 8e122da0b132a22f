// Decodes the skin package (the archive the build stamps into the installer) and loads its string
// table, as start-up does, beside `7zz x` of the same archive into a folder, and prints both times
// and their ratio.
// Fails (exit 1) when ours takes more than 1.2 times the reference.
//
// Run by hand from a release build (not part of the test suite):
//   cmake --preset release && ninja -C build/release resource_bench
//   TARVIK_BUILD_DIR=build/release build/release/bench/resource_bench [rounds, default 30]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"
#include "toolkit/resource_package.h"
#include "toolkit/string_table.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kAllowedRatio = 1.2;

double medianMs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

template <typename Work>
double timeMs(Work&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const std::string path = tarvik::test::builtProgram("packages/skin.7z");
    const std::string archive = tarvik::test::readHostFile(path);
    if (archive.empty()) {
        std::fprintf(stderr, "resource_bench: no skin package at %s\n", path.c_str());
        return 2;
    }
    tarvik::test::TempDir work;
    tarvik::test::writeHostFile(work.file("skin.7z"), archive);

    std::vector<double> ours;
    std::vector<double> reference;
    size_t files = 0;
    size_t texts = 0;
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(timeMs([&] {
            uikit::ResourcePackage package;
            package.load(archive);
            const std::string* table = package.find(L"multi_language.tsv");
            uikit::StringTable strings;
            strings.parse(table ? *table : std::string(), L"en_US");
            files = package.size();
            texts = strings.size();
        }));
        std::filesystem::remove_all(work.file("out"));
        reference.push_back(timeMs([&] {
            const auto result =
                tarvik::test::runProcess({TARVIK_7ZZ, "x", "-y", "-bso0", "-bsp0",
                                          "-o" + work.file("out"), work.file("skin.7z")});
            if (result.exitCode != 0) {
                std::fprintf(stderr, "resource_bench: 7zz failed: %s\n", result.err.c_str());
                std::exit(2);
            }
        }));
    }
    const double oursMs = medianMs(ours);
    const double referenceMs = medianMs(reference);
    const double ratio = oursMs / referenceMs;
    std::printf("skin package: %zu bytes, %zu files, %zu texts; median of %d rounds\n",
                archive.size(), files, texts, rounds);
    std::printf("  package decode + table load  %8.3f ms\n", oursMs);
    std::printf("  7zz x of the same archive    %8.3f ms\n", referenceMs);
    std::printf("  ratio %.3f (allowed %.1f)\n", ratio, kAllowedRatio);
    return ratio <= kAllowedRatio ? 0 : 1;
}
