// Checkpoint image: serialised in memory, checksummed once, replaced atomically on disk. The
// reader is in checkpoint_reader.cpp.
#include "persistence/checkpoint.h"

#include <algorithm>
#include <cstdio>

#include "persistence/byte_order.h"
#include "persistence/crc32.h"
#include "persistence/durable_file.h"
#include "persistence/utc_time.h"

namespace kivdb {
namespace {

// Only a starting reservation that saves early reallocations; the string grows past it as needed.
constexpr std::size_t kInitialImageBytes = 65'536;
constexpr std::size_t kMaxNameBytes = 255;

// Writes one length byte and then the name, so "id" becomes 02 69 64. The length is checked before
// anything is appended, and the error quotes at most the first 64 bytes.
Status put_name(std::string& out, std::string_view name) {
    if (name.size() > kMaxNameBytes) {
        return Error{"checkpoint cannot store a name longer than 255 bytes: " +
                     std::string(name.substr(0, 64))};
    }
    out.push_back(static_cast<char>(name.size()));
    out.append(name);
    return ok_status();
}

// Every cell carries all its fields, even a NULL one: 28 fixed bytes (1 + 1 + 8 + 8 + 2 + 8) and
// then the text. A three-byte text therefore makes a cell of 31 bytes.
void put_cell(std::string& out, const CellView& value) {
    out.push_back(value.is_null ? 1 : 0);
    out.push_back(static_cast<char>(value.value_type));
    put_le<std::int64_t>(out, value.int_val);
    put_f64(out, value.float_val);
    put_le<std::uint16_t>(out, value.scale);
    put_le<std::uint64_t>(out, value.text.size());
    out.append(value.text);
}

Status put_table(std::string& out, const TableDef& table, const RowList& rows) {
    if (auto named = put_name(out, table.name); !named) return named;
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(table.columns.size()));
    // The row count goes ahead of the rows, so it must use the same live test as the loop that
    // writes them; otherwise a reader would lose its place in the file.
    const auto live = static_cast<std::uint64_t>(
        std::count_if(rows.begin(), rows.end(), [](const RowSlot& r) { return r.live; }));
    put_le<std::uint64_t>(out, live);
    put_le<std::uint64_t>(out, table.insert_counter);
    for (const auto& column : table.columns) {
        if (auto named = put_name(out, column.name); !named) return named;
        out.push_back(static_cast<char>(column.value_type));
        out.push_back(static_cast<char>(column.constraint_kind));
        out.push_back(column.nullable ? 1 : 0);
        put_le<std::uint64_t>(out, column.next_serial);
        // A column without a modifier stores the default one, which keeps every column at 19 bytes
        // after its name.
        const NumericModifier modifier = column.numeric_modifier.value_or(NumericModifier{});
        put_le<std::int32_t>(out, modifier.precision);
        put_le<std::int32_t>(out, modifier.scale);
    }
    for (const auto& row : rows) {
        if (!row.live) continue;
        // Exactly one cell per column (NULL past the row's width), so the file stays parseable.
        for (std::size_t c = 0; c < table.columns.size(); ++c) put_cell(out, row.view(c));
    }
    return ok_status();
}

}  // namespace

std::filesystem::path checkpoint_path(const std::filesystem::path& data_dir) {
    return data_dir / kCheckpointFileName;
}

std::filesystem::path checkpoint_temp_path(const std::filesystem::path& checkpoint) {
    auto tmp = checkpoint;
    // Only the last extension is replaced: "kivdb.checkpoint" loses ".checkpoint" and gains
    // ".checkpoint.tmp".
    tmp.replace_extension(".checkpoint.tmp");
    return tmp;
}

Result<std::string> encode_checkpoint(const TableStore& store, std::uint64_t lsn,
                                      std::uint64_t timestamp) {
    std::string out;
    out.reserve(kInitialImageBytes);
    out.append(kCheckpointMagic);
    out.push_back(static_cast<char>(kCheckpointVersion));
    // Two zero bytes round the five-byte magic and the version byte up to eight.
    out.append(2, '\0');
    put_le<std::uint32_t>(out, 4);
    put_le<std::uint64_t>(out, timestamp);
    put_le<std::uint64_t>(out, lsn);
    // Dropped tables are left out of the count just as the loop below skips them; the two tests
    // must stay the same.
    const auto live_tables = static_cast<std::uint32_t>(std::count_if(
        store.tables.begin(), store.tables.end(), [](const TableDef& t) { return t.live; }));
    put_le<std::uint32_t>(out, live_tables);
    const RowList no_rows;
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        if (!store.tables[t].live) continue;
        // A table whose index lies past the row lists is written as an empty table.
        const RowList& rows = t < store.rows.size() ? store.rows[t] : no_rows;
        if (auto put = put_table(out, store.tables[t], rows); !put) return Error{put.error()};
    }
    // The checksum is computed before put_le appends to the string, so it covers every byte ahead
    // of itself and not its own four.
    put_le<std::uint32_t>(out, wal_crc32(out));
    return out;
}

Status stage_checkpoint(const TableStore& store, const std::filesystem::path& path,
                        std::uint64_t lsn) {
    auto image = encode_checkpoint(store, lsn, unix_now_seconds());
    if (!image) return Error{image.error()};
    return write_file_synced(checkpoint_temp_path(path), *image);
}

Status publish_checkpoint(const std::filesystem::path& path) {
    const auto tmp = checkpoint_temp_path(path);
    // The temporary file lies in the checkpoint's own directory, so the rename stays within one
    // file system and replaces the old file in one step.
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return io_error("rename", tmp);
    auto synced = sync_directory(path.parent_path());
    if (!synced) {
        // The rename may not survive power loss, so callers must keep the log it replaces.
        std::fprintf(stderr,
                     "[CHECKPOINT] WARNING: directory fsync failed — checkpoint may not survive "
                     "power loss: %s\n",
                     synced.error().c_str());
    }
    // A failed directory sync is returned as a failure although the new file already has its final
    // name.
    return synced;
}

Status write_checkpoint(const TableStore& store, const std::filesystem::path& path,
                        std::uint64_t lsn) {
    // Staging writes only to the temporary name, so returning here leaves the published checkpoint
    // as it was.
    if (auto staged = stage_checkpoint(store, path, lsn); !staged) return staged;
    return publish_checkpoint(path);
}

}  // namespace kivdb
