#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "utility/runnable.h"

namespace utility {

// Runs posted runnables and timer runnables on the window thread, in posting order. Posts are
// counted per owner so that an owner that is going away can cancel what it has in flight.
class MainDispatcher {
  public:
    // Creates the process-wide dispatcher on the calling (window) thread; later calls do nothing.
    static void create();
    // Null before create().
    static MainDispatcher* instance();

    // Any thread. Takes `runable`; true when it was queued.
    bool post(const void* owner, Runable* runable);
    // Runnables `owner` posted before this call are released unrun; later posts run as usual.
    // Called on the window thread, none of them runs after it; from another thread, none
    // starts after it returns.
    void cancel(const void* owner);

    // Window thread. Returns the timer's id, or 0 when refused (the caller keeps `runable`).
    unsigned setTimer(unsigned periodMs, Runable* runable);
    // Returns 0 for an unknown id; otherwise releases the timer's runnable.
    int killTimer(unsigned id);

  private:
    struct Posted {
        const void* owner;
        Runable* runable;
        uint64_t sequence;
    };
    struct OwnerPosts {
        int32_t pending = 0;
        // Posts numbered below this were made before the owner's last cancel.
        uint64_t firstLive = 0;
    };
    struct Timer {
        Runable* runable;
        uint32_t loopTimer;
    };

    MainDispatcher() = default;
    void deliverQueued();
    void deliver(const Posted& posted);
    void fireTimer(unsigned id);

    std::mutex m_lock;
    std::map<const void*, OwnerPosts> m_owners;
    std::deque<Posted> m_queue;
    uint64_t m_nextSequence = 0;
    bool m_wakeScheduled = false;

    std::map<unsigned, Timer> m_timers;
    unsigned m_nextTimerId = 0;
    std::vector<unsigned> m_firingTimers;
    std::map<unsigned, Runable*> m_killedWhileFiring;
};

// The owner key of an object that posts to the window thread: it posts under its own address
// and cancels everything it posted when its owner goes away.
class MainThreadPoster {
  public:
    MainThreadPoster() = default;
    MainThreadPoster(const MainThreadPoster&) = delete;
    MainThreadPoster& operator=(const MainThreadPoster&) = delete;

    bool post(Runable* runable);
    void cancel();
};

// Posts through the process-wide poster, which is never cancelled.
bool postToMain(Runable* runable);
bool postFunction(std::function<void()> function);

}  // namespace utility
