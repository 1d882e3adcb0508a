// Taking a mutex that guards only a few instructions (the session registry, the statement
// history, the published read view), which every statement of every session passes.
//
// Under many sessions' statements such a mutex is often found held, for well under a
// microsecond. A plain lock then puts the thread to sleep, and on a busy machine its wake-up
// waits for a free core: milliseconds added to the statement. The open transaction's statements
// pay it too, and every waiting writer queues behind them. A bounded run of tries first takes
// the lock the moment its holder lets go; past it the thread sleeps as before.
#pragma once

#include <mutex>

namespace kivdb {

inline std::unique_lock<std::mutex> lock_briefly_held(std::mutex& mutex) {
    constexpr int kTries = 100;
    for (int i = 0; i < kTries; ++i) {
        if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
    return std::unique_lock<std::mutex>(mutex);
}

}  // namespace kivdb
