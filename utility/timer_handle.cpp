#include "utility/timer_handle.h"

#include "utility/main_dispatcher.h"

namespace utility {

bool TimerHandle::start(unsigned periodMs, Runable* runable) {
    MainDispatcher* dispatcher = MainDispatcher::instance();
    if (periodMs == 0 || !runable || !dispatcher) {
        return false;
    }
    // A timer started over a running one would otherwise fire on with no way to kill it.
    stop();
    m_id = dispatcher->setTimer(periodMs, runable);
    return m_id != 0;
}

void TimerHandle::stop() {
    if (m_id != 0) {
        if (MainDispatcher* dispatcher = MainDispatcher::instance()) {
            dispatcher->killTimer(m_id);
        }
        m_id = 0;
    }
}

}  // namespace utility
