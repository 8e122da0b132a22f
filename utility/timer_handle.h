#pragma once

#include "utility/runnable.h"

namespace utility {

// A repeating window-thread timer that runs one Runable until stopped. Window thread only.
class TimerHandle {
  public:
    TimerHandle() = default;
    ~TimerHandle() { stop(); }
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;

    // False, without taking `runable`, for a zero period, a null runnable or a refused timer.
    // A running timer of this handle is killed first.
    bool start(unsigned periodMs, Runable* runable);
    void stop();
    bool isRunning() const { return m_id != 0; }

  private:
    unsigned m_id = 0;
};

}  // namespace utility
