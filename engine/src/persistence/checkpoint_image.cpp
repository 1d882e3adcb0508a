// Taking a checkpoint's image under the engine lock and writing it without.
#include "persistence/checkpoint_image.h"

#include <unistd.h>

#include <mutex>

#include "persistence/checkpoint.h"
#include "persistence/durable_file.h"
#include "persistence/relog_block.h"
#include "persistence/wal_segment.h"

namespace kivdb {
namespace {

void delete_segments_before(const Wal& wal, std::uint64_t first_kept) {
    const auto dir = wal_directory(wal.data_dir);
    auto segments = list_segments(dir);
    if (!segments) return;
    for (const auto& segment : *segments) {
        if (segment.number < first_kept) ::unlink((dir / segment.name).c_str());
    }
    // Best effort: a deletion lost to a crash only leaves records the checkpoint already holds.
    (void)sync_directory(dir);
}

// The re-logged texts behind the record that opens their block: one record each, so the block
// ends `texts.size()` records after its opening one, which follows the image's LSN.
std::vector<std::string> relog_block(std::uint64_t covered_lsn,
                                     std::span<const std::string> texts) {
    if (texts.empty()) return {};
    std::vector<std::string> block;
    block.reserve(texts.size() + 1);
    block.push_back(relog_block_text({covered_lsn, covered_lsn + 1 + texts.size()}));
    block.insert(block.end(), texts.begin(), texts.end());
    return block;
}

void hold_stores(CheckpointImage& image, const TableStore& store,
                 std::span<const NamedStore> others, ImageStores stores) {
    if (stores == ImageStores::Refer) {
        image.store = &store;
        image.other_databases.assign(others.begin(), others.end());
        return;
    }
    image.store = &image.owned.emplace_back(store);
    for (const NamedStore& named : others) {
        image.other_databases.push_back({named.name, &image.owned.emplace_back(*named.store)});
    }
}

}  // namespace

Result<CheckpointImage> take_checkpoint_image(Persistence& persistence, const TableStore& store,
                                              std::span<const std::string> relog_texts,
                                              std::span<const NamedStore> other_databases,
                                              ImageStores stores) {
    Wal& wal = persistence.wal;
    {
        // Bytes of a failed write belong at the end of the current segment, not the next.
        std::lock_guard lock(*wal.file_mutex);
        if (!wal.unwritten.empty()) return Error{"a failed log write is still pending"};
    }
    CheckpointImage image;
    image.covered_lsn = wal.next_lsn == 0 ? 0 : wal.next_lsn - 1;
    wal_rotate(wal);
    image.first_kept_segment = wal.segment_number;
    // The catalog records the checkpoint does not hold start the new segment, ahead of every
    // later statement, and reach the disk before the checkpoint is published; all of them or
    // none, so the block holds exactly the LSNs its opening record names.
    auto relogged = wal_append_all(wal, relog_block(image.covered_lsn, relog_texts));
    if (!relogged) {
        std::fprintf(stderr, "[WAL] relog failed: %s\n", relogged.error().c_str());
        return Error{relogged.error()};
    }
    image.relog_lsn = *relogged;
    wal.records_since_checkpoint = 0;
    wal.bytes_since_checkpoint = 0;
    hold_stores(image, store, other_databases, stores);
    return image;
}

Status write_checkpoint_image(Persistence& persistence, const CheckpointImage& image) {
    std::lock_guard lock(*persistence.checkpoint_files_mutex);
    // A newer checkpoint is already published and older segments may be gone: this image
    // would take the data directory back in time.
    if (image.covered_lsn < persistence.published_lsn) return ok_status();
    const auto checkpoint = checkpoint_path(persistence.data_dir);
    if (auto staged = stage_checkpoint(*image.store, checkpoint, image.covered_lsn); !staged) {
        return staged;
    }
    if (auto others = write_database_checkpoints(persistence.data_dir, image.other_databases,
                                                 image.covered_lsn);
        !others) {
        return others;
    }
    if (auto published = publish_checkpoint(checkpoint); !published) return published;
    persistence.published_lsn = image.covered_lsn;
    delete_segments_before(persistence.wal, image.first_kept_segment);
    delete_other_database_checkpoints(persistence.data_dir, image.covered_lsn);
    return ok_status();
}

}  // namespace kivdb
