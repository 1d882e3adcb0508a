// Joining the pieces a long statement is written as back into one record while a segment is
// walked. Grammar in docs/log_format.md.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/wal_record.h"

namespace kivdb {

// Collects the pieces of one long statement, in order. A piece that does not continue the one
// before it (another LSN, a gap, an overlap, another total) and a whole record that arrives
// while pieces are missing are damage; a segment that ends while pieces are missing ends inside
// the record, as a torn tail does.
class PieceJoin {
  public:
    // gather: keep the text (a walk that only finds the segment's end checks the order alone).
    explicit PieceJoin(bool gather) : gather_(gather) {}

    // True while a statement has some of its pieces and not all.
    bool open() const { return received_ < total_; }

    // Takes the piece `head` describes with its bytes; the damage it shows, if any.
    // `bytes_left` bounds the room kept for the text (the segment holds no more).
    std::optional<std::string> add(const RecordHead& head, std::string_view text,
                                   std::uint64_t bytes_left);

    // The damage of a whole record read while pieces are missing, if any.
    std::optional<std::string> check_whole(const RecordHead& head) const;

    // The whole statement once the last piece is in (when gathering): valid until the next add.
    std::string_view text() const { return text_; }
    std::uint64_t timestamp() const { return timestamp_; }

  private:
    bool gather_;
    std::uint64_t lsn_ = 0;
    std::uint64_t timestamp_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t received_ = 0;
    std::string text_;
};

}  // namespace kivdb
