// Checking a segment's records in place, through one reused window of the file.
#include "persistence/wal_segment_end.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "core/statement_log.h"
#include "persistence/byte_order.h"
#include "persistence/crc32.h"
#include "persistence/durable_file.h"
#include "persistence/wal_record.h"

namespace kivdb {
namespace {

constexpr std::size_t kWindowBytes = 1u << 20;
// A statement's whole text fits in the window, so a visitor sees it in one view.
static_assert(kWindowBytes >= kMaxStatementBytes);
constexpr std::size_t kKindBytes = 4;
constexpr std::size_t kCrcBytes = 4;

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

// One record as checked: where it ends and what it says, or why reading stops at it.
struct CheckedRecord {
    WalStop stop = WalStop::Record;
    std::string error;
    std::uint64_t claimed_end = 0;
    std::uint64_t end = 0;
    std::uint64_t lsn = 0;
    std::uint64_t text_at = 0;  // offset of the text in the file
    std::uint64_t text_length = 0;
    bool shows_text = false;  // a statement's text, not a binary row's data
};

CheckedRecord stopped(WalStop stop, std::string error, std::uint64_t claimed_end = 0) {
    CheckedRecord record;
    record.stop = stop;
    record.error = std::move(error);
    record.claimed_end = claimed_end;
    return record;
}

CheckedRecord torn() {
    return stopped(WalStop::Torn, "unexpected end of file inside a WAL record");
}

// Where a record's text starts (from the record's start) and how long it says it is, read from
// its fixed fields.
struct TextPlace {
    std::uint64_t text_at = 0;
    std::uint64_t length = 0;
};

// The most fixed bytes before a text: a named record's, with a name of 255 bytes.
constexpr std::size_t kMaxHeadBytes = 21 + 255 + 4;

// Each layout reads its fixed fields from `head` (the record's first bytes, fewer when the file
// ends sooner) and answers a stopped record when they are cut off or the length is over its
// limit.
using PlaceText = std::optional<CheckedRecord> (*)(std::string_view head, std::uint64_t limit,
                                                   TextPlace& out);

std::optional<CheckedRecord> place_statement(std::string_view head, std::uint64_t, TextPlace& out) {
    if (head.size() < 24) return torn();
    out = {24, get_le<std::uint32_t>(head.substr(20))};
    if (out.length > kMaxStatementBytes) return stopped(WalStop::Damaged, "WAL SQL too large");
    return std::nullopt;
}

std::optional<CheckedRecord> place_named(std::string_view head, std::uint64_t, TextPlace& out) {
    if (head.size() < 21) return torn();
    const std::size_t length_at = 21 + static_cast<unsigned char>(head[20]);
    if (head.size() < length_at + 4) return torn();
    out = {length_at + 4, get_le<std::uint32_t>(head.substr(length_at))};
    if (out.length > kMaxStatementBytes) return stopped(WalStop::Damaged, "WALM SQL too large");
    return std::nullopt;
}

std::optional<CheckedRecord> place_binary_row(std::string_view head, std::uint64_t limit,
                                              TextPlace& out) {
    if (head.size() < 31) return torn();
    out = {31, get_le<std::uint64_t>(head.substr(23))};
    if (out.length > limit) {
        return stopped(WalStop::Damaged, "WAL binary row " + std::to_string(out.length) +
                                             " bytes exceeds hardware limit " +
                                             std::to_string(limit) + " bytes");
    }
    return std::nullopt;
}

struct RecordLayout {
    std::uint32_t kind;
    PlaceText place;
    std::string_view crc_error_prefix;
    bool holds_statement;
};

constexpr std::array<RecordLayout, 3> kLayouts = {{
    {kStatementRecordKind, place_statement, "WAL CRC mismatch at LSN ", true},
    {kNamedRecordKind, place_named, "WALM CRC mismatch at LSN ", true},
    {kBinaryRowRecordKind, place_binary_row, "WAL binary CRC mismatch at LSN ", false},
}};

// Checks the record at `at` as decode_wal_record would decode it. A read error is an error.
Result<CheckedRecord> check_record(FileWindow& file, std::uint64_t at, std::uint64_t limit) {
    const std::uint64_t left = file.left_from(at);
    if (left == 0) return stopped(WalStop::EndOfSegment, "");
    if (left < kKindBytes) return torn();
    auto head =
        file.view(at, static_cast<std::size_t>(std::min<std::uint64_t>(left, kMaxHeadBytes)));
    if (!head) return Error{head.error()};
    const auto kind = get_le<std::uint32_t>(*head);
    const auto* layout = std::find_if(kLayouts.begin(), kLayouts.end(),
                                      [kind](const RecordLayout& l) { return l.kind == kind; });
    if (layout == kLayouts.end()) return stopped(WalStop::Damaged, "Bad WAL record magic");
    TextPlace place;
    if (auto stop = layout->place(*head, limit, place)) return *stop;
    const auto lsn = get_le<std::uint64_t>(head->substr(kKindBytes));
    const std::uint64_t crc_at = place.text_at + place.length;
    if (left < crc_at + kCrcBytes) return torn();
    auto computed = file.extend_crc(0, at, crc_at);
    if (!computed) return Error{computed.error()};
    auto stored = file.view(at + crc_at, kCrcBytes);
    if (!stored) return Error{stored.error()};
    const std::uint64_t end = at + crc_at + kCrcBytes;
    if (get_le<std::uint32_t>(*stored) != *computed) {
        return stopped(WalStop::Damaged,
                       std::string(layout->crc_error_prefix) + std::to_string(lsn), end);
    }
    CheckedRecord record;
    record.end = end;
    record.lsn = lsn;
    record.text_at = at + place.text_at;
    record.text_length = place.length;
    record.shows_text = layout->holds_statement;
    return record;
}

// Whether the record's text is exactly `text` (a text read back with invalid bytes replaced
// is never one of the plain ASCII frame texts unless its bytes are).
Result<bool> text_is(FileWindow& file, const CheckedRecord& record, std::string_view text) {
    if (record.text_length != text.size()) return false;
    auto bytes = file.view(record.text_at, text.size());
    if (!bytes) return Error{bytes.error()};
    return *bytes == text;
}

}  // namespace

Result<SegmentEnd> walk_segment_texts(const std::filesystem::path& path,
                                      const VisitStoredText& visit) {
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
    const std::uint64_t limit = binary_row_limit();
    for (;;) {
        auto record = check_record(file, end.good_end, limit);
        if (!record) return Error{record.error()};
        if (record->stop != WalStop::Record) {
            end.stop = record->stop;
            end.error = std::move(record->error);
            end.claimed_end = record->claimed_end;
            return end;
        }
        auto opens = text_is(file, *record, kBatchOpenText);
        auto closes = text_is(file, *record, kBatchCloseText);
        if (!opens) return Error{opens.error()};
        if (!closes) return Error{closes.error()};
        if (*opens) end.open_batch_at = end.good_end;
        if (*closes) end.open_batch_at.reset();
        end.good_end = record->end;
        end.last_lsn = record->lsn;
        if (visit && record->shows_text) {
            auto text = file.view(record->text_at, static_cast<std::size_t>(record->text_length));
            if (!text) return Error{text.error()};
            if (!visit(record->lsn, *text)) return end;
        }
    }
}

Result<SegmentEnd> find_segment_end(const std::filesystem::path& path) {
    return walk_segment_texts(path, {});
}

}  // namespace kivdb
