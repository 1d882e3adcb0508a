// Group commit's meeting point between the sessions and the log flusher.
#include "state/log_sync.h"

#include <algorithm>

namespace kivdb {

Status LogSync::wait_durable(std::uint64_t lsn) {
    std::unique_lock lock(mutex_);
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
    return demand_.wait_for(lock, pause, [&] { return wanted_ > durable_; });
}

bool LogSync::demanded() const {
    std::lock_guard lock(mutex_);
    return wanted_ > durable_;
}

void LogSync::publish_durable(std::uint64_t lsn) {
    {
        std::lock_guard lock(mutex_);
        if (lsn <= durable_) return;
        durable_ = lsn;
    }
    durable_changed_.notify_all();
}

void LogSync::publish_failure(const std::string& error) {
    {
        std::lock_guard lock(mutex_);
        ++failures_;
        last_failure_ = error;
    }
    durable_changed_.notify_all();
}

std::uint64_t LogSync::durable_lsn() const {
    std::lock_guard lock(mutex_);
    return durable_;
}

}  // namespace kivdb
