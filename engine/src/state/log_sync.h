// LogSync: where sessions wait for their log records to reach the disk and the log flusher
// learns that someone waits (group commit).
//
// A session whose statement logged records (or could have seen records not yet on disk) waits,
// after it has released the engine lock, until those records are fsynced. When no write is in
// flight it writes them itself (it claims the writer's role); otherwise it waits, and the
// flusher, woken as soon as the write in flight ends, writes everything queued by then with
// one fsync. Records nobody waits on are flushed on the flusher's own schedule. One writer at a
// time: whoever writes claims the role first. It has a mutex of its own and never touches the
// engine.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"

namespace kivdb {

class LogSync {
  public:
    // Waits until the record `lsn` is on disk, or known never to be: fails with the error of the
    // flush that lost it. A record lost once stays lost, whatever durable LSN a later write
    // publishes (a write finding nothing queued publishes the last LSN given out, lost ones
    // included), so a session woken by the loss hears of it however late it runs.
    Status wait_durable(std::uint64_t lsn);
    // Whether the record `lsn` was lost to a failed flush.
    bool lost(std::uint64_t lsn) const;

    // The flusher's pause: returns true as soon as a session waits for a record not yet on
    // disk and no write is in flight; when `pause` passes without that, waits for a write in
    // flight to end and then says whether a session waits.
    bool wait_for_demand(std::chrono::microseconds pause);
    // Whether a session waits for a record not yet on disk.
    bool demanded() const;

    // The writer's role, taken before the queued records and given back by publish_durable or
    // publish_loss. try_claim_write fails while another write is in flight; claim_write
    // waits for it to end.
    bool try_claim_write();
    void claim_write();
    // Gives back the writer's role without a write (the engine lock could not be taken).
    void release_write();
    // Every record up to `lsn` is on disk: wakes the sessions waiting for them and gives back
    // the writer's role.
    void publish_durable(std::uint64_t lsn);
    // A flush failed and every record up to `lost_through` not yet on disk never will be (the
    // engine was brought back to the log): wakes the waiting sessions with the error and gives
    // back the role; a session that waits for one of those records later gets the error too,
    // whatever is written after them.
    void publish_loss(const std::string& error, std::uint64_t lost_through);

    std::uint64_t durable_lsn() const;

  private:
    void end_write_locked();

    mutable std::mutex mutex_;
    std::condition_variable durable_changed_;
    std::condition_variable demand_;
    std::uint64_t durable_ = 0;
    std::uint64_t wanted_ = 0;
    std::uint64_t failures_ = 0;
    // The records lost to failed flushes: each range holds those above `after` up to `through`,
    // with the error that lost them. Ranges in LSN order; one that follows the last without a
    // durable record between (a disk failing over and over) extends it.
    struct Loss {
        std::uint64_t after = 0;
        std::uint64_t through = 0;
        std::string error;
    };
    std::vector<Loss> losses_;
    // Under mutex_: the loss that took the record `lsn`; null when it was not lost.
    const Loss* loss_of(std::uint64_t lsn) const;
    bool writing_ = false;  // a claimed write is in flight
    std::condition_variable write_ended_;
};

}  // namespace kivdb
