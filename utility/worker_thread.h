#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "utility/runnable.h"

namespace utility {

// A restartable holder of one thread running one Runable, with a cooperative stop flag.
// A thread that overruns its stop time-out is detached, never killed: it keeps its runnable
// and releases it when it ends, so nothing it uses is freed under it.
class WorkerThread {
  public:
    WorkerThread() = default;
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False, without taking `runable`, while a thread is held (running or finished).
    bool start(Runable* runable);
    void requestStop() { m_stopRequested.store(true); }
    bool isStopRequested() const;
    // Waits up to `timeoutMs` for the thread, then releases the runnable and clears the flag.
    void stop(unsigned timeoutMs);
    bool isRunning() const;

  private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
    std::atomic<bool> m_stopRequested{false};
};

}  // namespace utility
