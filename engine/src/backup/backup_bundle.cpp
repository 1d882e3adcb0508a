// Packing the checkpoint and the log files of a data directory into one bundle file.
#include "backup/backup_bundle.h"

#include <algorithm>
#include <system_error>

#include "persistence/byte_order.h"
#include "persistence/checkpoint.h"
#include "persistence/durable_file.h"
#include "persistence/engine_persistence.h"
#include "persistence/persistence.h"
#include "persistence/utc_time.h"
#include "persistence/utf8_lossy.h"
#include "persistence/wal_segment.h"

namespace kivdb {
namespace {

// Packs a data directory into one byte string and writes it to a file. The string holds a header,
// the checkpoint with its length, then a log count and each log's name and bytes, both with
// lengths. The console's path first brings the files on disk up to date, then lists the logs,
// encodes everything in memory and writes it in one step. The explicit length of 8 here keeps the
// zero byte that ends the magic.
constexpr std::string_view kBundleMagic{"QKIVBAK\0", 8};
// Version 2 bundles carry checkpoints of version 5 (exact NUMERIC values).
constexpr std::uint32_t kBundleVersion = 2;

}  // namespace

std::vector<std::filesystem::path> bundle_log_files(const std::filesystem::path& data_dir) {
    const std::filesystem::path dir = wal_directory(data_dir);
    std::error_code error;
    // With the error_code overload a failed check does not throw; it counts as no directory and
    // gives an empty list.
    if (!std::filesystem::is_directory(dir, error)) return {};
    auto names = list_directory(dir);
    if (!names) return {};
    std::vector<std::string> logs;
    std::copy_if(names->begin(), names->end(), std::back_inserter(logs),
                 [](const std::string& name) { return name.ends_with(".log"); });
    // Sorting makes the order in the bundle independent of the order in which the directory was
    // listed.
    std::sort(logs.begin(), logs.end());
    std::vector<std::filesystem::path> paths;
    for (const auto& name : logs) paths.push_back(dir / name);
    return paths;
}

Result<std::string> encode_backup_bundle(const std::filesystem::path& data_dir,
                                         const std::vector<std::filesystem::path>& logs,
                                         std::uint64_t unix_seconds) {
    std::string out(kBundleMagic);
    put_le<std::uint32_t>(out, kBundleVersion);
    put_le<std::uint64_t>(out, unix_seconds);
    const std::filesystem::path checkpoint = checkpoint_path(data_dir);
    std::error_code error;
    if (std::filesystem::exists(checkpoint, error)) {
        auto bytes = read_whole_file(checkpoint);
        if (!bytes) return Error{bytes.error()};
        put_le<std::uint64_t>(out, bytes->size());
        out += *bytes;
    } else {
        // The length field is written even without a checkpoint, so the log count always follows
        // at a place that can be computed.
        put_le<std::uint64_t>(out, 0);
    }
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(logs.size()));
    for (const auto& log : logs) {
        auto bytes = read_whole_file(log);
        if (!bytes) return Error{bytes.error()};
        const std::string name = utf8_lossy(log.filename().string());
        // The length is taken from the converted name, because replacing invalid bytes can change
        // the size.
        put_le<std::uint32_t>(out, static_cast<std::uint32_t>(name.size()));
        out += name;
        put_le<std::uint64_t>(out, bytes->size());
        out += *bytes;
    }
    return out;
}

Result<std::uint64_t> write_backup_bundle(const std::filesystem::path& data_dir,
                                          const std::filesystem::path& target) {
    auto bundle = encode_backup_bundle(data_dir, bundle_log_files(data_dir), unix_now_seconds());
    if (!bundle) return Error{bundle.error()};
    // Reached only once every file has been read, so a failed read leaves an existing target as it
    // was.
    if (auto written = write_file_atomically(target, *bundle); !written) {
        return Error{written.error()};
    }
    return static_cast<std::uint64_t>(bundle->size());
}

Result<std::uint64_t> create_backup_bundle(Engine& engine, const std::filesystem::path& target) {
    const Persistence* persistence = engine.persistence();
    if (persistence == nullptr) return Error{"Persistence not initialized"};
    // Both steps must come before the files are read, as the bundle is made from what is on disk.
    // If either fails, no bundle is written.
    if (auto saved = checkpoint_now(engine); !saved) return Error{saved.error()};
    if (auto flushed = flush_log(engine); !flushed) return Error{flushed.error()};
    return write_backup_bundle(persistence->data_dir, target);
}

}  // namespace kivdb
