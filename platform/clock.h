#pragma once

#include <cstdint>

namespace platform {

// Milliseconds of a monotonic clock in 32 bits; wraps after 49.7 days as GetTickCount does.
uint32_t tickCount();

// Replaces the tick source for the whole process (nullptr restores the real clock), so that
// throttles and time-outs can be driven by tests.
using TickSource = uint32_t (*)();
void setTickSource(TickSource source);

// The kernel's id of the calling thread.
uint32_t currentThreadId();

}  // namespace platform
