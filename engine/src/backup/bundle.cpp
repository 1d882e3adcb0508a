// Packing the data directory into a backup bundle.
#include "backup/bundle.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "persistence/checkpoint.h"
#include "persistence/database_checkpoints.h"
#include "persistence/durable_file.h"
#include "persistence/engine_persistence.h"
#include "persistence/persistence.h"
#include "persistence/utc_time.h"
#include "persistence/wal_segment.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The names of a folder that `keep` accepts, in byte order; none when it cannot be listed.
template <class Keep>
std::vector<std::string> sorted_names(const std::filesystem::path& dir, Keep keep) {
    std::vector<std::string> names;
    // A folder that cannot be listed, a missing one included, gives an empty list and not an
    // error, so the callers simply add no files for it.
    if (auto listed = list_directory(dir)) {
        for (std::string& name : *listed) {
            if (keep(name)) names.push_back(std::move(name));
        }
    }
    // The order of a directory listing is not to be relied on; sorting fixes the order of files in
    // the bundle. With zero-padded numbers byte order is also numeric order: "wal_00000002.log"
    // comes before "wal_00000010.log".
    std::sort(names.begin(), names.end());
    return names;
}

// Appends the whole contents of each named file in the order given. The first read that fails ends
// it; entries appended before that stay in `bundle`, which the caller then drops.
Status add_files(const std::filesystem::path& dir, const std::vector<std::string>& names,
                 BackupBundle& bundle) {
    for (const std::string& name : names) {
        auto bytes = read_whole_file(dir / name);
        if (!bytes) return Error{bytes.error()};
        // Only the bare name is stored; restore picks the folder again from the form of the name.
        bundle.files.push_back({name, std::move(*bytes)});
    }
    return ok_status();
}

}  // namespace

Result<BackupBundle> collect_backup_bundle(const std::filesystem::path& data_dir,
                                           std::uint64_t checkpoint_lsn,
                                           std::uint64_t unix_seconds) {
    BackupBundle bundle;
    bundle.timestamp = unix_seconds;
    const auto checkpoint = checkpoint_path(data_dir);
    std::error_code ec;
    // Having no checkpoint file is no error: the field stays empty, is encoded with length 0, and
    // restore takes that as a bundle without a checkpoint.
    if (std::filesystem::exists(checkpoint, ec)) {
        auto bytes = read_whole_file(checkpoint);
        if (!bytes) return Error{bytes.error()};
        bundle.checkpoint = std::move(*bytes);
    }
    const auto log_dir = wal_directory(data_dir);
    // Only the log's own segments: any other file there (a copy, a stray "extra.log") is no part
    // of the log, and a restore would refuse the bundle for it.
    const auto logs = sorted_names(log_dir, is_own_segment_name);
    if (auto added = add_files(log_dir, logs, bundle); !added) return Error{added.error()};
    const auto databases_dir = database_checkpoints_directory(data_dir);
    // Restore applies this same test with the LSN decoded from the bundled checkpoint and refuses
    // the bundle over a name that fails it, so files left from another checkpoint must stay out.
    const auto databases = sorted_names(databases_dir, [&](const std::string& name) {
        return database_checkpoint_of(name, checkpoint_lsn).has_value();
    });
    if (auto added = add_files(databases_dir, databases, bundle); !added) {
        return Error{added.error()};
    }
    return bundle;
}

// The target is written only once every file has been read and the bundle encoded in memory, so a
// failed read leaves it untouched.
Result<std::uint64_t> write_backup_bundle(const std::filesystem::path& data_dir,
                                          std::uint64_t checkpoint_lsn,
                                          const std::filesystem::path& target) {
    auto bundle = collect_backup_bundle(data_dir, checkpoint_lsn, unix_now_seconds());
    if (!bundle) return Error{bundle.error()};
    const std::string bytes = encode_backup_bundle(*bundle);
    if (auto written = write_file_atomically(target, bytes); !written) {
        return Error{written.error()};
    }
    return static_cast<std::uint64_t>(bytes.size());
}

Result<std::uint64_t> create_backup_bundle(Engine& engine, const std::filesystem::path& target) {
    Persistence* persistence = engine.persistence();
    if (persistence == nullptr) return Error{"Persistence not initialized"};
    if (auto saved = checkpoint_now(engine); !saved) return Error{saved.error()};
    // Held until the bundle is written. `published_lsn` is read under the same lock, so it matches
    // the checkpoint files being packed.
    std::lock_guard files(*persistence->checkpoint_files_mutex);
    return write_backup_bundle(persistence->data_dir, persistence->published_lsn, target);
}

}  // namespace kivdb
