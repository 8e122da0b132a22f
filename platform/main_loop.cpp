#include "platform/main_loop.h"

#include <glib.h>

#include <atomic>
#include <memory>

namespace platform {
namespace {

std::atomic<bool> g_quitRequested{false};
std::atomic<GMainLoop*> g_loop{nullptr};

gboolean runTask(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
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
    // GLib owns the box from here and frees it through the destroy notify.
    auto* boxed = std::make_unique<std::function<void()>>(std::move(task)).release();
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, runTask, boxed, deleteBoxed<std::function<void()>>);
    g_source_attach(source, nullptr);
    g_source_unref(source);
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
