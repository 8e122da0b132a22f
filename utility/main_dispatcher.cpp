#include "utility/main_dispatcher.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/main_loop.h"

namespace utility {
namespace {
std::atomic<MainDispatcher*> g_dispatcher{nullptr};
MainThreadPoster g_processPoster;
}  // namespace

void MainDispatcher::create() {
    if (!g_dispatcher.load()) {
        // Lives until the process ends: late posts from any thread must find it.
        g_dispatcher.store(std::unique_ptr<MainDispatcher>(new MainDispatcher).release());
    }
}

MainDispatcher* MainDispatcher::instance() {
    return g_dispatcher.load();
}

bool MainDispatcher::post(const void* owner, Runable* runable) {
    bool wake = false;
    {
        std::lock_guard lock(m_lock);
        ++m_owners[owner].pending;
        m_queue.push_back({owner, runable, m_nextSequence++});
        wake = !std::exchange(m_wakeScheduled, true);
    }
    if (wake) {
        platform::invokeOnMainLoop([this] { deliverQueued(); });
    }
    return true;
}

void MainDispatcher::cancel(const void* owner) {
    std::lock_guard lock(m_lock);
    // A mark rather than a state: a cancelled owner that posts again is served again, while
    // what it posted before stays dead however the two interleave.
    if (auto entry = m_owners.find(owner); entry != m_owners.end()) {
        entry->second.firstLive = m_nextSequence;
    }
}

void MainDispatcher::deliverQueued() {
    Posted next;
    bool more = false;
    {
        std::lock_guard lock(m_lock);
        if (m_queue.empty()) {
            m_wakeScheduled = false;
            return;
        }
        next = m_queue.front();
        m_queue.pop_front();
        more = !m_queue.empty();
        m_wakeScheduled = more;
    }
    // One at a time, the next turn asked for before this one runs: a runnable that opens a
    // modal loop must not hold back the rest, nor let later posts overtake them.
    if (more) {
        platform::invokeOnMainLoop([this] { deliverQueued(); });
    }
    deliver(next);
}

void MainDispatcher::deliver(const Posted& posted) {
    bool run = false;
    {
        std::lock_guard lock(m_lock);
        auto entry = m_owners.find(posted.owner);
        run = posted.sequence >= entry->second.firstLive;
        // Forgotten once idle, so an address reused by a later owner starts clean.
        if (--entry->second.pending == 0) {
            m_owners.erase(entry);
        }
    }
    if (run) {
        posted.runable->run();
    }
    posted.runable->release();
}

unsigned MainDispatcher::setTimer(unsigned periodMs, Runable* runable) {
    const unsigned id = ++m_nextTimerId;
    const uint32_t loopTimer = platform::addLoopTimer(periodMs, [this, id] { fireTimer(id); });
    if (loopTimer == 0) {
        return 0;
    }
    m_timers[id] = {runable, loopTimer};
    return id;
}

int MainDispatcher::killTimer(unsigned id) {
    auto timer = m_timers.find(id);
    if (timer == m_timers.end()) {
        return 0;
    }
    platform::removeLoopTimer(timer->second.loopTimer);
    Runable* runable = timer->second.runable;
    m_timers.erase(timer);
    // A timer may be killed from inside its own run(), also from a modal loop opened there;
    // its runnable must outlive that call.
    if (std::find(m_firingTimers.begin(), m_firingTimers.end(), id) != m_firingTimers.end()) {
        m_killedWhileFiring[id] = runable;
    } else {
        runable->release();
    }
    return 1;
}

void MainDispatcher::fireTimer(unsigned id) {
    auto timer = m_timers.find(id);
    if (timer == m_timers.end()) {
        return;
    }
    m_firingTimers.push_back(id);
    timer->second.runable->run();
    m_firingTimers.pop_back();
    if (auto killed = m_killedWhileFiring.find(id); killed != m_killedWhileFiring.end()) {
        killed->second->release();
        m_killedWhileFiring.erase(killed);
    }
}

bool MainThreadPoster::post(Runable* runable) {
    MainDispatcher* dispatcher = MainDispatcher::instance();
    if (!dispatcher) {
        runable->release();
        return false;
    }
    return dispatcher->post(this, runable);
}

void MainThreadPoster::cancel() {
    if (MainDispatcher* dispatcher = MainDispatcher::instance()) {
        dispatcher->cancel(this);
    }
}

bool postToMain(Runable* runable) {
    return g_processPoster.post(runable);
}

bool postFunction(std::function<void()> function) {
    return postToMain(makeRunable(std::move(function)));
}

}  // namespace utility
