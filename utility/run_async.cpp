#include "utility/run_async.h"

#include <future>
#include <list>

#include "utility/main_dispatcher.h"

namespace utility {
namespace {

// Touched only on the window thread: by the launch and by each job's completion post.
std::list<std::future<void>>& pendingJobs() {
    static std::list<std::future<void>> jobs;
    return jobs;
}

}  // namespace

void runAsync(std::function<void()> job) {
    auto& jobs = pendingJobs();
    const auto slot = jobs.emplace(jobs.end());
    *slot = std::async(std::launch::async, [job = std::move(job), slot] {
        job();
        postFunction([slot] {
            slot->wait();
            pendingJobs().erase(slot);
        });
    });
}

}  // namespace utility
