// The engine's reader-writer lock: one mutex, a condition for writers and one for readers.
#include "state/engine_lock.h"

namespace kivdb {

void EngineLock::lock() {
    std::unique_lock<std::mutex> state(mutex_);
    ++writers_waiting_;
    writer_free_.wait(state, [&] { return exclusive_free(); });
    --writers_waiting_;
    writer_ = true;
}

bool EngineLock::try_lock() {
    std::lock_guard<std::mutex> state(mutex_);
    if (!exclusive_free()) return false;
    writer_ = true;
    return true;
}

void EngineLock::unlock() {
    bool writers = false;
    {
        std::lock_guard<std::mutex> state(mutex_);
        writer_ = false;
        writers = writers_waiting_ > 0;
    }
    // A waiting writer goes first; otherwise every waiting reader may enter together.
    if (writers) {
        writer_free_.notify_one();
    } else {
        reader_free_.notify_all();
    }
}

void EngineLock::lock_shared() {
    std::unique_lock<std::mutex> state(mutex_);
    reader_free_.wait(state, [&] { return shared_free(); });
    ++readers_;
}

bool EngineLock::try_lock_shared() {
    std::lock_guard<std::mutex> state(mutex_);
    if (!shared_free()) return false;
    ++readers_;
    return true;
}

void EngineLock::unlock_shared() {
    bool last_before_writer = false;
    {
        std::lock_guard<std::mutex> state(mutex_);
        --readers_;
        last_before_writer = readers_ == 0 && writers_waiting_ > 0;
    }
    if (last_before_writer) writer_free_.notify_one();
}

}  // namespace kivdb
