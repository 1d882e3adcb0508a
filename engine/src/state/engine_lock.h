// EngineLock: the engine's reader-writer lock, fair to writers.
//
// A plain shared mutex lets a steady stream of readers keep a writer waiting past its lock
// timeout. Here a waiting writer holds back the readers that come after it: they queue behind
// it, and the lock passes to it as soon as the readers already in leave. A leaving writer lets
// the readers that waited for it in before the next writer, so writers cannot starve readers
// either. A writer polls briefly for the lock before it sleeps, and again each time it is woken
// (see try_lock_spinning): the lock goes to whoever comes for it first once it is free, an
// urgent writer (try_lock_urgently_for) before the others. Longer waits block on a condition
// and the timed ones end at their deadline. Built on one mutex and three conditions, whose timed
// waits every thread checker follows (the timed lock calls of POSIX mutexes and reader-writer
// locks are not all followed). Meets the standard's (timed, shared) lockable requirements:
// unique_lock, shared_lock and condition_variable_any work with it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kivdb {

class EngineLock {
  public:
    void lock();
    bool try_lock();
    template <class Clock, class Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        return take_until(deadline, false);
    }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout) {
        return try_lock_until(std::chrono::steady_clock::now() + timeout);
    }
    // The exclusive lock ahead of every other writer waiting for it (the log writer, which the
    // commits of all sessions wait for): they let it go first once the holder leaves.
    template <class Rep, class Period>
    bool try_lock_urgently_for(const std::chrono::duration<Rep, Period>& timeout) {
        count_urgent(1);
        const bool taken = take_until(std::chrono::steady_clock::now() + timeout, true);
        count_urgent(-1);
        return taken;
    }
    void unlock();

    void lock_shared();
    bool try_lock_shared();
    template <class Clock, class Duration>
    bool try_lock_shared_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock<std::mutex> state(mutex_);
        ++readers_waiting_;
        if (!reader_free_.wait_until(state, deadline, [&] { return shared_free(); })) {
            std::condition_variable* writer = leave_reader_queue();
            state.unlock();
            wake(writer);
            return false;
        }
        enter_shared();
        return true;
    }
    template <class Rep, class Period>
    bool try_lock_shared_for(const std::chrono::duration<Rep, Period>& timeout) {
        return try_lock_shared_until(std::chrono::steady_clock::now() + timeout);
    }
    void unlock_shared();

  private:
    template <class Clock, class Duration>
    bool take_until(const std::chrono::time_point<Clock, Duration>& deadline, bool urgent) {
        return take(urgent,
                    [&](std::condition_variable& free, std::unique_lock<std::mutex>& state) {
                        return free.wait_until(state, deadline) == std::cv_status::no_timeout;
                    });
    }
    // The exclusive lock: polls, then sleeps on its condition through `sleep` (which says
    // whether it was woken before its deadline) and polls again, until taken or the deadline
    // passed.
    template <class Sleep>
    bool take(bool urgent, Sleep sleep) {
        while (!try_lock_spinning(urgent)) {
            std::unique_lock<std::mutex> state(mutex_);
            if (!free_for(urgent)) {
                ++writers_waiting_;
                const bool woken = sleep(urgent ? urgent_free_ : writer_free_, state);
                --writers_waiting_;
                if (!woken && !free_for(urgent)) {
                    // Readers held back for this writer alone may go on.
                    if (writers_waiting_ == 0) reader_free_.notify_all();
                    return false;
                }
            }
            if (free_for(urgent)) {
                set_writer(true);
                return true;
            }
        }
        return true;
    }

    // Under mutex_. A writer waits for the readers in and for a readers' turn to end; a reader
    // waits for the writer in and, outside a readers' turn, for the writers waiting.
    bool exclusive_free() const { return !writer_ && readers_ == 0 && !readers_turn_; }
    bool shared_free() const { return !writer_ && (writers_waiting_ == 0 || readers_turn_); }
    // Under mutex_: free for this writer, behind any urgent one.
    bool free_for(bool urgent) const {
        return exclusive_free() && (urgent || urgent_waiting_ == 0);
    }
    void count_urgent(int change);
    void enter_shared();
    // Under mutex_: a reader gives up its place in the queue; the writer to wake.
    std::condition_variable* leave_reader_queue();
    // Under mutex_, whenever the lock may have come free for a writer: the condition to wake
    // one writer on, after mutex_ is let go (null when none is to be woken). An urgent writer
    // waiting is woken ahead of the others, which would only defer to it and sleep again: a
    // wake-up spent on one of them leaves the urgent one asleep with the lock free.
    std::condition_variable* writer_to_wake();
    static void wake(std::condition_variable* writer) {
        if (writer != nullptr) writer->notify_one();
    }
    // The exclusive lock's first try: polls for a while for it to come free, and takes it. A
    // holder keeps it for microseconds, while a waiter that sleeps costs a wake-up at each
    // hand-over, which a transaction of a few statements pays several times.
    bool try_lock_spinning(bool urgent);
    void set_writer(bool held) {
        writer_ = held;
        writer_seen_.store(held, std::memory_order_relaxed);
    }

    std::mutex mutex_;
    std::condition_variable writer_free_;
    std::condition_variable urgent_free_;
    std::condition_variable reader_free_;
    int readers_ = 0;
    int readers_waiting_ = 0;
    int writers_waiting_ = 0;
    bool writer_ = false;
    // writer_ as spinners see it without taking mutex_, which they would keep from its holder.
    std::atomic<bool> writer_seen_{false};
    // Writers in try_lock_urgently_for: the others leave the lock to them.
    int urgent_waiting_ = 0;
    // Set when a writer leaves with readers waiting: those readers all enter before the next
    // writer, so a stream of writers cannot keep readers out.
    bool readers_turn_ = false;
};

}  // namespace kivdb
