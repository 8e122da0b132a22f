/*
 * Runs one GLib main loop on the default context and feeds it work from any thread through a
 * mutex-guarded task queue that a one-shot idle source drains. A quit that arrives while no loop
 * is running is kept in a flag, which the next runMainLoop consumes. Repeating timers own their
 * boxed callback through GLib's destroy notify.
 */
#include "platform/main_loop.h"

#include <glib.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::atomic<bool> g_quitRequested{false};
std::atomic<GMainLoop*> g_loop{nullptr};

// Cross-thread tasks travel through our own locked queue rather than as source data, so the
// hand-over is visible to the thread sanitizer and one wake-up serves any number of tasks.
std::mutex g_tasksMutex;
std::deque<std::function<void()>> g_tasks;
bool g_drainScheduled = false;

// Tasks run after the lock is released, so a task may enqueue more. Because the flag is reset
// under the lock, those new tasks schedule a fresh drain instead of being lost.
gboolean drainTasks(gpointer) {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(g_tasksMutex);
        batch.swap(g_tasks);
        g_drainScheduled = false;
    }
    for (auto& task : batch) {
        task();
    }
    return G_SOURCE_REMOVE;
}

gboolean runRepeating(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_CONTINUE;
}

template <typename T>
void deleteBoxed(gpointer data) {
    delete static_cast<T*>(data);
}

}  // namespace

void runMainLoop() {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_loop.store(loop);
    if (!g_quitRequested.exchange(false)) {
        g_main_loop_run(loop);
    }
    g_loop.store(nullptr);
    g_main_loop_unref(loop);
}

void quitMainLoop() {
    invokeOnMainLoop([] {
        if (GMainLoop* loop = g_loop.load()) {
            g_main_loop_quit(loop);
        } else {
            g_quitRequested.store(true);
        }
    });
}

void invokeOnMainLoop(std::function<void()> task) {
    bool wake = false;
    {
        std::lock_guard lock(g_tasksMutex);
        g_tasks.push_back(std::move(task));
        // Example: three calls before the loop turns push three tasks but add only one idle
        // source, which runs all three.
        wake = !std::exchange(g_drainScheduled, true);
    }
    if (wake) {
        g_idle_add_full(G_PRIORITY_DEFAULT, drainTasks, nullptr, nullptr);
    }
}

uint32_t addLoopTimer(uint32_t periodMs, std::function<void()> callback) {
    auto* boxed = std::make_unique<std::function<void()>>(std::move(callback)).release();
    return g_timeout_add_full(G_PRIORITY_DEFAULT, periodMs, runRepeating, boxed,
                              deleteBoxed<std::function<void()>>);
}

void removeLoopTimer(uint32_t timerId) {
    if (timerId != 0) {
        g_source_remove(timerId);
    }
}

void pumpMainLoop() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace platform
