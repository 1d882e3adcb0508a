// Brief busy waits before sleeping.
//
// Handing the engine from one session to the next costs a thread wake-up each time a waiter
// sleeps: tens of microseconds on a quiet machine, far more on a busy or virtualised one, and a
// transaction of a few short statements hands over several times. A thread that expects its
// turn within microseconds polls for it a bounded while first, and sleeps only past that.
#pragma once

#include <chrono>
#include <thread>

namespace kivdb {

// Whether busy waiting can pay at all: on a single core the spinner only delays the thread it
// waits for.
inline bool spinning_pays() {
    static const bool pays = std::thread::hardware_concurrency() > 1;
    return pays;
}

// Polls `done` until it holds or `budget` passes; its last answer. Between polls the thread
// yields its core: on an idle machine the yield returns at once and the poll goes on, on a busy
// one the threads it waits for (or anyone else) run first. Never polls on one core.
template <class Predicate>
bool spin_until(Predicate done, std::chrono::microseconds budget) {
    if (done()) return true;
    if (!spinning_pays()) return false;
    const auto until = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        if (done()) return true;
    }
    return done();
}

}  // namespace kivdb
