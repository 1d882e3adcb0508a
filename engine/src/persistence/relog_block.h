// The record that opens a checkpoint's re-logged block in the log, and what replay reads from it.
//
// A checkpoint's image holds the tables; the catalog records it does not hold are re-logged as
// a block of records right after its LSN. Until the image is published, the block stands in
// the log after an older checkpoint (or after none): replay from there has already rebuilt what
// the block restates, record by record, so only the block of the checkpoint replay starts from
// may run. The opening record names the checkpoint and the block's last LSN, so replay tells
// the blocks apart. It is a comment: a reader that does not know it runs it as nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

struct RelogBlock {
    std::uint64_t checkpoint_lsn = 0;  // the LSN of the image the block belongs to
    std::uint64_t last_lsn = 0;        // the block's last record
};

// The opening record's text: "-- CHECKPOINT AT LSN <checkpoint> RELOGGED THROUGH LSN <last>".
std::string relog_block_text(const RelogBlock& block);

// The block a record opens; nothing for any other record.
std::optional<RelogBlock> read_relog_block(std::string_view text);

}  // namespace kivdb
