// Joining a long statement's pieces back into one record.
#include "persistence/wal_record_pieces.h"

#include <algorithm>

namespace kivdb {

namespace {

// Checks each piece against the count of bytes received so far, which doubles as the offset the
// next one must have; damage comes back as an error text and leaves the collected state as it was.
std::string out_of_order(std::uint64_t lsn) {
    return "WAL record piece out of order at LSN " + std::to_string(lsn);
}

}  // namespace

std::optional<std::string> PieceJoin::add(const RecordHead& head, std::string_view text,
                                          std::uint64_t bytes_left) {
    if (!open()) {
        if (head.piece_offset != 0) return out_of_order(head.lsn);
        lsn_ = head.lsn;
        timestamp_ = head.timestamp;
        total_ = head.piece_total;
        received_ = 0;
        text_.clear();
        // The total was read from disk, so the room kept is capped by what the segment can still
        // hold.
        if (gather_) text_.reserve(std::min(total_, bytes_left + text.size()));
    } else if (head.lsn != lsn_ || head.piece_offset != received_ || head.piece_total != total_) {
        return out_of_order(head.lsn);
    }
    received_ += text.size();
    if (gather_) text_.append(text);
    return std::nullopt;
}

std::optional<std::string> PieceJoin::check_whole(const RecordHead& head) const {
    if (!open()) return std::nullopt;
    return "WAL record piece missing before LSN " + std::to_string(head.lsn);
}

}  // namespace kivdb
