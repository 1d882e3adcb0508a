// Group commit's meeting point between the sessions and the log flusher.
#include "state/log_sync.h"

#include <algorithm>

namespace kivdb {

Status LogSync::wait_durable(std::uint64_t lsn) {
    std::unique_lock lock(mutex_);
    if (lsn > lost_after_ && lsn <= lost_through_) return Error{last_failure_};
    if (durable_ >= lsn) return ok_status();
    const std::uint64_t failures_at_start = failures_;
    if (lsn > wanted_) {
        wanted_ = lsn;
        demand_.notify_one();
    }
    durable_changed_.wait(lock, [&] { return durable_ >= lsn || failures_ != failures_at_start; });
    if (durable_ >= lsn) return ok_status();
    return Error{last_failure_};
}

bool LogSync::wait_for_demand(std::chrono::microseconds pause) {
    std::unique_lock lock(mutex_);
    if (demand_.wait_for(lock, pause, [&] { return wanted_ > durable_ && !writing_; })) {
        return true;
    }
    // A pass now would find the writer's role taken and come back every pause of the fsync in
    // flight for nothing: the flusher waits for that write to end (it is woken when it does).
    demand_.wait(lock, [&] { return !writing_; });
    return wanted_ > durable_;
}

bool LogSync::demanded() const {
    std::lock_guard lock(mutex_);
    return wanted_ > durable_;
}

bool LogSync::try_claim_write() {
    std::lock_guard lock(mutex_);
    if (writing_) return false;
    writing_ = true;
    return true;
}

void LogSync::claim_write() {
    std::unique_lock lock(mutex_);
    write_ended_.wait(lock, [&] { return !writing_; });
    writing_ = true;
}

void LogSync::release_write() {
    std::lock_guard lock(mutex_);
    end_write_locked();
}

void LogSync::end_write_locked() {
    writing_ = false;
    write_ended_.notify_one();
    // Sessions that came while the write was in flight wait for records it did not carry, and
    // a flusher that found the write in flight waits for its end.
    demand_.notify_one();
}

void LogSync::publish_durable(std::uint64_t lsn) {
    {
        std::lock_guard lock(mutex_);
        durable_ = std::max(durable_, lsn);
        end_write_locked();
    }
    durable_changed_.notify_all();
}

void LogSync::publish_loss(const std::string& error, std::uint64_t lost_through) {
    {
        std::lock_guard lock(mutex_);
        ++failures_;
        last_failure_ = error;
        lost_after_ = durable_;
        lost_through_ = std::max(durable_, lost_through);
        // Nobody waits for the lost records any more.
        wanted_ = std::min(wanted_, durable_);
        end_write_locked();
    }
    durable_changed_.notify_all();
}

std::uint64_t LogSync::durable_lsn() const {
    std::lock_guard lock(mutex_);
    return durable_;
}

}  // namespace kivdb
