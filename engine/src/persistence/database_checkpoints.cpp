// One checkpoint file per non-default database, named by the checkpoint's LSN and the
// database's name in hex (a name may hold any byte).
#include "persistence/database_checkpoints.h"

#include <cstdio>
#include <system_error>

#include "persistence/checkpoint.h"
#include "persistence/durable_file.h"

namespace kivdb {

namespace {

// Ties each file to a checkpoint through its name alone: file_name builds the name and
// database_checkpoint_of takes it apart, so the two must change together. Writing, loading and
// deleting share no state but the folder and the LSN. Deletion spares only the files of the LSN it
// is given, so it has to come after the main checkpoint of that LSN is published; earlier, it
// would take away files the published one still needs.
constexpr std::string_view kSuffix = ".checkpoint";

std::string hex_name(std::string_view name) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : name) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

// Undoes hex_name and takes only its lower-case digits: "6b76" gives 6*16+11 = 107 and 7*16+6 =
// 118, "kv". An odd length or any other character gives nothing.
std::optional<std::string> name_from_hex(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = nibble(hex[i]);
        const int low = nibble(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
    }
    return out;
}

std::string file_name(std::uint64_t lsn, std::string_view name) {
    return std::to_string(lsn) + "-" + hex_name(name) + std::string(kSuffix);
}

}  // namespace

std::filesystem::path database_checkpoints_directory(const std::filesystem::path& data_dir) {
    return data_dir / "databases";
}

std::optional<std::string> database_checkpoint_of(std::string_view file, std::uint64_t lsn) {
    // The dash closes the number, so LSN 12 does not claim a file that starts with "123-".
    const std::string prefix = std::to_string(lsn) + "-";
    if (!file.starts_with(prefix) || !file.ends_with(kSuffix)) return std::nullopt;
    // The prefix ends in a dash and the suffix holds none, so the two cannot overlap and the
    // length cannot wrap below zero.
    return name_from_hex(file.substr(prefix.size(), file.size() - prefix.size() - kSuffix.size()));
}

Status write_database_checkpoints(const std::filesystem::path& data_dir,
                                  std::span<const NamedStore> stores, std::uint64_t lsn) {
    if (stores.empty()) return ok_status();
    const auto dir = database_checkpoints_directory(data_dir);
    if (auto made = make_private_directories(dir); !made) return made;
    // Makes the entry of a newly created folder durable; syncing the folder itself does not cover
    // its entry in the parent.
    if (auto synced = sync_directory(data_dir); !synced) return synced;
    for (const NamedStore& named : stores) {
        if (auto written = write_checkpoint(*named.store, dir / file_name(lsn, named.name), lsn);
            !written) {
            // Files already written stay behind; a later deletion for another LSN removes them.
            return written;
        }
    }
    return ok_status();
}

Status load_database_checkpoints(const std::filesystem::path& data_dir, std::uint64_t lsn,
                                 const AddDatabase& add) {
    const auto dir = database_checkpoints_directory(data_dir);
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) return ok_status();
    auto files = list_directory(dir);
    if (!files) return Error{files.error()};
    for (const std::string& file : *files) {
        std::optional<std::string> name = database_checkpoint_of(file, lsn);
        if (!name) continue;
        auto store = std::make_unique<TableStore>();
        store->name = *name;
        if (auto loaded = load_checkpoint(*store, dir / file); !loaded) {
            return Error{file + ": " + loaded.error()};
        }
        // Databases handed over here stay with the caller even if a later file fails to load.
        add(std::move(*name), std::move(store));
    }
    return ok_status();
}

void delete_other_database_checkpoints(const std::filesystem::path& data_dir, std::uint64_t lsn) {
    const auto dir = database_checkpoints_directory(data_dir);
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) return;
    auto files = list_directory(dir);
    if (!files) return;
    for (const std::string& file : *files) {
        if (database_checkpoint_of(file, lsn)) continue;
        // Errors are ignored: a file left behind carries another LSN or an unreadable name, so
        // loading skips it.
        std::filesystem::remove(dir / file, ec);
    }
}

}  // namespace kivdb
