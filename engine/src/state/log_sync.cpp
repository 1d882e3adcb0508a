// Group commit's meeting point between the sessions and the log flusher.
#include "state/log_sync.h"

#include <algorithm>

namespace kivdb {

Status LogSync::wait_durable(std::uint64_t lsn) {
    std::unique_lock lock(mutex_);
    while (true) {
        // A loss is looked for first: a write after it may have published a durable LSN above
        // the lost records before this session ran again.
        if (const Loss* loss = loss_of(lsn)) return Error{loss->error};
        if (durable_ >= lsn) return ok_status();
        if (lsn > wanted_) {
            wanted_ = lsn;
            demand_.notify_one();
        }
        durable_changed_.wait(lock);
    }
}

bool LogSync::lost(std::uint64_t lsn) const {
    std::lock_guard lock(mutex_);
    return loss_of(lsn) != nullptr;
}

const LogSync::Loss* LogSync::loss_of(std::uint64_t lsn) const {
    // The first range ending at or above lsn.
    const auto range = std::upper_bound(
        losses_.begin(), losses_.end(), lsn,
        [](std::uint64_t wanted, const Loss& loss) { return wanted <= loss.through; });
    if (range == losses_.end() || lsn <= range->after) return nullptr;
    return &*range;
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
        const std::uint64_t through = std::max(durable_, lost_through);
        if (through > durable_) {
            if (!losses_.empty() && losses_.back().through >= durable_) {
                losses_.back().through = std::max(losses_.back().through, through);
                losses_.back().error = error;
            } else {
                losses_.push_back({durable_, through, error});
            }
        }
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
