// Drives a fuzz target without libFuzzer: every file of the seed folders, then a bounded
// number of deterministic mutations of them, so the suite keeps every parser honest on
// hostile input under the sanitizers of the build.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the fuzz target this runner is linked with; each call receives one input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Reads every regular file under each folder named on the command line, recursively. The
// error-code constructor leaves a missing or unreadable folder as an end iterator, so that folder
// is skipped instead of throwing. The list starts with an empty string, so it is never empty, and
// the modulo in main never divides by zero even with no arguments.
std::vector<std::string> readSeeds(int argc, char** argv) {
    std::vector<std::string> seeds{std::string()};
    for (int i = 1; i < argc; ++i) {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i], error)) {
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        }
    }
    return seeds;
}

std::string mutate(std::string input, std::mt19937& random) {
    // One to eight edits per mutation.
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
        // at runs from 0 to size, so an insertion may append; erase and overwrite check at < size
        // because at == size is past the last byte.
        const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 4) {
            case 0:
                input.insert(at, 1, static_cast<char>(random()));
                break;
            case 1:
                // erase removes 1 to 16 bytes; std::string clamps the count at the end of the
                // string.
                if (at < input.size())
                    input.erase(at, 1 + random() % 16);
                break;
            case 2:
                if (at < input.size())
                    input[at] = static_cast<char>(random());
                break;
            default:
                // Splices in a copy of the first 0 to 31 bytes; substr clamps to the length, so a
                // short input yields a shorter copy.
                input.insert(at, input.substr(0, random() % 32));
                break;
        }
    }
    return input;
}

void runOne(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> seeds = readSeeds(argc, argv);
    const char* rounds = std::getenv("TARVIK_FUZZ_ROUNDS");
    // Without the variable 2000 mutations run; atoi returns 0 for unparsable text, and 0 or a
    // negative count replays only the seeds.
    const int mutations = rounds ? std::atoi(rounds) : 2000;
    // A fixed seed makes every run draw the same mutations, so a crash found in one run happens
    // again in the next.
    std::mt19937 random(20261212);
    for (const std::string& seed : seeds) {
        runOne(seed);
    }
    for (int i = 0; i < mutations; ++i) {
        runOne(mutate(seeds[random() % seeds.size()], random));
    }
    std::printf("replayed %zu seeds and %d mutations\n", seeds.size(), mutations);
    return 0;
}
