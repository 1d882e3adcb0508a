// Relation: the rows a SELECT reads after its FROM clause — one stored table, or the joined
// rows of several — with the column list that expressions compile against.
//
// For one table, `def` is the table's definition and `rows` refer to the stored rows (no
// copy). For joins, `def` names its columns "__j<k>" and `rows` refer to `owned`; qualified
// references in statement texts go through `rewrite_names` before they are compiled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

struct RelationColumn {
    std::string source;  // alias (or table name) of the source the column comes from
    std::string name;    // the column's stored name, shown as the result column name
    // A side's own key column of a USING or NATURAL join: a plain star shows the merged
    // column in its place; a qualified name or star still reaches it.
    bool merged_away = false;
    // The type a column read from a catalog or a subquery announces where its value type alone
    // would announce another (int2[] kept as text, name, oid); 0 when the value type tells it.
    std::int32_t wire_oid = 0;
    // The store position of the table the column is read from as stored, and its position
    // there: what the result announces as the column's source.
    std::optional<std::size_t> table = std::nullopt;
    std::size_t position = 0;
};

// The wire_oid a column of that result keeps.
inline std::int32_t announced_oid(std::int32_t oid, ValueType type) {
    return oid == type_oid(type) ? 0 : oid;
}

using RowValues = std::vector<Value>;

struct JoinedRow;

// Rows a query step computes on demand and its relation reads by position (the rows of a window
// step: each kept row read in place, then its window values), so that no row of its own is built.
class IndexedRows {
  public:
    virtual ~IndexedRows() = default;
    virtual std::size_t width() const = 0;
    // The cell at `column` of the row at `row`; a NULL view past the width.
    virtual CellView view(std::size_t row, std::size_t column) const = 0;
};

// One row of a relation: a stored row read in place, a row the query built itself, or a pair
// of rows a join matched, read through both sides without copying their cells. Cheap to copy;
// valid while the row it refers to is neither written nor moved.
class RowRef {
  public:
    RowRef() = default;
    RowRef(const RowSlot& stored) : row_(&stored), kind_(Kind::Stored) {}
    RowRef(const RowValues& built) : row_(&built), kind_(Kind::Built) {}
    RowRef(const JoinedRow& joined) : row_(&joined), kind_(Kind::Joined) {}
    // Cells held side by side elsewhere (a run of a longer array), read in place.
    explicit RowRef(std::span<const Value> cells)
        : row_(cells.data()),
          count_(static_cast<std::uint32_t>(cells.size())),
          kind_(Kind::Cells) {}
    // The row at `row` of `source`.
    RowRef(const IndexedRows& source, std::uint32_t row)
        : row_(&source), count_(row), kind_(Kind::Indexed) {}

    std::size_t width() const;
    // Whether reading its cells side by side decodes them (a stored, joined or indexed row).
    bool decodes() const {
        return kind_ == Kind::Stored || kind_ == Kind::Joined || kind_ == Kind::Indexed;
    }
    // The cell at `column` in place; a NULL view past the row's width.
    CellView view(std::size_t column) const;
    // The cell at `column` as an owned Value; NULL past the row's width.
    Value value(std::size_t column) const;
    // The cells side by side, as the expression evaluator reads them: the row's own values
    // when it holds them so, else decoded into `scratch` (valid until `scratch` changes).
    std::span<const Value> cells(RowValues& scratch) const;
    // The same with only the cells of `needed` decoded from a stored or joined row (the others
    // NULL).
    std::span<const Value> cells(RowValues& scratch, const CellSet& needed) const;
    // An owned copy of the cells.
    RowValues copy_values() const;

    // For a joined row: the row of the side that holds every column in [first, last] (an
    // empty ref for a side padded with NULLs), valid while the joined row is; null when the
    // columns span both sides or the row is not a joined one.
    const RowRef* side_holding(std::size_t first, std::size_t last) const;
    // Whether the columns [first, last] read a row: false only where a join padded the side
    // holding them with NULLs (however deep in nested joins); a row of any other kind reads one.
    bool reads_side(std::size_t first, std::size_t last) const;
    // Whether `other` reads the very same row (not merely equal cells), and a hash of that.
    bool same_row(const RowRef& other) const {
        return row_ == other.row_ && count_ == other.count_ && kind_ == other.kind_;
    }
    std::uint64_t identity_hash() const;

  private:
    enum class Kind : std::uint8_t { None, Stored, Built, Joined, Cells, Indexed };
    const RowSlot& slot() const { return *static_cast<const RowSlot*>(row_); }
    const RowValues& built() const { return *static_cast<const RowValues*>(row_); }
    const JoinedRow& joined() const { return *static_cast<const JoinedRow*>(row_); }
    std::span<const Value> held_cells() const { return {static_cast<const Value*>(row_), count_}; }
    const IndexedRows& source() const { return *static_cast<const IndexedRows*>(row_); }
    // Each side's cells decoded one by one into `scratch` (a joined or an indexed row).
    std::span<const Value> decoded_cells(RowValues& scratch) const;

    const void* row_ = nullptr;
    std::uint32_t count_ = 0;  // Cells: their width; Indexed: the row's position
    Kind kind_ = Kind::None;
};

// A row of a join: the left side's row, then the right side's, each read in place; a side
// that contributes no row (outer joins) is an empty RowRef and reads as NULLs. The widths are
// the sides' column counts, so the right side's cells start at `left_width` whatever the
// left row's own width.
struct JoinedRow {
    RowRef left;
    RowRef right;
    std::uint32_t left_width = 0;
    std::uint32_t right_width = 0;
};

// In the header: a joined row's cells are read through it per row, its sides' in turn.
inline CellView RowRef::view(std::size_t column) const {
    switch (kind_) {
        case Kind::Stored:
            return slot().view(column);
        case Kind::Built:
            return column < built().size() ? CellView::of(built()[column]) : CellView{};
        case Kind::Cells:
            return column < count_ ? CellView::of(held_cells()[column]) : CellView{};
        case Kind::Joined: {
            const JoinedRow& j = joined();
            if (column < j.left_width) return j.left.view(column);
            return column - j.left_width < j.right_width ? j.right.view(column - j.left_width)
                                                         : CellView{};
        }
        case Kind::Indexed:
            return source().view(count_, column);
        case Kind::None:
            break;
    }
    return CellView{};
}

inline const RowRef* RowRef::side_holding(std::size_t first, std::size_t last) const {
    if (kind_ != Kind::Joined) return nullptr;
    const JoinedRow& j = joined();
    if (last < j.left_width) return &j.left;
    if (first >= j.left_width) return &j.right;
    return nullptr;
}

inline bool RowRef::reads_side(std::size_t first, std::size_t last) const {
    if (kind_ == Kind::None) return false;
    if (kind_ != Kind::Joined) return true;
    const JoinedRow& j = joined();
    if (last < j.left_width) return j.left.reads_side(first, last);
    if (first >= j.left_width) return j.right.reads_side(first - j.left_width, last - j.left_width);
    return true;
}

inline std::uint64_t RowRef::identity_hash() const {
    // The high half of the product folded down: an address's low bits say little.
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(row_));
    const std::uint64_t h = (address ^ (std::uint64_t{count_} << 40)) * 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 32);
}

struct Relation {
    TableDef def;
    std::vector<RelationColumn> columns;  // parallel to def.columns
    std::vector<RowRef> rows;
    std::vector<RowValues> owned;        // rows the query built; `rows` refer to it
    std::vector<JoinedRow> joined_rows;  // the join's matched pairs; `rows` refer to it
    // The row storage of the relations joined into this one, which the joined pairs still
    // read: moved here (moving a vector keeps its elements in place) so it lives as long.
    std::vector<std::vector<RowValues>> held_owned;
    std::vector<std::vector<JoinedRow>> held_joined;
    std::vector<Value> cells;  // cells `rows` read in place, a run per row
    // The sources of indexed rows that `rows` (or the rows joined into them) read.
    std::vector<std::shared_ptr<const IndexedRows>> indexed;
    bool joined = false;

    // Takes over the storage `source`'s rows refer to, leaving its `rows` valid while this
    // relation lives.
    void hold_rows_of(Relation& source);

    // Position of the column `qualifier.name` (qualifier may be empty), first match in
    // column order; names compare ASCII case-insensitively.
    std::optional<std::size_t> resolve(std::string_view qualifier, std::string_view name) const;
    // Whether some source of the relation is called `qualifier`.
    bool has_source(std::string_view qualifier) const;
    // The text with every column reference replaced by the name `def` gives that column;
    // identity for a single table. Literals, calls and type names are left alone.
    std::string rewrite_names(std::string_view text) const;
};

// The NULL value of a column that contributes no row (outer joins, empty groups).
inline Value null_value() { return Value::null(); }

// A relation over the stored table at `table` in `store`, named `alias`: its columns, no row yet
// (a scan adds the rows it reads).
Relation relation_of_table(const TableStore& store, std::size_t table, std::string_view alias);

// Whether the name token at [start, end) of `text` is used as something other than a column: a
// call, a type after "::" or AS, a collation after COLLATE, or a keyword-like word followed by a string literal (DATE '...').
bool is_non_column_use(std::string_view text, std::size_t start, std::size_t end);

// A name without the double quotes around it, if any.
std::string_view unquote(std::string_view name);

// Visits the identifier tokens of `text` outside literals: (start, length, token) for each
// run of name characters and dots that starts with a letter, "_" or a double quote.
template <typename Visit>
void for_each_identifier(std::string_view text, Visit&& visit);

}  // namespace kivdb

#include "query/relation_inl.h"
