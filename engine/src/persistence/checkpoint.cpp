// Checkpoint image: serialised in memory, checksummed once, replaced atomically on disk.
#include "persistence/checkpoint.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "persistence/byte_order.h"
#include "persistence/crc32.h"
#include "persistence/durable_file.h"
#include "persistence/stored_fields.h"
#include "persistence/utc_time.h"

namespace kivdb {
namespace {

constexpr std::string_view kMagic = "QCHKP";
constexpr std::size_t kMinimumFileBytes = 28;
constexpr std::size_t kInitialImageBytes = 65'536;
constexpr std::size_t kMaxNameBytes = 255;

// What differs between the readable versions.
struct VersionLayout {
    std::size_t header_bytes;
    bool has_lsn;
    bool wide_row_count;   // u64 row count (else u32)
    bool has_float;        // 8-byte float part in each cell
    bool wide_text_length; // u64 text length (else u16)
    std::size_t fixed_cell_bytes;
};

constexpr std::array<VersionLayout, 4> kLayouts = {{
    {24, false, false, false, false, 12},
    {24, false, false, true, false, 20},
    {32, true, false, true, false, 20},
    {32, true, true, true, true, 26},
}};

Status put_name(std::string& out, std::string_view name) {
    if (name.size() > kMaxNameBytes) {
        return Error{"checkpoint cannot store a name longer than 255 bytes: " +
                     std::string(name.substr(0, 64))};
    }
    out.push_back(static_cast<char>(name.size()));
    out.append(name);
    return ok_status();
}

void put_cell(std::string& out, const CellView& value) {
    out.push_back(value.is_null ? 1 : 0);
    out.push_back(static_cast<char>(value.value_type));
    put_le<std::int64_t>(out, value.int_val);
    put_f64(out, value.float_val);
    put_le<std::uint64_t>(out, value.text.size());
    out.append(value.text);
}

Status put_table(std::string& out, const TableDef& table, const RowList& rows) {
    if (auto named = put_name(out, table.name); !named) return named;
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(table.columns.size()));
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
    }
    for (const auto& row : rows) {
        if (!row.live) continue;
        // Exactly one cell per column (NULL past the row's width), so the file stays parseable.
        for (std::size_t c = 0; c < table.columns.size(); ++c) put_cell(out, row.view(c));
    }
    return ok_status();
}

ValueType stored_type(std::uint8_t code) { return value_type_from_code(code); }

// One column entry; nothing when the body ends inside it.
std::optional<ColumnDef> read_column(ByteReader& in) {
    auto name = read_short_name(in);
    if (!name) return std::nullopt;
    auto type = in.read<std::uint8_t>();
    auto constraint = in.read<std::uint8_t>();
    auto nullable = in.read<std::uint8_t>();
    auto serial = in.read<std::uint64_t>();
    if (!serial) return std::nullopt;
    ColumnDef column;
    column.name = std::move(*name);
    column.value_type = stored_type(*type);
    column.constraint_kind = stored_constraint(*constraint);
    column.nullable = *nullable != 0;
    column.next_serial = *serial;
    column.defined = true;
    return column;
}

// One cell; nothing when its text runs past the body.
std::optional<Value> read_cell(ByteReader& in, const VersionLayout& layout) {
    Value value;
    value.is_null = *in.read<std::uint8_t>() != 0;
    value.value_type = stored_type(*in.read<std::uint8_t>());
    value.int_val = *in.read<std::int64_t>();
    if (layout.has_float) value.float_val = *in.read_f64();
    const std::uint64_t text_length = layout.wide_text_length
                                          ? *in.read<std::uint64_t>()
                                          : *in.read<std::uint16_t>();
    auto text = in.read_bytes(text_length);
    if (!text) return std::nullopt;
    value.text.assign(text->data(), text->size());
    return value;
}

RowSlot read_row(ByteReader& in, const VersionLayout& layout, std::size_t columns) {
    std::vector<Value> cells(columns, Value::null());
    for (auto& cell : cells) {
        if (in.remaining() < layout.fixed_cell_bytes) break;
        auto value = read_cell(in, layout);
        if (!value) break;
        cell = std::move(*value);
    }
    return RowSlot(std::move(cells), true);
}

struct LoadedTables {
    std::vector<TableDef> tables;
    std::vector<RowList> rows;
};

// Reads one table entry into `loaded`. False when the load ends here (body used up or cut).
Result<bool> read_table(ByteReader& in, const VersionLayout& layout, LoadedTables& loaded) {
    auto name = read_short_name(in);
    if (!name) return false;
    auto column_count = in.read<std::uint32_t>();
    std::optional<std::uint64_t> row_count;
    if (column_count && layout.wide_row_count) {
        row_count = in.read<std::uint64_t>();
    } else if (column_count) {
        if (auto narrow = in.read<std::uint32_t>()) row_count = *narrow;
    }
    auto insert_counter = row_count ? in.read<std::uint64_t>() : std::nullopt;
    if (!insert_counter) return false;

    TableDef table;
    table.name = std::move(*name);
    table.insert_counter = *insert_counter;
    bool complete = true;
    for (std::uint32_t c = 0; c < *column_count && in.remaining() > 0; ++c) {
        auto column = read_column(in);
        if (!column) {
            complete = false;
            break;
        }
        table.columns.push_back(std::move(*column));
    }
    if (table.columns.empty() && *row_count > std::max<std::uint64_t>(kMaxZeroWidthRows,
                                                                      in.remaining())) {
        return Error{"Checkpoint table " + table.name + " declares " +
                     std::to_string(*row_count) + " rows without columns"};
    }
    RowList rows;
    // Room for every declared row the remaining bytes can hold, so the list is not regrown
    // (and a corrupt count reserves no more than the file could fill).
    if (complete && !table.columns.empty()) {
        rows.reserve(std::min<std::uint64_t>(
            *row_count, in.remaining() / (layout.fixed_cell_bytes * table.columns.size())));
    }
    for (std::uint64_t r = 0;
         complete && r < *row_count && (in.remaining() > 0 || table.columns.empty()); ++r) {
        rows.push_back(read_row(in, layout, table.columns.size()));
    }
    table.live_rows = rows.size();
    table.live = true;
    loaded.tables.push_back(std::move(table));
    loaded.rows.push_back(std::move(rows));
    return complete;
}

std::string hex8(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x", v);
    return text;
}

}  // namespace

std::filesystem::path checkpoint_path(const std::filesystem::path& data_dir) {
    return data_dir / kCheckpointFileName;
}

std::filesystem::path checkpoint_temp_path(const std::filesystem::path& checkpoint) {
    auto tmp = checkpoint;
    tmp.replace_extension(".checkpoint.tmp");
    return tmp;
}

Result<std::string> encode_checkpoint(const TableStore& store, std::uint64_t lsn,
                                      std::uint64_t timestamp) {
    std::string out;
    out.reserve(kInitialImageBytes);
    out.append(kMagic);
    out.push_back(static_cast<char>(kCheckpointVersion));
    out.append(2, '\0');
    put_le<std::uint32_t>(out, 4);
    put_le<std::uint64_t>(out, timestamp);
    put_le<std::uint64_t>(out, lsn);
    const auto live_tables = static_cast<std::uint32_t>(std::count_if(
        store.tables.begin(), store.tables.end(), [](const TableDef& t) { return t.live; }));
    put_le<std::uint32_t>(out, live_tables);
    const RowList no_rows;
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        if (!store.tables[t].live) continue;
        const RowList& rows = t < store.rows.size() ? store.rows[t] : no_rows;
        if (auto put = put_table(out, store.tables[t], rows); !put) return Error{put.error()};
    }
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
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return io_error("rename", tmp);
    auto synced = sync_directory(path.parent_path());
    if (!synced) {
        // The rename may not survive power loss, so callers must keep the log it replaces.
        std::fprintf(stderr,
                     "[CHECKPOINT] WARNING: directory fsync failed — checkpoint may not survive "
                     "power loss: %s\n",
                     synced.error().c_str());
    }
    return synced;
}

Status write_checkpoint(const TableStore& store, const std::filesystem::path& path,
                        std::uint64_t lsn) {
    if (auto staged = stage_checkpoint(store, path, lsn); !staged) return staged;
    return publish_checkpoint(path);
}

Result<CheckpointInfo> decode_checkpoint(std::string_view image, TableStore& store) {
    if (image.size() < kMinimumFileBytes) return Error{"Checkpoint too small"};
    const std::string_view body = image.substr(0, image.size() - 4);
    const auto stored = get_le<std::uint32_t>(image.substr(body.size()));
    const std::uint32_t computed = wal_crc32(body);
    if (stored != computed) {
        return Error{"Checkpoint CRC mismatch: stored=" + hex8(stored) +
                     " computed=" + hex8(computed)};
    }
    const auto version = static_cast<std::uint8_t>(body[5]);
    if (!body.starts_with(kMagic) || version < 1 || version > 4 || body[6] != 0 || body[7] != 0) {
        return Error{"Bad checkpoint magic"};
    }
    const VersionLayout& layout = kLayouts[version - 1];
    if (body.size() < layout.header_bytes) return Error{"Checkpoint too small"};

    CheckpointInfo info;
    info.timestamp = get_le<std::uint64_t>(body.substr(12));
    if (layout.has_lsn) info.lsn = get_le<std::uint64_t>(body.substr(20));
    const auto table_count = get_le<std::uint32_t>(body.substr(layout.header_bytes - 4));

    ByteReader in(body.substr(layout.header_bytes));
    LoadedTables loaded;
    for (std::uint32_t t = 0; t < table_count && in.remaining() > 0; ++t) {
        auto more = read_table(in, layout, loaded);
        if (!more) return Error{more.error()};
        if (!*more) break;
    }
    store.tables = std::move(loaded.tables);
    store.rows = std::move(loaded.rows);
    return info;
}

Result<CheckpointInfo> load_checkpoint(TableStore& store, const std::filesystem::path& path) {
    auto image = read_whole_file(path);
    if (!image) return Error{image.error()};
    return decode_checkpoint(*image, store);
}

}  // namespace kivdb
