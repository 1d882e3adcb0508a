// The engine's reader-writer lock: one mutex, a condition for writers, one for the urgent writer
// and one for readers.
#include "state/engine_lock.h"

#include "state/spin_wait.h"

namespace kivdb {

namespace {

// Long enough for the statements queued ahead to run, short of what a sleep and wake-up cost.
constexpr std::chrono::microseconds kHandOverSpin{400};

}  // namespace

void EngineLock::lock() {
    (void)take(false, [](std::condition_variable& free, std::unique_lock<std::mutex>& state) {
        free.wait(state);
        return true;
    });
}

bool EngineLock::try_lock() {
    std::lock_guard<std::mutex> state(mutex_);
    if (!exclusive_free()) return false;
    set_writer(true);
    return true;
}

bool EngineLock::try_lock_spinning(bool urgent) {
    const auto take = [&] {
        if (writer_seen_.load(std::memory_order_relaxed)) return false;
        std::lock_guard<std::mutex> state(mutex_);
        if (!free_for(urgent)) return false;
        set_writer(true);
        return true;
    };
    return spin_until(take, kHandOverSpin);
}

void EngineLock::unlock() {
    bool readers = false;
    std::condition_variable* writer = nullptr;
    {
        std::lock_guard<std::mutex> state(mutex_);
        set_writer(false);
        // The readers that waited for this writer go before the next writer.
        readers = readers_waiting_ > 0;
        readers_turn_ = readers;
        writer = writer_to_wake();
    }
    if (readers) reader_free_.notify_all();
    wake(writer);
}

std::condition_variable* EngineLock::writer_to_wake() {
    if (!exclusive_free()) return nullptr;
    if (urgent_waiting_ > 0) return &urgent_free_;
    return writers_waiting_ > 0 ? &writer_free_ : nullptr;
}

void EngineLock::count_urgent(int change) {
    std::condition_variable* writer = nullptr;
    {
        std::lock_guard<std::mutex> state(mutex_);
        urgent_waiting_ += change;
        // The writers that deferred to an urgent one that gave up go on.
        if (urgent_waiting_ == 0) writer = writer_to_wake();
    }
    wake(writer);
}

void EngineLock::lock_shared() {
    std::unique_lock<std::mutex> state(mutex_);
    ++readers_waiting_;
    reader_free_.wait(state, [&] { return shared_free(); });
    enter_shared();
}

bool EngineLock::try_lock_shared() {
    std::lock_guard<std::mutex> state(mutex_);
    if (!shared_free()) return false;
    ++readers_waiting_;
    enter_shared();
    return true;
}

void EngineLock::unlock_shared() {
    std::condition_variable* writer = nullptr;
    {
        std::lock_guard<std::mutex> state(mutex_);
        --readers_;
        writer = writer_to_wake();
    }
    wake(writer);
}

void EngineLock::enter_shared() {
    --readers_waiting_;
    ++readers_;
    // Once every reader of the turn is in, a waiting writer holds back the readers that come.
    if (readers_waiting_ == 0) readers_turn_ = false;
}

std::condition_variable* EngineLock::leave_reader_queue() {
    --readers_waiting_;
    if (readers_waiting_ != 0 || !readers_turn_) return nullptr;
    readers_turn_ = false;
    return writer_to_wake();
}

}  // namespace kivdb
