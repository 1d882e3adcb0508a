// The checkpoints of the databases other than the default one: one file per database beside
// the main checkpoint, in the same format, under "<data>/databases/<lsn>-<hex name>.checkpoint".
// A file belongs to the checkpoint whose LSN its name carries, so writing the files of a new
// checkpoint never touches those of the published one; a crash before the main checkpoint is
// published leaves the old checkpoint whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/table_store.h"

namespace kivdb {

struct NamedStore {
    std::string name;  // the database's lower-cased name
    const TableStore* store = nullptr;
};

// "<data_dir>/databases", where the files lie.
std::filesystem::path database_checkpoints_directory(const std::filesystem::path& data_dir);

// The database a file of that folder holds for checkpoint `lsn`; nothing for any other name.
std::optional<std::string> database_checkpoint_of(std::string_view file, std::uint64_t lsn);

// Writes each store's file for `lsn` (temp + fsync + rename, directory fsynced).
Status write_database_checkpoints(const std::filesystem::path& data_dir,
                                  std::span<const NamedStore> stores, std::uint64_t lsn);

// Hands every database of the checkpoint `lsn` to `add`, its store loaded and named.
using AddDatabase = std::function<void(std::string name, std::unique_ptr<TableStore> store)>;
Status load_database_checkpoints(const std::filesystem::path& data_dir, std::uint64_t lsn,
                                 const AddDatabase& add);

// Deletes the files of every other checkpoint (older ones, and those of dropped databases).
void delete_other_database_checkpoints(const std::filesystem::path& data_dir, std::uint64_t lsn);

}  // namespace kivdb
