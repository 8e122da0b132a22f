#pragma once

#include <functional>

namespace utility {

// Starts `job` as a one-off background task and returns at once; the task's end is collected
// on the window thread. Window thread only.
void runAsync(std::function<void()> job);

}  // namespace utility
