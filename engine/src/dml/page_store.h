// The page store: an in-memory hint beside the table store that maps, per table, the text of a
// row's key to the row's position, kept in 4,096-byte slotted pages in a bounded frame pool.
//
// It is only a hint. Positions are recorded when rows are stored and never corrected (UPDATE,
// DELETE, VACUUM, TRUNCATE and ROLLBACK leave it alone), so a caller confirms every answer
// against the row before trusting it and falls back to its normal lookup on a miss or a stale
// answer. Nothing of it is written to disk: no acknowledged row depends on it, and after a
// restart it holds only what was stored since (log replay included).
//
// Inserts are first appended, with an FNV-1a checksum, to a bounded change log; once the log is
// full every insert is refused. Lookups and inserts work on a table's root page: records a split
// moved to the sibling page are not found again (a miss, never a wrong answer). Frames and the
// change log are allocated at first use. Not thread-safe: the engine lock guards it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kivdb {

struct PageStoreLimits {
    std::size_t frames = 4096;
    std::size_t log_bytes = 2'684'354;
    std::size_t tables = 65'536;
    std::size_t max_key_bytes = 4096;
};

class PageStore {
  public:
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kHeaderSize = 12;

    explicit PageStore(PageStoreLimits limits = {});
    ~PageStore();
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    // Whether the table has a slot (already, or now). False when every slot is taken or no
    // frame can hold its root page; nothing changes then.
    bool register_table(std::string_view table);
    // Records key -> position for a registered table (a key stored before is overwritten).
    // False, changing nothing, for an unregistered table, a key over the limit, a full change
    // log, or a root page that is not resident or cannot make room.
    bool insert(std::string_view table, std::string_view key, std::uint64_t position);
    // Whether the change log has no room left even for an empty key: every insert is refused
    // from then on, so a caller may skip building one.
    bool log_full() const { return !log_takes(0); }
    // The position last recorded for the key in the table's root page, if any.
    std::optional<std::uint64_t> lookup(std::string_view table, std::string_view key);

    // Root page ids are slot * 100 + 1,000; split pages take ids from a range of their own.
    static std::uint64_t root_page_id(std::size_t slot) { return slot * 100 + 1000; }
    std::size_t resident_frames() const { return frames_.size(); }
    std::size_t log_position() const { return log_position_; }

  private:
    struct Frame;

    std::optional<std::size_t> take_frame();
    Frame* find_frame(std::uint64_t page_id);
    // Whether the change log has room for the record of a key this long.
    bool log_takes(std::size_t key_size) const;
    bool append_log(std::size_t slot, std::string_view key, std::uint64_t position);
    bool split_and_insert(Frame& full, std::string_view key, std::uint64_t position);

    PageStoreLimits limits_;
    std::vector<std::unique_ptr<Frame>> frames_;  // grown on demand up to limits_.frames
    std::unordered_map<std::uint64_t, std::size_t> resident_;  // page id -> frame
    std::size_t clock_hand_ = 0;
    std::unordered_map<std::string, std::size_t> slots_;  // whole table name -> slot
    std::vector<std::uint64_t> roots_;                    // slot -> root page id
    std::vector<std::uint8_t> log_;                       // sized at the first insert
    std::size_t log_position_ = 0;
    std::uint64_t next_split_id_ = 0;
};

}  // namespace kivdb
