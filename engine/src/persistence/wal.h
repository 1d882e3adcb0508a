// The statement log: records queued in memory by statements, written and fsynced to the current
// segment by flushes. The queue is reached under the engine lock; the segment file has a mutex
// of its own, so the flusher can write and fsync after it has released the engine lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/system_counters.h"
#include "persistence/durable_file.h"

namespace kivdb {

constexpr std::uint64_t kDefaultFlushThreshold = 1'000;
constexpr std::uint64_t kDefaultCheckpointInterval = 10'000;

// One encoded record waiting for a flush. A record of a statement still running is unsettled:
// no flush writes it, or anything queued after it, until it is settled.
struct QueuedRecord {
    std::uint64_t lsn = 0;
    std::string bytes;
    bool settled = true;
};

struct Wal {
    std::filesystem::path data_dir;
    std::vector<QueuedRecord> queue;  // records not yet on disk, in LSN order
    // Guards writer, writer_end and unwritten; taken under the engine lock, never the reverse.
    std::unique_ptr<std::mutex> file_mutex = std::make_unique<std::mutex>();
    FileHandle writer;             // the open current segment; closed until the next flush
    std::uint64_t writer_end = 0;  // bytes of the open segment known to be on disk
    // Where the current segment ends once everything queued is written (its header included),
    // and how much of it is already allocated on disk. A record is queued only inside the
    // allocation, so a full disk refuses the statement before it runs, never the flush of one
    // that already ran and answered.
    std::uint64_t promised_end = 0;
    std::uint64_t reserved_end = 0;
    bool reservation_unsupported = false;  // the file system cannot allocate ahead
    // Records taken from the queue by a write that failed: written first, at writer_end, by
    // the next flush.
    std::string unwritten;
    std::uint64_t next_lsn = 1;
    std::uint64_t segment_number = 1;
    std::uint64_t records_since_checkpoint = 0;
    std::uint64_t bytes_since_checkpoint = 0;  // encoded record bytes
    std::uint64_t flush_threshold = kDefaultFlushThreshold;
    // A checkpoint is due after checkpoint_bytes of records; when that is 0, or when records
    // decide too, after checkpoint_interval records (whichever comes first).
    std::uint64_t checkpoint_interval = kDefaultCheckpointInterval;
    std::uint64_t checkpoint_bytes = 0;
    bool records_decide_too = false;
    bool dirty = false;
    // Where written bytes and fsyncs are counted; none until an engine adopts the log.
    std::shared_ptr<SystemCounters> counters;
    // Fault injection for tests of a failing disk: the write with this number (counted from 1
    // over the writes that carry bytes) fails as an I/O error would; 0: none fails.
    std::uint64_t failing_write = 0;
    std::uint64_t writes_attempted = 0;
};

// Creates data_dir/wal (0700) when missing and finds where the log stands: the highest segment
// becomes current and the next LSN follows its last whole record. A torn record at that
// segment's tail (a crash during a write) is cut off, so later appends stay readable. A log
// directory that cannot be listed or a segment that cannot be read is an error.
Result<Wal> wal_open(const std::filesystem::path& data_dir);

// Queues one statement record and returns its LSN; a text over 1,000,000 bytes is queued as its
// pieces. A record the disk has no room for is refused (nothing is queued then).
// When the queue holds flush_threshold - 1 records, they are flushed first, so a forced flush
// carries only records of statements that already ran; if it fails, nothing is queued.
Result<std::uint64_t> wal_append(Wal& wal, std::string_view sql);

// Queues the record of a statement that is about to run, unsettled; the same rules as
// wal_append otherwise. wal_settle lets flushes write it once the statement succeeded;
// wal_withdraw drops it unwritten when the statement failed and was undone.
Result<std::uint64_t> wal_append_unsettled(Wal& wal, std::string_view sql);
// The same for a text the caller gives up: its record is encoded in the text's own buffer, so a
// large record is not copied on its way to the disk.
Result<std::uint64_t> wal_append_unsettled_owned(Wal& wal, std::string&& sql);
void wal_settle(Wal& wal, std::uint64_t lsn);
void wal_withdraw(Wal& wal, std::uint64_t lsn);

// Queues several records as one unit (COMMIT): all are queued or, on error, none. Returns the
// last LSN (next_lsn - 1 when texts is empty).
Result<std::uint64_t> wal_append_all(Wal& wal, std::span<const std::string> texts);

// A flush split around the engine lock: the records are taken from the queue under it and
// written and fsynced without it. The segment file stays locked from the take to the finish,
// so flushes reach the file in the order they took their records.
struct WalWrite {
    std::unique_lock<std::mutex> file_lock;
    Wal* wal = nullptr;
    // The bytes to write: `head` (a failed write's bytes, a new segment's header), then the
    // taken records as they were queued, written with one gathering write and no join.
    std::string head;
    std::vector<std::string> records;
    // Once the bytes are on disk, every record up to this LSN is on disk (or was withdrawn).
    std::uint64_t durable_lsn = 0;
};

// Under the engine lock: locks the segment file (opening it when closed) and takes the queued
// records up to the first unsettled one. An error opening the file leaves the queue as it was.
Result<WalWrite> wal_take_write(Wal& wal);
// Without the engine lock: writes the bytes at the segment's known end and fsyncs it. On
// failure the bytes are kept and the next flush writes them again at the same offset.
Status wal_finish_write(WalWrite& write);

// After a failed write, with the writer's role held and under the engine lock: the bytes that
// write carried and every queued record will never be written. Cuts the current segment back
// to the bytes known to be on disk (fsynced) and empties the queue. Fails when the cut fails.
Status wal_discard_unwritten(Wal& wal);

// wal_take_write and wal_finish_write in one call, under the engine lock.
Status wal_flush(Wal& wal);

// Closes the current segment and moves the log on to the next number.
void wal_rotate(Wal& wal);
// The current segment has just been replaced by a new, empty one (called with the segment
// file's mutex held): nothing of it is allocated yet.
void wal_restart_segment_space(Wal& wal);

// Whether enough has been logged since the last checkpoint to take another.
bool wal_checkpoint_due(const Wal& wal);

}  // namespace kivdb
