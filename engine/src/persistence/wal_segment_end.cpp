// The walk over a segment's records, checking each in place through one reused window of the
// file.
#include "persistence/wal_segment_end.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "core/statement_log.h"
#include "persistence/byte_order.h"
#include "persistence/crc32.h"
#include "persistence/durable_file.h"
#include "persistence/wal_record.h"
#include "persistence/wal_record_pieces.h"

namespace kivdb {
namespace {

constexpr std::size_t kWindowBytes = 1u << 20;
// A statement record's or a piece's whole text fits in the window, so it is seen in one view;
// only a binary row's data may need gathering (a long statement's pieces are joined).
static_assert(kWindowBytes >= kMaxStatementBytes);

// Positioned reads of a file of known size through a window that is refilled, never grown.
class FileWindow {
  public:
    FileWindow(int fd, const std::filesystem::path& path, std::uint64_t size)
        : fd_(fd), path_(path), size_(size) {}

    std::uint64_t left_from(std::uint64_t at) const { return at < size_ ? size_ - at : 0; }

    // The n bytes at `at`; the caller has checked that the file holds them and that n is
    // at most the window's size.
    Result<std::string_view> view(std::uint64_t at, std::size_t n) {
        if (at < window_at_ || at + n > window_at_ + window_size_) {
            if (auto loaded = load(at); !loaded) return Error{loaded.error()};
        }
        return std::string_view(window_ + (at - window_at_), n);
    }

    // `crc` extended over the n bytes at `at`, which the file holds.
    Result<std::uint32_t> extend_crc(std::uint32_t crc, std::uint64_t at, std::uint64_t n) {
        while (n > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(n, kWindowBytes));
            auto bytes = view(at, piece);
            if (!bytes) return Error{bytes.error()};
            crc = crc32_extend(crc, *bytes);
            at += piece;
            n -= piece;
        }
        return crc;
    }

    // The n bytes at `at`, which the file holds, gathered into `spill` when they are more than
    // the window holds.
    Result<std::string_view> bytes(std::uint64_t at, std::uint64_t n, std::string& spill) {
        if (n <= kWindowBytes) return view(at, static_cast<std::size_t>(n));
        spill.clear();
        while (spill.size() < n) {
            const auto piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(n - spill.size(), kWindowBytes));
            auto got = view(at + spill.size(), piece);
            if (!got) return Error{got.error()};
            spill.append(*got);
        }
        return std::string_view(spill);
    }

    ~FileWindow() {
        if (window_ != nullptr) ::munmap(window_, kWindowBytes);
    }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

  private:
    Status load(std::uint64_t at) {
        // Mapped for the walk alone rather than taken from the heap: a thread's heap keeps the
        // pages it freed at its top, and a walk on a thread of its own would leave them behind.
        if (window_ == nullptr) {
            void* mapped = ::mmap(nullptr, kWindowBytes, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) return io_error("map a window of", path_);
            window_ = static_cast<char*>(mapped);
        }
        window_size_ = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size_ - at));
        window_at_ = at;
        std::size_t filled = 0;
        while (filled < window_size_) {
            const ssize_t got = ::pread(fd_, window_ + filled, window_size_ - filled,
                                        static_cast<off_t>(at + filled));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return io_error("read", path_);
            if (got == 0) return Error{"read " + path_.string() + ": the file shrank while read"};
            filled += static_cast<std::size_t>(got);
        }
        return ok_status();
    }

    int fd_;
    const std::filesystem::path& path_;
    std::uint64_t size_;
    char* window_ = nullptr;
    std::size_t window_size_ = 0;
    std::uint64_t window_at_ = 0;
};

// One record as checked: its fixed fields, where it ends, or why reading stops at it.
struct CheckedRecord {
    RecordHead head;
    std::uint64_t claimed_end = 0;  // where a record whose checksum fails says it ends
    std::uint64_t end = 0;
};

CheckedRecord stopped(RecordHead head) { return {std::move(head), 0, 0}; }

RecordHead damaged_record(std::string error) {
    RecordHead head;
    head.stop = WalStop::Damaged;
    head.error = std::move(error);
    return head;
}

// Checks the fields and checksum of the record at `at`. A read error is an error.
Result<CheckedRecord> check_record(FileWindow& file, std::uint64_t at, std::uint64_t limit) {
    const std::uint64_t left = file.left_from(at);
    if (left == 0) {
        RecordHead end;
        end.stop = WalStop::EndOfSegment;
        return stopped(std::move(end));
    }
    auto head_bytes =
        file.view(at, static_cast<std::size_t>(std::min<std::uint64_t>(left, kMaxRecordHeadBytes)));
    if (!head_bytes) return Error{head_bytes.error()};
    RecordHead head = read_record_head(*head_bytes, limit);
    if (head.stop != WalStop::Record) return stopped(std::move(head));
    const std::uint64_t crc_at = head.text_at + head.text_length;
    if (left < crc_at + kRecordCrcBytes) return stopped(torn_record());
    auto computed = file.extend_crc(0, at, crc_at);
    if (!computed) return Error{computed.error()};
    auto stored = file.view(at + crc_at, kRecordCrcBytes);
    if (!stored) return Error{stored.error()};
    const std::uint64_t end = at + crc_at + kRecordCrcBytes;
    if (get_le<std::uint32_t>(*stored) != *computed) {
        return CheckedRecord{
            damaged_record(std::string(head.crc_error_prefix) + std::to_string(head.lsn)), end, 0};
    }
    return CheckedRecord{std::move(head), 0, end};
}

// Whether the text at `at` is exactly `text` (a text read back with invalid bytes replaced is
// never one of the plain ASCII frame texts unless its bytes are).
Result<bool> text_is(FileWindow& file, std::uint64_t at, std::uint64_t length,
                     std::string_view text) {
    if (length != text.size()) return false;
    auto bytes = file.view(at, text.size());
    if (!bytes) return Error{bytes.error()};
    return *bytes == text;
}

// Takes a checked record's place among a long statement's pieces: a piece joins them, a whole
// record must not come while some are missing. The damage either shows; empty when none.
Result<std::string> join_pieces(FileWindow& file, std::uint64_t at, const CheckedRecord& checked,
                                PieceJoin& pieces) {
    const RecordHead& head = checked.head;
    if (head.stop != WalStop::Record) return std::string();
    if (!head.piece) return pieces.check_whole(head).value_or("");
    auto text = file.view(at + head.text_at, static_cast<std::size_t>(head.text_length));
    if (!text) return Error{text.error()};
    return pieces.add(head, *text, file.left_from(checked.end)).value_or("");
}

}  // namespace

Result<SegmentEnd> walk_segment(const std::filesystem::path& path, const VisitWalkedRecord& visit) {
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!handle.is_open()) return io_error("open", path);
    struct stat info {};
    if (::fstat(handle.get(), &info) != 0) return io_error("examine", path);
    SegmentEnd end;
    end.file_size = static_cast<std::uint64_t>(info.st_size);
    if (end.file_size < kSegmentHeaderBytes) {
        end.stop = end.file_size == 0 ? WalStop::EndOfSegment : WalStop::Torn;
        return end;
    }
    end.good_end = kSegmentHeaderBytes;
    FileWindow file(handle.get(), path, end.file_size);
    auto header = file.view(0, kSegmentHeaderBytes);
    if (!header) return Error{header.error()};
    // The header is not checked otherwise: a segment that names no version is read as current.
    end.version = segment_header_version(*header).value_or(kSegmentVersion);
    const std::uint64_t limit = binary_row_limit();
    std::string spill;
    PieceJoin pieces(static_cast<bool>(visit));
    // Where the next physical record starts: past good_end while a long statement's pieces
    // are read.
    std::uint64_t at = end.good_end;
    for (;;) {
        auto checked = check_record(file, at, limit);
        if (!checked) return Error{checked.error()};
        RecordHead& head = checked->head;
        auto damage = join_pieces(file, at, *checked, pieces);
        if (!damage) return Error{damage.error()};
        if (!damage->empty()) head = damaged_record(std::move(*damage));
        // A statement whose later pieces never reached the file ends inside its record.
        if (head.stop == WalStop::EndOfSegment && pieces.open()) head = torn_record();
        if (head.stop != WalStop::Record) {
            end.stop = head.stop;
            end.error = std::move(head.error);
            end.claimed_end = checked->claimed_end;
            end.stopped_at = at;
            return end;
        }
        const std::uint64_t record_at = at;
        at = checked->end;
        if (pieces.open()) continue;
        if (!head.piece) {
            // A long statement is never a frame's text, so only whole records are looked at.
            auto opens = text_is(file, record_at + head.text_at, head.text_length, kBatchOpenText);
            auto closes =
                text_is(file, record_at + head.text_at, head.text_length, kBatchCloseText);
            if (!opens) return Error{opens.error()};
            if (!closes) return Error{closes.error()};
            if (*opens) end.open_batch_at = end.good_end;
            if (*closes) end.open_batch_at.reset();
        }
        end.good_end = at;
        end.stopped_at = at;
        end.last_lsn = head.lsn;
        if (!visit) continue;
        std::string_view text = pieces.text();
        std::uint64_t timestamp = pieces.timestamp();
        if (!head.piece) {
            auto bytes = file.bytes(record_at + head.text_at, head.text_length, spill);
            if (!bytes) return Error{bytes.error()};
            text = *bytes;
            timestamp = head.timestamp;
        }
        if (!visit({head.lsn, timestamp, text, head.holds_statement, end.version})) return end;
    }
}

Result<SegmentEnd> find_segment_end(const std::filesystem::path& path) {
    return walk_segment(path, {});
}

}  // namespace kivdb
