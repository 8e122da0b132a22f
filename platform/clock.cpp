/*
 * Supplies the 32-bit millisecond tick, from a test-installed function or else the steady clock,
 * and the kernel thread id. The source pointer is swapped atomically for all threads.
 */
#include "platform/clock.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

namespace platform {
namespace {
std::atomic<TickSource> g_tickSource{nullptr};
}

uint32_t tickCount() {
    if (TickSource source = g_tickSource.load(std::memory_order_acquire)) {
        return source();
    }
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // The cast keeps only the low 32 bits, which gives the tick its wrap.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void setTickSource(TickSource source) {
    g_tickSource.store(source, std::memory_order_release);
}

uint32_t currentThreadId() {
    return static_cast<uint32_t>(gettid());
}

}  // namespace platform
