#pragma once

#include <cstdint>
#include <span>
#include <string>

// The bytes behind /fault/bytes/N: a function of the offset alone, without a period that a
// misplaced chunk could hide in, so a client can check any range it receives.
namespace devserver {

inline uint8_t generatedByte(uint64_t offset) {
    uint64_t word = offset / 8 + 0x9E3779B97F4A7C15ull;
    word = (word ^ (word >> 30)) * 0xBF58476D1CE4E5B9ull;
    word = (word ^ (word >> 27)) * 0x94D049BB133111EBull;
    word ^= word >> 31;
    return static_cast<uint8_t>(word >> (8 * (offset % 8)));
}

inline void fillGenerated(uint64_t offset, std::span<char> out) {
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = static_cast<char>(generatedByte(offset + i));
    }
}

inline std::string generatedBytes(uint64_t offset, size_t count) {
    std::string bytes(count, '\0');
    fillGenerated(offset, bytes);
    return bytes;
}

}  // namespace devserver
