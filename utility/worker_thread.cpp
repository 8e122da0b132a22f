#include "utility/worker_thread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "utility/log.h"

namespace utility {

struct WorkerThread::Shared {
    std::mutex mutex;
    std::condition_variable finished;
    Runable* runable = nullptr;
    bool done = false;
    std::atomic<bool> abandoned{false};
};

namespace {
// Set on a thread a WorkerThread started: whether its holder has given up waiting for it.
thread_local const std::atomic<bool>* t_abandoned = nullptr;
}  // namespace

bool WorkerThread::isStopRequested() const {
    // An overrun thread outlives its holder's flag, which a later start or stop clears; it
    // must go on seeing the stop it was given.
    if (t_abandoned && t_abandoned->load()) {
        return true;
    }
    return m_stopRequested.load();
}

WorkerThread::~WorkerThread() {
    stop(0);
}

bool WorkerThread::start(Runable* runable) {
    if (m_shared) {
        return false;
    }
    m_stopRequested.store(false);
    auto shared = std::make_shared<Shared>();
    shared->runable = runable;
    m_shared = shared;
    try {
        m_thread = std::thread([shared] {
            t_abandoned = &shared->abandoned;
            shared->runable->run();
            std::lock_guard lock(shared->mutex);
            shared->done = true;
            if (shared->abandoned) {
                shared->runable->release();
            }
            shared->finished.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread: the runnable is held unrun until stop releases it.
        shared->done = true;
    }
    return true;
}

bool WorkerThread::isRunning() const {
    if (!m_shared) {
        return false;
    }
    std::lock_guard lock(m_shared->mutex);
    return !m_shared->done;
}

void WorkerThread::stop(unsigned timeoutMs) {
    if (m_shared) {
        std::unique_lock lock(m_shared->mutex);
        const bool done = m_shared->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                      [this] { return m_shared->done; });
        if (done) {
            lock.unlock();
            if (m_thread.joinable()) {
                m_thread.join();
            }
            m_shared->runable->release();
        } else {
            m_shared->abandoned = true;
            lock.unlock();
            m_thread.detach();
            TLOG(L"thread overran its stop time-out of %d ms; detached",
                 static_cast<int>(timeoutMs));
        }
        m_shared.reset();
    }
    m_stopRequested.store(false);
}

}  // namespace utility
