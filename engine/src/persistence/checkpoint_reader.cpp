// Reading a checkpoint image: the file mapped, its checksum computed beside the decoding, and
// each table's rows encoded straight from the image's cells into packed rows, a large table's
// row ranges on several cores at once.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/char_padding.h"
#include "core/date_codec.h"
#include "core/interval.h"
#include "core/populate_memory.h"
#include "persistence/byte_order.h"
#include "persistence/checkpoint.h"
#include "persistence/crc32.h"
#include "persistence/mapped_file.h"
#include "persistence/stored_fields.h"

namespace kivdb {
namespace {

constexpr std::size_t kMinimumFileBytes = 28;
// Below these the work is too small to be worth a thread.
constexpr std::size_t kRowsPerDecodeThread = 65'536;
constexpr std::size_t kBytesForChecksumThread = 1 << 20;
constexpr unsigned kMaxDecodeThreads = 4;

// What differs between the readable versions.
struct VersionLayout {
    std::size_t header_bytes;
    bool has_lsn;
    bool wide_row_count;    // u64 row count (else u32)
    bool has_float;         // 8-byte float part in each cell
    bool wide_text_length;  // u64 text length (else u16)
    // NUMERIC scales and declared modifiers, TIMESTAMP and INTERVAL microseconds (else NUMERIC
    // hundredths and whole seconds)
    bool exact_values;
    // INTERVAL months and days beside the span (else the span alone, read as days and time)
    bool interval_fields;
    std::size_t fixed_cell_bytes;
};

constexpr std::array<VersionLayout, kCheckpointVersion> kLayouts = {{
    {24, false, false, false, false, false, false, 12},
    {24, false, false, true, false, false, false, 20},
    {32, true, false, true, false, false, false, 20},
    {32, true, true, true, true, false, false, 26},
    {32, true, true, true, true, true, false, 28},
    {32, true, true, true, true, true, true, 28},
    {32, true, true, true, true, true, true, 28},
}};

// The scale a NUMERIC cell of an earlier version has: it held hundredths.
constexpr std::uint16_t kHundredthsScale = 2;

ValueType stored_type(std::uint8_t code) { return value_type_from_code(code); }

// One column entry; nothing when the body ends inside it.
std::optional<ColumnDef> read_column(ByteReader& in, const VersionLayout& layout) {
    std::optional<ColumnDef> column = read_column_head(in);
    const std::optional<std::uint64_t> serial = in.read<std::uint64_t>();
    if (!column || !serial) return std::nullopt;
    column->next_serial = *serial;
    if (!layout.exact_values) return column;
    const std::optional<std::int32_t> precision = in.read<std::int32_t>();
    const std::optional<std::int32_t> scale = in.read<std::int32_t>();
    if (!precision || !scale) return std::nullopt;
    if (*precision > 0) column->numeric_modifier = NumericModifier{*precision, *scale};
    return column;
}

// One cell seen in place in the image (the caller checked that its fixed part is there);
// nothing when its text runs past the body.
std::optional<CellView> read_cell(ByteReader& in, const VersionLayout& layout) {
    CellView cell;
    cell.is_null = *in.read<std::uint8_t>() != 0;
    cell.value_type = stored_type(*in.read<std::uint8_t>());
    cell.int_val = *in.read<std::int64_t>();
    if (layout.has_float) cell.float_val = *in.read_f64();
    // Earlier images kept a REAL at double precision; it holds the nearest float.
    if (cell.value_type == ValueType::Real) cell.float_val = static_cast<float>(cell.float_val);
    if (layout.exact_values) {
        cell.scale = *in.read<std::uint16_t>();
    } else if (cell.value_type == ValueType::Numeric && !cell.is_null) {
        cell.scale = kHundredthsScale;
    } else if (holds_whole_seconds_before_micros(static_cast<std::uint8_t>(cell.value_type)) && !cell.is_null) {
        cell.int_val = micros_from_whole_seconds(cell.int_val);
    }
    if (!layout.interval_fields && cell.value_type == ValueType::Interval && !cell.is_null) {
        cell.float_val = interval_day_fields_of_span(cell.int_val);
    }
    const std::uint64_t text_length =
        layout.wide_text_length ? *in.read<std::uint64_t>() : *in.read<std::uint16_t>();
    auto text = in.read_bytes(text_length);
    if (!text) return std::nullopt;
    cell.text = *text;
    return cell;
}

// One row's cells, one per column; NULL from where the body ends.
void read_row_cells(ByteReader& in, const VersionLayout& layout, std::span<CellView> cells) {
    std::fill(cells.begin(), cells.end(), CellView{});
    for (CellView& cell : cells) {
        if (in.remaining() < layout.fixed_cell_bytes) break;
        const std::optional<CellView> read = read_cell(in, layout);
        if (!read) break;
        cell = *read;
    }
}

// Moves `in` past one row exactly as read_row_cells would, looking at the text lengths alone.
void skip_row(ByteReader& in, const VersionLayout& layout, std::size_t columns) {
    const std::size_t length_bytes = layout.wide_text_length ? 8 : 2;
    for (std::size_t c = 0; c < columns && in.remaining() >= layout.fixed_cell_bytes; ++c) {
        const std::string_view fixed = in.rest().substr(0, layout.fixed_cell_bytes);
        const std::string_view length = fixed.substr(fixed.size() - length_bytes);
        const std::uint64_t text_length =
            layout.wide_text_length ? get_le<std::uint64_t>(length) : get_le<std::uint16_t>(length);
        in.skip(fixed.size());
        // A text running past the body ends the row after the cell's fixed part.
        if (in.remaining() < text_length) break;
        in.skip(static_cast<std::size_t>(text_length));
    }
}

// Whether the row loop goes on: rows of a table without columns take no bytes.
bool more_rows(const ByteReader& in, std::size_t columns) {
    return in.remaining() > 0 || columns == 0;
}

// Where the decoders of a table's rows start: a walk over the cells' lengths alone, which
// also settles how many rows the body holds.
struct RowRanges {
    std::uint64_t rows = 0;
    std::uint64_t per_range = 0;
    std::vector<std::size_t> starts;  // offsets into the rows' bytes, one per range
};

RowRanges plan_row_ranges(std::string_view bytes, const VersionLayout& layout, std::size_t columns,
                          std::uint64_t declared) {
    const std::uint64_t ranges = std::clamp<std::uint64_t>(
        declared / kRowsPerDecodeThread, 1,
        std::min(kMaxDecodeThreads, std::max(1u, std::thread::hardware_concurrency())));
    RowRanges plan;
    plan.per_range = std::max<std::uint64_t>(1, (declared + ranges - 1) / ranges);
    ByteReader in(bytes);
    for (; plan.rows < declared && more_rows(in, columns); ++plan.rows) {
        const std::size_t at = in.position();
        skip_row(in, layout, columns);
        // Too few bytes for a cell make no row, so a damaged count cannot make rows (and
        // allocations) out of nothing before the checksum refuses the image.
        if (columns > 0 && in.position() == at) break;
        if (plan.rows % plan.per_range == 0) plan.starts.push_back(at);
    }
    return plan;
}

// Encodes the rows of `rows` from `in`, which starts at the first of them; the reader is left
// past them. Each row is built from its cells seen in place in the image, so a row costs its
// own allocation and nothing else.
void decode_rows(ByteReader& in, const VersionLayout& layout, std::size_t columns,
                 std::span<RowSlot> rows) {
    std::vector<CellView> cells(columns);
    for (RowSlot& row : rows) {
        read_row_cells(in, layout, cells);
        row = RowSlot::from_cells(cells, true);
    }
}

// Decodes a table's rows, the ranges of a large one on threads of their own; `in` is left
// past the last row.
RowList read_rows(ByteReader& in, const VersionLayout& layout, std::size_t columns,
                  std::uint64_t declared) {
    const std::string_view bytes = in.rest();
    const RowRanges plan = plan_row_ranges(bytes, layout, columns, declared);
    std::vector<RowSlot> rows;
    rows.reserve(plan.rows);
    // A million rows' slots are many pages: ask for them at once rather than fault them in
    // one by one while the slots are made.
    populate_for_writing(rows.data(), plan.rows * sizeof(RowSlot));
    rows.resize(plan.rows);
    std::vector<std::thread> helpers;
    std::size_t end = 0;
    for (std::size_t r = 0; r < plan.starts.size(); ++r) {
        const std::size_t first = r * plan.per_range;
        const std::size_t count = std::min<std::uint64_t>(plan.per_range, plan.rows - first);
        const std::span<RowSlot> range(rows.data() + first, count);
        ByteReader range_in(bytes.substr(plan.starts[r]));
        if (r + 1 < plan.starts.size()) {
            helpers.emplace_back([range_in, &layout, columns, range]() mutable {
                decode_rows(range_in, layout, columns, range);
            });
            continue;
        }
        decode_rows(range_in, layout, columns, range);
        end = plan.starts[r] + range_in.position();
    }
    for (std::thread& helper : helpers) helper.join();
    in.skip(end);
    return RowList(std::move(rows));
}

// Images written before CHAR(n) values were kept blank-padded hold them as they were given:
// padded here, they meet the values written since in keys, groups and DISTINCT.
void pad_char_cells(const TableDef& table, RowList& rows) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        const ColumnDef& column = table.columns[c];
        if (column.value_type != ValueType::Char || !column.length) continue;
        for (RowSlot& row : rows) {
            const CellView cell = row.view(c);
            if (cell.is_null) continue;
            std::string padded = blank_padded(cell.text, *column.length);
            if (padded.size() == cell.text.size()) continue;
            row.set_value(c, Value::typed_text(std::move(padded), ValueType::Char));
        }
    }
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
        auto column = read_column(in, layout);
        if (!column) {
            complete = false;
            break;
        }
        table.columns.push_back(std::move(*column));
    }
    if (table.columns.empty() &&
        *row_count > std::max<std::uint64_t>(kMaxZeroWidthRows, in.remaining())) {
        return Error{"Checkpoint table " + table.name + " declares " + std::to_string(*row_count) +
                     " rows without columns"};
    }
    RowList rows;
    if (complete) rows = read_rows(in, layout, table.columns.size(), *row_count);
    pad_char_cells(table, rows);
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

// The checksum of `body`, computed beside the caller's work for a large image.
class BodyChecksum {
  public:
    explicit BodyChecksum(std::string_view body) : body_(body) {
        if (body.size() >= kBytesForChecksumThread) {
            worker_ = std::thread([this] { value_ = wal_crc32(body_); });
        } else {
            value_ = wal_crc32(body_);
        }
    }
    BodyChecksum(const BodyChecksum&) = delete;
    BodyChecksum& operator=(const BodyChecksum&) = delete;
    ~BodyChecksum() {
        if (worker_.joinable()) worker_.join();
    }
    std::uint32_t value() {
        if (worker_.joinable()) worker_.join();
        return value_;
    }

  private:
    std::string_view body_;
    std::uint32_t value_ = 0;
    std::thread worker_;
};

// The tables of a body whose header has been checked.
Result<LoadedTables> read_tables(std::string_view body, const VersionLayout& layout) {
    const auto table_count = get_le<std::uint32_t>(body.substr(layout.header_bytes - 4));
    ByteReader in(body.substr(layout.header_bytes));
    LoadedTables loaded;
    for (std::uint32_t t = 0; t < table_count && in.remaining() > 0; ++t) {
        auto more = read_table(in, layout, loaded);
        if (!more) return Error{more.error()};
        if (!*more) break;
    }
    return loaded;
}

}  // namespace

Result<CheckpointInfo> decode_checkpoint(std::string_view image, TableStore& store) {
    if (image.size() < kMinimumFileBytes) return Error{"Checkpoint too small"};
    const std::string_view body = image.substr(0, image.size() - 4);
    const auto stored = get_le<std::uint32_t>(image.substr(body.size()));
    // The rows are decoded while the checksum is computed; nothing decoded reaches the store
    // unless the checksum matches.
    BodyChecksum computed(body);
    const auto version = static_cast<std::uint8_t>(body[5]);
    const bool well_formed = body.starts_with(kCheckpointMagic) && version >= 1 && version <= kCheckpointVersion &&
                             body[6] == 0 && body[7] == 0;
    const VersionLayout* layout = well_formed ? &kLayouts[version - 1] : nullptr;
    const bool readable = layout != nullptr && body.size() >= layout->header_bytes;
    Result<LoadedTables> loaded = readable ? read_tables(body, *layout) : LoadedTables{};
    if (stored != computed.value()) {
        return Error{"Checkpoint CRC mismatch: stored=" + hex8(stored) +
                     " computed=" + hex8(computed.value())};
    }
    if (!well_formed) return Error{"Bad checkpoint magic"};
    if (!readable) return Error{"Checkpoint too small"};
    if (!loaded) return Error{loaded.error()};

    CheckpointInfo info;
    info.timestamp = get_le<std::uint64_t>(body.substr(12));
    if (layout->has_lsn) info.lsn = get_le<std::uint64_t>(body.substr(20));
    info.version = version;
    store.tables = std::move(loaded->tables);
    store.rows = std::move(loaded->rows);
    return info;
}

Result<CheckpointInfo> load_checkpoint(TableStore& store, const std::filesystem::path& path) {
    auto image = MappedFile::open(path);
    if (!image) return Error{image.error()};
    return decode_checkpoint(image->bytes(), store);
}

}  // namespace kivdb
