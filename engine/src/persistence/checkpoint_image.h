// A checkpoint in two steps, so that only the first needs the engine lock: the image (the
// stores, the log position it covers, the log moved to a new segment that starts with the
// re-logged catalog texts) is taken under an exclusive hold; encoding, writing, fsyncing and
// publishing it run without the engine lock.
//
// Checkpoint files are written one checkpoint at a time (a mutex of the Persistence), and an
// image older than the published checkpoint is dropped unpublished, so a slow background
// checkpoint never overwrites a newer one or deletes log segments a newer one still needs.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"
#include "persistence/database_checkpoints.h"
#include "persistence/persistence.h"

namespace kivdb {

struct CheckpointImage {
    // The default database first; the others after it, named. Views into `owned` for a
    // detached image, into the engine's own stores for one written under the lock.
    const TableStore* store = nullptr;
    std::vector<NamedStore> other_databases;
    std::deque<TableStore> owned;
    std::uint64_t covered_lsn = 0;  // every record up to here is in the image
    std::uint64_t relog_lsn = 0;    // the re-logged texts end here; on disk before publishing
    std::uint64_t first_kept_segment = 0;  // older segments are covered by the image
};

// Whether the image copies the stores (to be written after the engine lock is released) or
// refers to them (written before it is).
enum class ImageStores : std::uint8_t { Copy, Refer };

// Under the exclusive engine lock: takes the image of `store` and `other_databases`, moves the
// log to a new segment and queues `relog_texts` there as one block, behind the record that
// names the image's LSN (persistence/relog_block.h). Fails, changing nothing, when a failed
// log write is still pending or a text cannot be queued.
Result<CheckpointImage> take_checkpoint_image(Persistence& persistence, const TableStore& store,
                                              std::span<const std::string> relog_texts,
                                              std::span<const NamedStore> other_databases,
                                              ImageStores stores);

// Without the engine lock (the stores must be copies then), once the log is on disk up to
// image.relog_lsn: writes and fsyncs the checkpoint files, publishes them unless a newer
// checkpoint was published meanwhile, and deletes the segments and files they replace. On
// failure the previous checkpoint and every segment stay.
Status write_checkpoint_image(Persistence& persistence, const CheckpointImage& image);

}  // namespace kivdb
