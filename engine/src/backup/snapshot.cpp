// The snapshot file: written from a TableStore in one buffer, read back only once whole.
#include "backup/snapshot.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "core/date_codec.h"
#include "core/interval.h"
#include "persistence/byte_order.h"
#include "persistence/checkpoint.h"
#include "persistence/crc32.h"
#include "persistence/stored_fields.h"
#include "persistence/utf8_lossy.h"

namespace kivdb {
namespace {

// Turns a table store into one self-checking byte string and back again. Encoding writes a header,
// then for each live table its name, column entries and live rows, and closes with a checksum; the
// table count is filled in once the tables have been walked. Decoding checks size, magic, version
// and checksum before it parses a single table, then moves one reader forward through the body, so
// each read function must take fields in exactly the order its put counterpart wrote them. The
// version byte travels down to the column and cell readers, which skip fields that older layouts
// lacked and convert older values.
constexpr std::size_t kHeaderBytes = 20;
constexpr std::size_t kTrailerBytes = 4;
constexpr std::size_t kInitialBytes = std::size_t{1} << 20;
// These limits are the largest values that the one-byte name length, two-byte text length and
// four-byte count fields can hold, so widening a field means changing its limit as well.
constexpr std::size_t kMaxNameBytes = std::numeric_limits<std::uint8_t>::max();
constexpr std::size_t kMaxTextBytes = std::numeric_limits<std::uint16_t>::max();
constexpr std::uint64_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

const std::string kInvalidFormat = "RESTORE: invalid backup format";

// Only the first 64 bytes of the name are quoted, which keeps the message short even when the name
// itself is what was too long.
Error too_long(std::string_view what, std::string_view name) {
    return Error{"BACKUP DATABASE: " + std::string(what) +
                 " does not fit the snapshot format: " + std::string(name.substr(0, 64))};
}

// The length is checked before anything is appended, because the cast to one byte would wrap: a
// 256-byte name would be recorded as length 0 and the reader would take its bytes for the next
// fields.
Status put_name(std::string& out, std::string_view name) {
    if (name.size() > kMaxNameBytes) return too_long("name longer than 255 bytes", name);
    out.push_back(static_cast<char>(name.size()));
    out.append(name);
    return ok_status();
}

Status put_count(std::string& out, std::uint64_t count, std::string_view table) {
    if (count > kMaxCount) return too_long("count over 4294967295 in table", table);
    put_le<std::uint32_t>(out, static_cast<std::uint32_t>(count));
    return ok_status();
}

// A cell takes 22 fixed bytes (1 + 1 + 8 + 8 + 2 + 2) plus its text. Every field is written
// whatever the type, so the reader needs no layout per type; read_cell depends on this order.
Status put_cell(std::string& out, const CellView& value, std::string_view table) {
    if (value.text.size() > kMaxTextBytes) return too_long("text over 65535 bytes in table", table);
    out.push_back(value.is_null ? 1 : 0);
    out.push_back(static_cast<char>(value.value_type));
    put_le<std::int64_t>(out, value.int_val);
    put_f64(out, value.float_val);
    put_le<std::uint16_t>(out, value.scale);
    put_le<std::uint16_t>(out, static_cast<std::uint16_t>(value.text.size()));
    out.append(value.text);
    return ok_status();
}

// Returns the number of live rows written, which the caller adds to its total. On an error the
// buffer keeps a partly written table, so the caller has to give up the whole snapshot.
Result<std::uint64_t> put_table(std::string& out, const TableDef& table, const RowList& rows) {
    if (auto named = put_name(out, table.name); !named) return Error{named.error()};
    if (auto counted = put_count(out, table.columns.size(), table.name); !counted) {
        return Error{counted.error()};
    }
    for (const ColumnDef& column : table.columns) {
        if (auto named = put_name(out, column.name); !named) return Error{named.error()};
        out.push_back(static_cast<char>(column.value_type));
        out.push_back(static_cast<char>(column.constraint_kind));
        out.push_back(column.nullable ? 1 : 0);
        // Both modifier fields are written even for a column that declares none, which keeps the
        // entry layout fixed. The reader takes a precision of zero or less as no modifier.
        const NumericModifier modifier = column.numeric_modifier.value_or(NumericModifier{});
        put_le<std::int32_t>(out, modifier.precision);
        put_le<std::int32_t>(out, modifier.scale);
        out.push_back(static_cast<char>(column.array_element));
    }
    // The row count stands ahead of the rows, so live rows are counted in a pass of their own. It
    // must use the same test as the loop below, or the count would disagree with the rows that
    // follow.
    const auto live = static_cast<std::uint64_t>(
        std::count_if(rows.begin(), rows.end(), [](const RowSlot& row) { return row.live; }));
    if (auto counted = put_count(out, live, table.name); !counted) return Error{counted.error()};
    for (const RowSlot& row : rows) {
        if (!row.live) continue;
        // Exactly one cell per column (NULL past the row's width), so the counts stay true.
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (auto put = put_cell(out, row.view(c), table.name); !put) return Error{put.error()};
        }
    }
    return live;
}

// --- reading ---

// Version 1 held NUMERIC values as hundredths and no scales, TIMESTAMP and INTERVAL values as
// whole seconds.
constexpr std::uint8_t kHundredthsVersion = 1;
constexpr std::uint16_t kHundredthsScale = 2;
// Versions before this one held an INTERVAL as its span alone, read as days and time.
constexpr std::uint8_t kIntervalFieldsVersion = 3;
// Versions before this one held no element type in column entries: their arrays are text[].
constexpr std::uint8_t kArrayElementsVersion = 4;

// Gives nothing when the input ends inside the cell. The fixed fields are all read first and
// tested together, since the text length is needed before the text can be taken.
std::optional<Value> read_cell(ByteReader& in, std::uint8_t version) {
    auto is_null = in.read<std::uint8_t>();
    auto tag = in.read<std::uint8_t>();
    auto integer = in.read<std::int64_t>();
    auto real = in.read_f64();
    // Starts out holding 0 rather than empty, so that a version 1 cell, which has no scale field,
    // still passes the joint test below.
    std::optional<std::uint16_t> scale = std::uint16_t{0};
    if (version > kHundredthsVersion) scale = in.read<std::uint16_t>();
    auto length = in.read<std::uint16_t>();
    if (!is_null || !tag || !integer || !real || !scale || !length) return std::nullopt;
    auto text = in.read_bytes(*length);
    if (!text) return std::nullopt;
    Value value;
    value.is_null = *is_null != 0;
    value.value_type = value_type_from_code(*tag);
    value.int_val = *integer;
    value.float_val = *real;
    value.text = utf8_lossy(*text);
    value.scale = *scale;
    if (version == kHundredthsVersion && !value.is_null) {
        // The stored integer stays as it is and only gains its scale: 1234 from version 1 becomes
        // 1234 at scale 2, which is 12.34.
        if (value.value_type == ValueType::Numeric) value.scale = kHundredthsScale;
        if (holds_whole_seconds_before_micros(static_cast<std::uint8_t>(value.value_type))) {
            value.int_val = micros_from_whole_seconds(value.int_val);
        }
    }
    // Applies to versions 1 and 2. It has to follow the version 1 step above, which has by then
    // turned whole seconds into microseconds, so both versions pass a span in the same unit.
    if (version < kIntervalFieldsVersion && value.value_type == ValueType::Interval && !value.is_null) {
        value.float_val = interval_day_fields_of_span(value.int_val);
    }
    return value;
}

// The next serial number of each SERIAL column: one past the largest value it holds.
void continue_serials(TableDef& table, const RowList& rows) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        ColumnDef& column = table.columns[c];
        if (column.value_type != ValueType::Serial) continue;
        // Starting from 0 means that a column with no rows, only NULLs or only negative values
        // continues at 1. With 3, NULL and 7 the next number is 8.
        std::int64_t highest = 0;
        for (const RowSlot& row : rows) {
            if (const CellView v = row.view(c); !v.is_null) highest = std::max(highest, v.int_val);
        }
        // The cast comes before the addition, so the largest 64-bit signed value is incremented as
        // unsigned and does not overflow.
        column.next_serial = static_cast<std::uint64_t>(highest) + 1;
    }
}

// A column entry, with its declared NUMERIC precision and scale from version 2 on and its
// array element type from version 4 on.
std::optional<ColumnDef> read_column(ByteReader& in, std::uint8_t version) {
    std::optional<ColumnDef> column = read_column_head(in);
    // A version 1 entry ends here. Reading on would consume bytes that belong to the next column
    // or to the row count.
    if (!column || version == kHundredthsVersion) return column;
    const std::optional<std::int32_t> precision = in.read<std::int32_t>();
    const std::optional<std::int32_t> scale = in.read<std::int32_t>();
    if (!precision || !scale) return std::nullopt;
    if (*precision > 0) column->numeric_modifier = NumericModifier{*precision, *scale};
    if (version < kArrayElementsVersion) return column;
    const std::optional<std::uint8_t> element = in.read<std::uint8_t>();
    if (!element) return std::nullopt;
    column->array_element = value_type_from_code(*element);
    return column;
}

// Appends to the output only after the whole table has been read, so tables and rows stay parallel
// and a failed table adds nothing.
Status read_table(ByteReader& in, std::uint8_t version, DecodedSnapshot& out) {
    auto name = read_short_name(in);
    if (!name || name->empty()) return Error{kInvalidFormat};
    // Catalog records find their restored table by name, so two tables with matching names would
    // make that lookup ambiguous.
    const bool taken = std::any_of(out.tables.begin(), out.tables.end(),
                                   [&](const TableDef& t) { return names_match(t.name, *name); });
    if (taken) return Error{kInvalidFormat};
    auto column_count = in.read<std::uint32_t>();
    if (!column_count) return Error{kInvalidFormat};
    TableDef table;
    table.name = std::move(*name);
    // No space is reserved from the stated count. A count larger than the data ends at the first
    // entry that cannot be read, not in a huge allocation.
    for (std::uint32_t c = 0; c < *column_count; ++c) {
        auto column = read_column(in, version);
        if (!column) return Error{kInvalidFormat};
        table.columns.push_back(std::move(*column));
    }
    auto row_count = in.read<std::uint32_t>();
    if (!row_count) return Error{kInvalidFormat};
    // Rows without columns occupy no bytes, so running out of input cannot stop the loop below;
    // this limit bounds it instead.
    if (table.columns.empty() && *row_count > kMaxZeroWidthRows) return Error{kInvalidFormat};
    RowList rows;
    for (std::uint32_t r = 0; r < *row_count; ++r) {
        std::vector<Value> cells;
        cells.reserve(table.columns.size());
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            auto cell = read_cell(in, version);
            if (!cell) return Error{kInvalidFormat};
            cells.push_back(std::move(*cell));
        }
        rows.emplace_back(std::move(cells), true);
    }
    continue_serials(table, rows);
    table.live_rows = rows.size();
    // Both uses of the row total must come before the list is moved away below.
    out.row_count += rows.size();
    out.tables.push_back(std::move(table));
    out.rows.push_back(std::move(rows));
    return ok_status();
}

}  // namespace

Result<EncodedSnapshot> encode_snapshot(const TableStore& store, std::uint64_t unix_seconds) {
    EncodedSnapshot snapshot;
    std::string& out = snapshot.bytes;
    out.reserve(kInitialBytes);
    out.append(kSnapshotMagic);
    out.push_back(static_cast<char>(kSnapshotVersion));
    out.append(2, '\0');
    put_le<std::uint64_t>(out, unix_seconds);
    // The count's offset is 16: five magic bytes, one version byte, two zero bytes and eight bytes
    // of time. The zero written next is a placeholder of the final width.
    const std::size_t count_at = out.size();
    put_le<std::uint32_t>(out, 0);
    std::uint64_t tables = 0;
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        if (!store.tables[t].live) continue;
        // A table position with no entry in the row lists is written as a table with zero rows.
        static const RowList kNoRows;
        const RowList& rows = t < store.rows.size() ? store.rows[t] : kNoRows;
        auto written = put_table(out, store.tables[t], rows);
        if (!written) return Error{written.error()};
        snapshot.rows += *written;
        ++tables;
    }
    if (tables > kMaxCount) return too_long("table count over 4294967295", store.name);
    snapshot.tables = static_cast<std::uint32_t>(tables);
    std::string count;
    put_le<std::uint32_t>(count, snapshot.tables);
    // The replacement is four bytes for four bytes, so nothing after it shifts. It must precede
    // the checksum, which covers the header too.
    out.replace(count_at, count.size(), count);
    // The checksum is computed as an argument, before its own four bytes are appended, so it
    // covers exactly what precedes it.
    put_le<std::uint32_t>(out, wal_crc32(out));
    return snapshot;
}

Result<DecodedSnapshot> decode_snapshot(std::string_view bytes) {
    // At least 24 bytes are required, the header and trailer of a snapshot without tables. The
    // fixed-offset reads below rely on this test.
    if (bytes.size() < kHeaderBytes + kTrailerBytes || !bytes.starts_with(kSnapshotMagic)) {
        return Error{kInvalidFormat};
    }
    const auto version = static_cast<std::uint8_t>(bytes[kSnapshotMagic.size()]);
    // Tested ahead of the checksum, so a file of a newer version is reported as an invalid format
    // and not as damaged.
    if (version < kHundredthsVersion || version > kSnapshotVersion) return Error{kInvalidFormat};
    const std::string_view body = bytes.substr(0, bytes.size() - kTrailerBytes);
    if (get_le<std::uint32_t>(bytes.substr(body.size())) != wal_crc32(body)) {
        return Error{"RESTORE: checksum mismatch — backup file is damaged"};
    }
    ByteReader in(body.substr(kHeaderBytes));
    const auto table_count = get_le<std::uint32_t>(body.substr(kHeaderBytes - 4, 4));
    DecodedSnapshot snapshot;
    for (std::uint32_t t = 0; t < table_count; ++t) {
        if (auto read = read_table(in, version, snapshot); !read) return Error{read.error()};
    }
    // Bytes left over after the last table mean that the counts and the content disagree, so the
    // file is refused although its checksum matched.
    if (in.remaining() != 0) return Error{kInvalidFormat};
    return snapshot;
}

}  // namespace kivdb
