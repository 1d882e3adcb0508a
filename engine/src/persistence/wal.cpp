// Appending and flushing the statement log, and finding where it stands at open.
#include "persistence/wal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "core/populate_memory.h"
#include "persistence/utc_time.h"
#include "persistence/wal_record.h"
#include "persistence/wal_segment.h"
#include "persistence/wal_segment_end.h"
#include "persistence/write_result.h"

namespace kivdb {
namespace {

constexpr std::size_t kInitialQueueCapacity = 1'024;
// Pieces handed to one gathering write (the system's IOV_MAX).
constexpr std::size_t kMaxPiecesPerWrite = 1'024;
// Written records from this size on hand their pages back before they are freed.
constexpr std::size_t kReleasedRecordBytes = 64 * 1024;

std::filesystem::path current_segment_path(const Wal& wal) {
    return wal_directory(wal.data_dir) / segment_file_name(wal.segment_number);
}

// Cuts a segment back to its last whole record and makes the cut durable.
Status cut_segment(const std::filesystem::path& path, std::uint64_t length) {
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.is_open()) return io_error("open", path);
    if (::ftruncate(file.get(), static_cast<off_t>(length)) != 0) return io_error("truncate", path);
    return sync_file(file.get(), path);
}

// cut_segment, answering the segment's version.
Result<std::uint32_t> cut_version(const std::filesystem::path& path, std::uint64_t length,
                                  std::uint32_t version) {
    if (auto cut = cut_segment(path, length); !cut) return Error{cut.error()};
    return version;
}

// Reads the highest segment to find the next LSN, cutting a torn tail and a transaction whose
// closing record never reached the disk off. Answers the version its header names.
Result<std::uint32_t> examine_last_segment(Wal& wal, const std::filesystem::path& path) {
    auto end = find_segment_end(path);
    if (!end) return Error{end.error()};
    wal.next_lsn = end->last_lsn + 1;
    const bool clean_end = end->stop == WalStop::EndOfSegment && end->good_end == end->file_size;
    if (clean_end && !end->open_batch_at) return end->version;
    if (end->file_size < kSegmentHeaderBytes) return cut_version(path, 0, end->version);
    if (!clean_end) {
        auto torn = is_torn_tail(path, *end);
        if (!torn) return Error{torn.error()};
        // Damage in the middle is left for recovery, which stops there and says so.
        if (!*torn) return end->version;
    }
    const std::uint64_t keep = whole_batches_end(*end);
    std::fprintf(
        stderr, "[WAL] Cutting torn record at the end of %s (offset %llu, %llu bytes): %s\n",
        path.string().c_str(), static_cast<unsigned long long>(keep),
        static_cast<unsigned long long>(end->file_size - keep),
        end->open_batch_at ? "transaction without its closing record" : end->error.c_str());
    return cut_version(path, keep, end->version);
}

Status open_writer(Wal& wal) {
    const auto dir = wal_directory(wal.data_dir);
    if (auto made = make_private_directories(dir); !made) return made;
    const auto path = current_segment_path(wal);
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode));
    if (!file.is_open()) return io_error("open", path);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return io_error("examine", path);
    if (info.st_size == 0) {
        // The new file's name must survive a crash before its records matter.
        if (auto synced = sync_directory(dir); !synced) return synced;
    }
    wal.writer = std::move(file);
    wal.writer_end = static_cast<std::uint64_t>(info.st_size);
    return ok_status();
}

// Space is allocated ahead of the records in steps of this much, so that a burst of small
// statements asks the file system once, not once each.
constexpr std::uint64_t kReservationStep = 1 << 20;

// Bytes `record_bytes` more of records add to the segment's promised end (the header too when
// they are its first).
std::uint64_t promised_with(const Wal& wal, std::uint64_t record_bytes) {
    const std::uint64_t header = wal.promised_end == 0 ? segment_header().size() : 0;
    return wal.promised_end + header + record_bytes;
}

// Allocates the current segment on disk up to at least `end` bytes (a step further when there
// is room) without changing its size. Fails with the file system's error, ENOSPC for a full
// disk; a file system that cannot allocate ahead is let be (its writes may still fail later).
Status allocate_segment(Wal& wal, std::uint64_t end) {
    std::lock_guard lock(*wal.file_mutex);
    const auto path = current_segment_path(wal);
    // The writer stays closed until a flush opens it; a closed one is stood in for by a handle
    // of this call's own.
    FileHandle own;
    if (!wal.writer.is_open()) {
        if (auto made = make_private_directories(wal_directory(wal.data_dir)); !made) return made;
        own = FileHandle(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, kPrivateFileMode));
        if (!own.is_open()) return io_error("open", path);
    }
    const int fd = own.is_open() ? own.get() : wal.writer.get();
    // Everything below reserved_end is allocated or written already; the file's size stays,
    // so readers of the log never see the allocated tail.
    for (const std::uint64_t target : {end + kReservationStep, end}) {
        const off_t from = static_cast<off_t>(wal.reserved_end);
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, from, static_cast<off_t>(target) - from) == 0) {
            wal.reserved_end = target;
            return ok_status();
        }
        if (errno == EOPNOTSUPP || errno == ENOSYS) {
            wal.reservation_unsupported = true;
            return ok_status();
        }
        if (errno != ENOSPC) break;
    }
    return io_error("allocate log space in", path);
}

// Makes sure `record_bytes` more of records will fit on disk when they are written.
Status reserve_room(Wal& wal, std::uint64_t record_bytes) {
    const std::uint64_t end = promised_with(wal, record_bytes);
    if (end <= wal.reserved_end || wal.reservation_unsupported) return ok_status();
    return allocate_segment(wal, end);
}

void queue_encoded(Wal& wal, std::string record, bool settled) {
    wal.promised_end = promised_with(wal, record.size());
    wal.bytes_since_checkpoint += record.size();
    wal.queue.push_back({wal.next_lsn, std::move(record), settled});
    wal.dirty = true;
    ++wal.next_lsn;
    ++wal.records_since_checkpoint;
}

Status queue_record(Wal& wal, std::string_view sql, bool settled) {
    std::string record = encode_wal_record(wal.next_lsn, unix_now_seconds(), sql);
    if (auto room = reserve_room(wal, record.size()); !room) return room;
    queue_encoded(wal, std::move(record), settled);
    return ok_status();
}

// When the queue is full, flushes what is settled first.
Status make_room(Wal& wal) {
    if (wal.queue.size() + 1 >= wal.flush_threshold) return wal_flush(wal);
    return ok_status();
}

Result<std::uint64_t> append_one(Wal& wal, std::string_view sql, bool settled) {
    if (auto room = make_room(wal); !room) return Error{room.error()};
    const std::uint64_t lsn = wal.next_lsn;
    if (auto queued = queue_record(wal, sql, settled); !queued) return Error{queued.error()};
    return lsn;
}

// Writes `head` and then `records` at `offset` with gathering writes, resuming after a short
// write where it stopped.
Status write_pieces_at(int fd, std::string_view head, std::span<const std::string> records,
                       std::uint64_t offset, const std::filesystem::path& path) {
    std::vector<std::string_view> pieces;
    pieces.reserve(records.size() + 1);
    if (!head.empty()) pieces.push_back(head);
    for (const std::string& record : records) pieces.emplace_back(record);
    std::size_t next = 0;
    std::vector<iovec> batch;
    while (next < pieces.size()) {
        batch.clear();
        for (std::size_t i = next; i < pieces.size() && batch.size() < kMaxPiecesPerWrite; ++i) {
            batch.push_back({const_cast<char*>(pieces[i].data()), pieces[i].size()});
        }
        const Result<std::size_t> written = bytes_written(
            ::pwritev(fd, batch.data(), static_cast<int>(batch.size()), static_cast<off_t>(offset)),
            path);
        if (!written) return Error{written.error()};
        offset += *written;
        for (std::size_t left = *written; left > 0;) {
            const std::size_t taken = std::min(left, pieces[next].size());
            pieces[next].remove_prefix(taken);
            left -= taken;
            if (pieces[next].empty()) ++next;
        }
        while (next < pieces.size() && pieces[next].empty()) ++next;
    }
    return ok_status();
}

// The bytes of a write, joined: what a failed write leaves for the next flush.
std::string joined_bytes(const WalWrite& write) {
    std::size_t size = write.head.size();
    for (const std::string& record : write.records) size += record.size();
    std::string bytes;
    bytes.reserve(size);
    bytes += write.head;
    for (const std::string& record : write.records) bytes += record;
    return bytes;
}

// The queue is in LSN order (records are appended in order and only ever removed), so a
// statement holding many unsettled records settles them without a scan each.
QueuedRecord* find_queued(Wal& wal, std::uint64_t lsn) {
    const auto it = std::lower_bound(
        wal.queue.begin(), wal.queue.end(), lsn,
        [](const QueuedRecord& record, std::uint64_t wanted) { return record.lsn < wanted; });
    return it != wal.queue.end() && it->lsn == lsn ? &*it : nullptr;
}

}  // namespace

Result<Wal> wal_open(const std::filesystem::path& data_dir) {
    Wal wal;
    wal.data_dir = data_dir;
    wal.queue.reserve(kInitialQueueCapacity);
    const auto dir = wal_directory(data_dir);
    if (auto made = make_private_directories(dir); !made) return Error{made.error()};
    if (auto synced = sync_directory(data_dir); !synced) return Error{synced.error()};
    auto segments = list_segments(dir);
    if (!segments) return Error{segments.error()};
    if (segments->empty()) return wal;
    wal.segment_number = segments->back().number;
    const auto last = dir / segments->back().name;
    auto version = examine_last_segment(wal, last);
    if (!version) return Error{version.error()};
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(last, failed);
    if (failed) return Error{"examine " + last.string() + ": " + failed.message()};
    wal.promised_end = size;
    // Records of an earlier version are read in that version: appends start the next segment.
    if (size > 0 && *version != kSegmentVersion) {
        ++wal.segment_number;
        wal.promised_end = 0;
    }
    return wal;
}

Result<std::uint64_t> wal_append(Wal& wal, std::string_view sql) {
    return append_one(wal, sql, true);
}

Result<std::uint64_t> wal_append_unsettled(Wal& wal, std::string_view sql) {
    return append_one(wal, sql, false);
}

Result<std::uint64_t> wal_append_unsettled_owned(Wal& wal, std::string&& sql) {
    if (auto room = make_room(wal); !room) return Error{room.error()};
    const std::uint64_t lsn = wal.next_lsn;
    std::string record = encode_wal_record_in_place(lsn, unix_now_seconds(), std::move(sql));
    if (auto room = reserve_room(wal, record.size()); !room) return Error{room.error()};
    queue_encoded(wal, std::move(record), false);
    return lsn;
}

void wal_settle(Wal& wal, std::uint64_t lsn) {
    if (QueuedRecord* record = find_queued(wal, lsn)) record->settled = true;
}

void wal_withdraw(Wal& wal, std::uint64_t lsn) {
    QueuedRecord* record = find_queued(wal, lsn);
    if (record == nullptr) return;
    wal.bytes_since_checkpoint -= std::min(wal.bytes_since_checkpoint, record->bytes.size());
    wal.promised_end -= std::min(wal.promised_end, record->bytes.size());
    wal.queue.erase(wal.queue.begin() + (record - wal.queue.data()));
    if (wal.records_since_checkpoint > 0) --wal.records_since_checkpoint;
    if (wal.queue.empty()) wal.dirty = false;
}

Result<std::uint64_t> wal_append_all(Wal& wal, std::span<const std::string> texts) {
    if (!texts.empty() && wal.queue.size() + texts.size() >= wal.flush_threshold) {
        if (auto flushed = wal_flush(wal); !flushed) return Error{flushed.error()};
    }
    // All or none: the room for every record is made before the first is queued.
    std::uint64_t bytes = 0;
    for (const auto& text : texts) bytes += encoded_record_size(text.size());
    if (auto room = reserve_room(wal, bytes); !room) return Error{room.error()};
    for (const auto& text : texts) {
        queue_encoded(wal, encode_wal_record(wal.next_lsn, unix_now_seconds(), text), true);
    }
    return wal.next_lsn - 1;
}

Result<WalWrite> wal_take_write(Wal& wal) {
    WalWrite write{std::unique_lock<std::mutex>(*wal.file_mutex), &wal, {}, {}, 0};
    std::size_t ready = 0;
    while (ready < wal.queue.size() && wal.queue[ready].settled) ++ready;
    if (ready > 0 || !wal.unwritten.empty()) {
        if (!wal.writer.is_open()) {
            if (auto opened = open_writer(wal); !opened) return Error{opened.error()};
        }
        write.head = std::move(wal.unwritten);
        wal.unwritten.clear();
        if (wal.writer_end == 0 && write.head.empty()) write.head = segment_header();
        write.records.reserve(ready);
        for (std::size_t i = 0; i < ready; ++i)
            write.records.push_back(std::move(wal.queue[i].bytes));
        wal.queue.erase(wal.queue.begin(), wal.queue.begin() + static_cast<std::ptrdiff_t>(ready));
    }
    write.durable_lsn = wal.queue.empty() ? wal.next_lsn - 1 : wal.queue.front().lsn - 1;
    wal.dirty = !wal.queue.empty();
    return write;
}

Status wal_finish_write(WalWrite& write) {
    if (write.head.empty() && write.records.empty()) return ok_status();
    Wal& wal = *write.wal;
    const auto path = current_segment_path(wal);
    // Written at the known end rather than appended, so a retry after a failed or partial
    // write puts the same bytes in the same place.
    Status done =
        write_pieces_at(wal.writer.get(), write.head, write.records, wal.writer_end, path);
    if (done) done = sync_file(wal.writer.get(), path);
    if (done && ++wal.writes_attempted == wal.failing_write) {
        done = Error{"fsync " + path.string() + ": Input/output error (injected)"};
    }
    if (!done) {
        wal.unwritten = joined_bytes(write);
        return done;
    }
    const std::uint64_t before = wal.writer_end;
    wal.writer_end += write.head.size();
    for (const std::string& record : write.records) wal.writer_end += record.size();
    if (wal.counters) {
        wal.counters->add(SystemStat::RedoSize, wal.writer_end - before);
        wal.counters->add(SystemStat::PhysicalWrites);
    }
    // A bulk load's records are built on a thread of its own, whose heap would keep their pages
    // once they are freed at its top; handed back here, they leave nothing resident behind.
    for (std::string& record : write.records) {
        if (record.capacity() >= kReleasedRecordBytes) {
            release_pages(record.data(), record.capacity());
        }
    }
    write.head.clear();
    write.records.clear();
    return ok_status();
}

Status wal_flush(Wal& wal) {
    // A log moved elsewhere has nothing left to write.
    if (!wal.file_mutex) return ok_status();
    auto write = wal_take_write(wal);
    if (!write) return Error{write.error()};
    return wal_finish_write(*write);
}

Status wal_discard_unwritten(Wal& wal) {
    std::lock_guard lock(*wal.file_mutex);
    wal.unwritten.clear();
    wal.queue.clear();
    wal.dirty = false;
    const auto path = current_segment_path(wal);
    if (wal.writer.is_open()) {
        if (::ftruncate(wal.writer.get(), static_cast<off_t>(wal.writer_end)) != 0) {
            return io_error("truncate", path);
        }
        if (auto synced = sync_file(wal.writer.get(), path); !synced) return synced;
        wal.promised_end = wal.writer_end;
    } else {
        // Nothing was written: the segment could not even be opened.
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        wal.promised_end = ec ? 0 : size;
    }
    // A cut frees the space allocated past it; the next record allocates again.
    wal.reserved_end = wal.promised_end;
    return ok_status();
}

void wal_rotate(Wal& wal) {
    std::lock_guard lock(*wal.file_mutex);
    wal.writer = FileHandle();
    wal.writer_end = 0;
    ++wal.segment_number;
    wal_restart_segment_space(wal);
}

void wal_restart_segment_space(Wal& wal) {
    // Records still queued will open the new segment; its space is allocated when the next
    // record is queued.
    wal.promised_end = 0;
    wal.reserved_end = 0;
    for (const QueuedRecord& record : wal.queue) {
        wal.promised_end = promised_with(wal, record.bytes.size());
    }
}

bool wal_checkpoint_due(const Wal& wal) {
    if (wal.checkpoint_bytes > 0) {
        if (wal.bytes_since_checkpoint >= wal.checkpoint_bytes) return true;
        if (!wal.records_decide_too) return false;
    }
    return wal.records_since_checkpoint >= wal.checkpoint_interval;
}

}  // namespace kivdb
