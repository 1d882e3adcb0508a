// Encoding and reading back the row-effects record.
#include "dml/row_effects_record.h"

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "persistence/byte_order.h"

namespace kivdb {

namespace {

// Version 1 held one prelude (empty for none); version 2, written now, holds a count of them.
constexpr std::uint8_t kOnePreludeVersion = 1;
constexpr std::uint8_t kVersion = 2;

// Which value fields follow a cell's head; a NULL cell has none.
enum CellField : std::uint8_t {
    // Tested before the other bits by read_cell, which reads nothing more once it is set; the
    // remaining bits say which fields follow, so zero and empty fields cost no bytes.
    kNullCell = 1,
    kIntField = 2,
    kFloatField = 4,
    kScaleField = 8,
    kTextField = 16,
};

// Writes seven bits a byte, lowest group first, with the high bit set on every byte but the last.
// 300 becomes 0xAC 0x02: its low seven bits are 0x2C, marked with 0x80, and the rest is 2. Zero
// still takes one byte, which the minimum sizes passed to Reader::count rely on.
void put_varint(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void put_bytes(std::string& out, std::string_view bytes) {
    put_varint(out, bytes.size());
    out.append(bytes);
}

// Maps signed values to unsigned so that small negatives stay short as varints: 0, -1, 1, -2
// become 0, 1, 2, 3. The left shift is done unsigned so the top bit drops out without signed
// overflow, while the signed right shift gives all ones for a negative and zero otherwise.
std::uint64_t zigzag(std::int64_t v) {
    return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

// The inverse of zigzag: the low bit carries the sign and becomes a mask of all ones or zero. For
// 3, 1 ^ -1 gives back -2.
std::int64_t unzigzag(std::uint64_t v) {
    return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// The type byte is written for a NULL too, so its type survives the round trip. Type and field
// bits make a head of two bytes that no cell goes without, the figure least_row_bytes counts on.
void put_cell(std::string& out, const Value& cell) {
    out.push_back(static_cast<char>(cell.value_type));
    if (cell.is_null) {
        out.push_back(static_cast<char>(kNullCell));
        return;
    }
    // The bits are compared with zero instead of the number, because -0.0 equals 0.0 and would
    // otherwise lose its sign by being left out.
    const std::uint64_t float_bits = std::bit_cast<std::uint64_t>(cell.float_val);
    const std::uint8_t fields =
        (cell.int_val != 0 ? kIntField : 0) | (float_bits != 0 ? kFloatField : 0) |
        (cell.scale != 0 ? kScaleField : 0) | (!cell.text.empty() ? kTextField : 0);
    out.push_back(static_cast<char>(fields));
    // The fields carry no tags of their own, so this order must stay the one read_cell uses:
    // integer, float, scale, text.
    if ((fields & kIntField) != 0) put_varint(out, zigzag(cell.int_val));
    if ((fields & kFloatField) != 0) put_le<std::uint64_t>(out, float_bits);
    if ((fields & kScaleField) != 0) put_varint(out, cell.scale);
    if ((fields & kTextField) != 0) put_bytes(out, cell.text);
}

// No cell count is written. Each row must hold exactly the table's `columns` cells, since read_row
// splits the bytes by that number and a row of another width would shift everything after it.
void put_row(std::string& out, const std::vector<Value>& row) {
    for (const Value& cell : row) put_cell(out, cell);
}

void put_rows(std::string& out, const std::vector<std::vector<Value>>& rows) {
    put_varint(out, rows.size());
    for (const auto& row : rows) put_row(out, row);
}

// The column count goes ahead of the rows because the reader needs it to find where each one ends.
// Any change in the order here has to be matched in read_table.
void put_table(std::string& out, const TableEffects& table) {
    put_bytes(out, table.table);
    put_varint(out, table.columns);
    out.push_back(table.image ? '\1' : '\0');
    put_rows(out, table.removed);
    put_varint(out, table.changed.size());
    for (const auto& [before, after] : table.changed) {
        put_row(out, before);
        put_row(out, after);
    }
    put_rows(out, table.added);
    put_varint(out, table.serials.size());
    for (const auto& [column, next] : table.serials) {
        put_varint(out, column);
        put_varint(out, next);
    }
}

// Reads the record body; every read fails rather than run past the end.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : in_(bytes) {}

    std::optional<std::uint64_t> varint() {
        std::uint64_t value = 0;
        // The shifts run from 0 to 63, so ten bytes are the limit, enough for a full 64-bit value.
        // A tenth byte that still announces another makes the read fail.
        for (int shift = 0; shift < 64; shift += 7) {
            const std::optional<std::uint8_t> byte = in_.read<std::uint8_t>();
            if (!byte) return std::nullopt;
            value |= static_cast<std::uint64_t>(*byte & 0x7F) << shift;
            if ((*byte & 0x80) == 0) return value;
        }
        return std::nullopt;
    }

    // A count of items that take at least `least` bytes each: never more than the bytes left
    // could hold, so a damaged count cannot ask for more memory than the record's size.
    std::optional<std::size_t> count(std::size_t least) {
        const std::optional<std::uint64_t> n = varint();
        // Dividing the bytes left avoids the overflow that multiplying an untested count could
        // cause. With 100 bytes left and items of at least 6, a count of 16 passes and 17 fails.
        if (!n || *n > in_.remaining() / std::max<std::size_t>(least, 1)) return std::nullopt;
        return static_cast<std::size_t>(*n);
    }

    std::optional<std::string> bytes() {
        const std::optional<std::uint64_t> n = varint();
        if (!n) return std::nullopt;
        const std::optional<std::string_view> got = in_.read_bytes(*n);
        if (!got) return std::nullopt;
        // Copied out of the record text, so the decoded effect does not depend on that buffer
        // staying alive.
        return std::string(*got);
    }

    std::optional<std::uint8_t> byte() { return in_.read<std::uint8_t>(); }
    std::optional<std::uint64_t> u64() { return in_.read<std::uint64_t>(); }
    bool done() const { return in_.remaining() == 0; }

  private:
    ByteReader in_;
};

// A field whose bit is clear keeps what a default-constructed Value holds, so the round trip is
// exact only while those defaults are zero and empty, matching what put_cell leaves out.
std::optional<Value> read_cell(Reader& in) {
    const std::optional<std::uint8_t> type = in.byte();
    const std::optional<std::uint8_t> fields = in.byte();
    if (!type || !fields) return std::nullopt;
    Value cell;
    cell.value_type = value_type_from_code(*type);
    if ((*fields & kNullCell) != 0) {
        cell.is_null = true;
        return cell;
    }
    if ((*fields & kIntField) != 0) {
        const std::optional<std::uint64_t> v = in.varint();
        if (!v) return std::nullopt;
        cell.int_val = unzigzag(*v);
    }
    if ((*fields & kFloatField) != 0) {
        const std::optional<std::uint64_t> bits = in.u64();
        if (!bits) return std::nullopt;
        cell.float_val = std::bit_cast<double>(*bits);
    }
    if ((*fields & kScaleField) != 0) {
        const std::optional<std::uint64_t> scale = in.varint();
        // The scale is kept in 16 bits; a larger number is refused here because the cast below
        // would silently cut it down.
        if (!scale || *scale > 0xFFFF) return std::nullopt;
        cell.scale = static_cast<std::uint16_t>(*scale);
    }
    if ((*fields & kTextField) != 0) {
        std::optional<std::string> text = in.bytes();
        if (!text) return std::nullopt;
        cell.text = std::move(*text);
    }
    return cell;
}

// Callers pass a row count through Reader::count first, so the reservation is made only for a
// width the record had bytes enough to hold.
std::optional<std::vector<Value>> read_row(Reader& in, std::size_t columns) {
    std::vector<Value> row;
    row.reserve(columns);
    for (std::size_t c = 0; c < columns; ++c) {
        std::optional<Value> cell = read_cell(in);
        if (!cell) return std::nullopt;
        row.push_back(std::move(*cell));
    }
    return row;
}

// A row of `columns` cells takes at least two bytes a cell (one for a row of none).
std::size_t least_row_bytes(std::size_t columns) { return std::max<std::size_t>(2 * columns, 1); }

// On failure `rows` may be partly filled; read_table then drops the whole table. For 3 columns a
// row takes at least 6 bytes, so 60 bytes left allow no more than 10 rows.
bool read_rows(Reader& in, std::size_t columns, std::vector<std::vector<Value>>& rows) {
    const std::optional<std::size_t> n = in.count(least_row_bytes(columns));
    if (!n) return false;
    rows.reserve(*n);
    for (std::size_t i = 0; i < *n; ++i) {
        std::optional<std::vector<Value>> row = read_row(in, columns);
        if (!row) return false;
        rows.push_back(std::move(*row));
    }
    return true;
}

std::optional<TableEffects> read_table(Reader& in) {
    TableEffects table;
    std::optional<std::string> name = in.bytes();
    const std::optional<std::uint64_t> columns = in.varint();
    const std::optional<std::uint8_t> image = in.byte();
    // The limit on columns also keeps the doubling in least_row_bytes from wrapping: 2^63 columns
    // would come out as 0 there, and the row count would then be checked against almost nothing.
    if (!name || !columns || !image || *columns > 1'000'000) return std::nullopt;
    table.table = std::move(*name);
    table.columns = static_cast<std::size_t>(*columns);
    table.image = *image != 0;
    if (!read_rows(in, table.columns, table.removed)) return std::nullopt;
    // Each item is a pair of full rows, before and after, hence twice the minimum.
    const std::optional<std::size_t> changed = in.count(2 * least_row_bytes(table.columns));
    if (!changed) return std::nullopt;
    table.changed.reserve(*changed);
    for (std::size_t i = 0; i < *changed; ++i) {
        std::optional<std::vector<Value>> before = read_row(in, table.columns);
        if (!before) return std::nullopt;
        std::optional<std::vector<Value>> after = read_row(in, table.columns);
        if (!after) return std::nullopt;
        table.changed.emplace_back(std::move(*before), std::move(*after));
    }
    if (!read_rows(in, table.columns, table.added)) return std::nullopt;
    // A serial is two varints of at least one byte each.
    const std::optional<std::size_t> serials = in.count(2);
    if (!serials) return std::nullopt;
    for (std::size_t i = 0; i < *serials; ++i) {
        const std::optional<std::uint64_t> column = in.varint();
        const std::optional<std::uint64_t> next = in.varint();
        if (!column || !next) return std::nullopt;
        table.serials.emplace_back(static_cast<std::size_t>(*column), *next);
    }
    return table;
}

std::optional<SequencePosition> read_sequence(Reader& in) {
    std::optional<std::string> name = in.bytes();
    const std::optional<std::uint64_t> last = in.varint();
    const std::optional<std::uint8_t> called = in.byte();
    if (!name || !last || !called) return std::nullopt;
    // The last value is signed and was written through zigzag, unlike the serial numbers, which
    // are plain varints.
    return SequencePosition{std::move(*name), unzigzag(*last), *called != 0};
}

std::optional<std::vector<std::string>> read_preludes(Reader& in, std::uint8_t version) {
    // The older version has no count in front of its single string, so the count is fixed at one
    // instead of read.
    std::optional<std::size_t> count = std::size_t{1};
    if (version != kOnePreludeVersion) count = in.count(1);
    if (!count) return std::nullopt;
    std::vector<std::string> preludes;
    for (std::size_t i = 0; i < *count; ++i) {
        std::optional<std::string> prelude = in.bytes();
        if (!prelude) return std::nullopt;
        // Dropping the empty string turns an older record without a prelude into an empty list, so
        // callers never run an empty statement.
        if (!prelude->empty()) preludes.push_back(std::move(*prelude));
    }
    return preludes;
}

std::optional<RowEffects> read_effects(Reader& in, std::uint8_t version) {
    RowEffects effects;
    std::optional<std::vector<std::string>> preludes = read_preludes(in, version);
    if (!preludes) return std::nullopt;
    effects.preludes = std::move(*preludes);
    // A loose minimum: the name's length, the column count and the image byte already take three
    // bytes, before the table's own counts.
    const std::optional<std::size_t> tables = in.count(3);
    if (!tables) return std::nullopt;
    for (std::size_t i = 0; i < *tables; ++i) {
        std::optional<TableEffects> table = read_table(in);
        if (!table) return std::nullopt;
        effects.tables.push_back(std::move(*table));
    }
    const std::optional<std::size_t> sequences = in.count(3);
    if (!sequences) return std::nullopt;
    for (std::size_t i = 0; i < *sequences; ++i) {
        std::optional<SequencePosition> sequence = read_sequence(in);
        if (!sequence) return std::nullopt;
        effects.sequences.push_back(std::move(*sequence));
    }
    // Bytes left over mean the record was not read the way it was written, so it is refused even
    // though every field parsed.
    if (!in.done()) return std::nullopt;
    return effects;
}

}  // namespace

// Preludes, tables, then sequences, the order read_effects expects. The marker is a string_view of
// known length, so its leading NUL is copied like any other byte.
std::string encode_row_effects(const RowEffects& effects) {
    std::string out(kRowEffectsMarker);
    out.push_back(static_cast<char>(kVersion));
    put_varint(out, effects.preludes.size());
    for (const std::string& prelude : effects.preludes) put_bytes(out, prelude);
    put_varint(out, effects.tables.size());
    for (const TableEffects& table : effects.tables) put_table(out, table);
    put_varint(out, effects.sequences.size());
    for (const SequencePosition& sequence : effects.sequences) {
        put_bytes(out, sequence.name);
        put_varint(out, zigzag(sequence.last_value));
        out.push_back(sequence.is_called ? '\1' : '\0');
    }
    return out;
}

Result<RowEffects> decode_row_effects(std::string_view text) {
    if (!is_row_effects_record(text)) return Error{"not a row-effects record"};
    text.remove_prefix(kRowEffectsMarker.size());
    // A text that ends right after the marker gets version 0, which matches neither known version,
    // so the substr below always has a byte to skip.
    const std::uint8_t version = text.empty() ? 0 : static_cast<std::uint8_t>(text.front());
    if (version != kVersion && version != kOnePreludeVersion) {
        return Error{"row-effects record of an unknown version"};
    }
    Reader in(text.substr(1));
    std::optional<RowEffects> effects = read_effects(in, version);
    if (!effects) return Error{"row-effects record cut short or malformed"};
    return std::move(*effects);
}

// Gives, for example, "rows of t (3 in all), u (1 added, 0 changed, 2 removed)", with each prelude
// and "; then " in front. Serials and sequences are not mentioned.
std::string describe_row_effects(const RowEffects& effects) {
    std::string text;
    for (const std::string& prelude : effects.preludes) text += prelude + "; then ";
    text += "rows of";
    if (effects.tables.empty()) text += " no table";
    for (std::size_t i = 0; i < effects.tables.size(); ++i) {
        const TableEffects& t = effects.tables[i];
        text += (i == 0 ? " " : ", ") + t.table + " (";
        // An image replaces the whole table, so only the number of rows it ends up with is given.
        if (t.image) {
            text += std::to_string(t.added.size()) + " in all)";
            continue;
        }
        text += std::to_string(t.added.size()) + " added, " + std::to_string(t.changed.size()) +
                " changed, " + std::to_string(t.removed.size()) + " removed)";
    }
    return text;
}

}  // namespace kivdb
