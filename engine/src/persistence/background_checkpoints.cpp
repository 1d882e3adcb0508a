// The checkpoint thread and its hand-over slot.
#include "persistence/background_checkpoints.h"

#include <cstdio>
#include <string>
#include <utility>

#include "persistence/flush_loop.h"
#include "state/engine.h"

namespace kivdb {
namespace {

void warn_failed(const std::string& error) {
    const std::string line = "[CHECKPOINT] WARNING: auto-checkpoint failed: " + error + "\n";
    std::fputs(line.c_str(), stderr);
}

// The log on disk up to `lsn`: a flusher pass of our own (the engine lock held only to take the
// queue), unless the flusher got there first. Fails when a failed write lost the record `lsn`:
// the engine was brought back to the log without it and every record before it not yet on disk
// then, so an image taken before holds changes that are gone.
Status log_durable_through(EngineHandle& handle, std::uint64_t lsn) {
    LogSync& sync = handle.log_sync();
    if (sync.durable_lsn() < lsn &&
        flush_pass(handle, FlushUrgency::Wait) != FlushSchedule::Pass::Flushed) {
        return Error{"the log could not be flushed"};
    }
    if (sync.lost(lsn)) return Error{"the log records it covers were lost to a failed write"};
    if (sync.durable_lsn() < lsn) return Error{"the log could not be flushed"};
    return ok_status();
}

}  // namespace

bool BackgroundCheckpoints::busy() const {
    std::lock_guard lock(mutex_);
    return writing_ || pending_.has_value();
}

void BackgroundCheckpoints::offer(CheckpointImage image) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(image);
    }
    offered_.notify_one();
}

BackgroundCheckpoints::BackgroundCheckpoints(Persistence& persistence)
    : persistence_(persistence) {}

void BackgroundCheckpoints::run(EngineHandle& handle, std::stop_token stop) {
    while (true) {
        CheckpointImage image;
        {
            std::unique_lock lock(mutex_);
            if (!offered_.wait(lock, stop, [&] { return pending_.has_value(); })) return;
            // Moving the image moves its stores' deque whole: the views into it stay valid.
            image = std::move(*pending_);
            pending_.reset();
            writing_ = true;
        }
        Status done = log_durable_through(handle, image.relog_lsn);
        if (done) done = write_checkpoint_image(persistence_, image);
        {
            std::lock_guard lock(mutex_);
            writing_ = false;
        }
        if (!done) warn_failed(done.error());
    }
}

void hand_checkpoints_to(Engine& engine, std::shared_ptr<BackgroundCheckpoints> checkpoints,
                         std::uint64_t checkpoint_bytes, bool records_too) {
    Persistence* persistence = engine.persistence();
    if (persistence == nullptr) return;
    persistence->wal.checkpoint_bytes = checkpoint_bytes;
    persistence->wal.records_decide_too = records_too;
    persistence->background = std::move(checkpoints);
}

}  // namespace kivdb
