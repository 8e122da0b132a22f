#pragma once

#include <cstdint>
#include <functional>

// The window thread's message loop: the GLib main loop of the default context, which GTK's
// windows share once they exist.
namespace platform {

// Runs the loop on the calling thread until `quitMainLoop`. Returns at once when a quit was
// requested before the loop started.
void runMainLoop();

// Ends the loop; safe from any thread, also before the loop runs.
void quitMainLoop();

// Runs `task` on the loop's thread at its next turn; safe from any thread.
void invokeOnMainLoop(std::function<void()> task);

// A repeating timer on the loop; the callback runs on the loop's thread until the timer is
// removed. Returns 0 when the loop refuses the timer.
uint32_t addLoopTimer(uint32_t periodMs, std::function<void()> callback);
void removeLoopTimer(uint32_t timerId);

// Runs pending loop work without blocking; for tests and tools that pump the loop by hand.
void pumpMainLoop();

}  // namespace platform
