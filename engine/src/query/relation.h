// Relation: the rows a SELECT reads after its FROM clause — one stored table, or the joined
// rows of several — with the column list that expressions compile against.
//
// For one table, `def` is the table's definition and `rows` refer to the stored rows (no
// copy). For joins, `def` names its columns "__j<k>" and `rows` refer to `owned`; qualified
// references in statement texts go through `rewrite_names` before they are compiled.
#pragma once

#include <cstddef>
#include <cstdint>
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
};

// The wire_oid a column of that result keeps.
inline std::int32_t announced_oid(std::int32_t oid, ValueType type) {
    return oid == type_oid(type) ? 0 : oid;
}

using RowValues = std::vector<Value>;

// One row of a relation: a stored row read in place, or a row the query built itself. Cheap
// to copy; valid while the row it refers to is neither written nor moved.
class RowRef {
  public:
    RowRef() = default;
    RowRef(const RowSlot& stored) : stored_(&stored) {}
    RowRef(const RowValues& built) : built_(&built) {}

    std::size_t width() const { return stored_ ? stored_->width() : built_ ? built_->size() : 0; }
    // Whether the row is a stored one, read in place.
    bool stored() const { return stored_ != nullptr; }
    // The cell at `column` in place; a NULL view past the row's width.
    CellView view(std::size_t column) const;
    // The cell at `column` as an owned Value; NULL past the row's width.
    Value value(std::size_t column) const;
    // The cells side by side, as the expression evaluator reads them: the row's own values
    // when it holds them so, else decoded into `scratch` (valid until `scratch` changes).
    std::span<const Value> cells(RowValues& scratch) const;
    // The same with only the cells of `needed` decoded from a stored row (the others NULL).
    std::span<const Value> cells(RowValues& scratch, const CellSet& needed) const;
    // An owned copy of the cells.
    RowValues copy_values() const;

  private:
    const RowSlot* stored_ = nullptr;
    const RowValues* built_ = nullptr;
};

struct Relation {
    TableDef def;
    std::vector<RelationColumn> columns;  // parallel to def.columns
    std::vector<RowRef> rows;
    std::vector<RowValues> owned;  // joined rows; `rows` refer to it
    bool joined = false;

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

// A relation over the stored table at `table` in `store`, named `alias`: its live rows, or
// none yet when `with_rows` is false.
Relation relation_of_table(const TableStore& store, std::size_t table, std::string_view alias,
                           bool with_rows = true);

// Visits the identifier tokens of `text` outside literals: (start, length, token) for each
// run of name characters and dots that starts with a letter, "_" or a double quote.
template <typename Visit>
void for_each_identifier(std::string_view text, Visit&& visit);

}  // namespace kivdb

#include "query/relation_inl.h"
