// Merged key columns of USING and NATURAL joins.
#include "query/using_join.h"

#include <algorithm>
#include <iterator>

#include "core/text_util.h"
#include "expr/functions/function_types.h"

namespace kivdb {

namespace {

// Keys merged by an earlier join are skipped because their merged column already stands for them.
// In a chain of joins, a later NATURAL join therefore matches on that merged column, not on the
// side's own key.
bool is_shown_by_star(const RelationColumn& column) {
    return !column.merged_away && !column.name.starts_with("__");
}

bool contains_name(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return iequals_ascii(n, name); });
}

bool is_number_type(ValueType type) { return is_numeric_type(type) || is_float_type(type); }

// The type two number keys meet in (an integer and a bigint in bigint), as PostgreSQL compares
// them; nothing for keys of another kind, which keep their side's declaration.
std::optional<ValueType> widened_key_type(ValueType left, ValueType right) {
    // Equal types need no widening, and a pair with a non-number on either side is left alone.
    if (left == right || !is_number_type(left) || !is_number_type(right)) return std::nullopt;
    const std::optional<ValueType> types[] = {left, right};
    return common_value_type(types).type;
}

Value merged_value(const RowValues& row, const JoinKeyPair& key, std::size_t left_width,
                   JoinKind kind, std::optional<ValueType> widened) {
    const Value& left = row[key.left];
    // Key positions count from the start of their own side, so the right one is shifted by the
    // left side's width: with three left columns, right key 0 is at 3.
    const Value& right = row[left_width + key.right];
    // In a FULL JOIN a row found only on the right has NULL in its left key, so the right key
    // supplies the value.
    const Value& merged = kind == JoinKind::Right || (kind == JoinKind::Full && left.is_null)
                              ? right
                              : left;
    if (!widened || merged.is_null || merged.value_type == *widened) return merged;
    // The conversion goes through the value's text: integer 5 is written as "5" and read back as
    // bigint 5. NULLs and values already of the type returned above.
    return parse_value(value_to_text(merged), *widened);
}

}  // namespace

std::vector<std::string> using_join_names(const JoinItem& item, const Relation& left,
                                          const Relation& right) {
    if (!item.natural) return item.using_columns;
    std::vector<std::string> names;
    // A name the left side shows twice is listed once, at its first place, so it yields a single
    // key pair.
    for (const RelationColumn& column : left.columns) {
        if (!is_shown_by_star(column) || contains_name(names, column.name)) continue;
        if (right.resolve({}, column.name)) names.push_back(column.name);
    }
    return names;
}

Result<std::vector<JoinKeyPair>> using_key_pairs(const std::vector<std::string>& names,
                                                 const Relation& left, const Relation& right) {
    std::vector<JoinKeyPair> keys;
    for (const std::string& name : names) {
        const auto l = left.resolve({}, name);
        const auto r = right.resolve({}, name);
        // A name lacking on either side gives the same error, and the first such name in the list
        // ends the search.
        if (!l || !r) {
            return Error{"column \"" + name + "\" specified in USING clause does not exist"};
        }
        keys.push_back({*l, *r});
    }
    return keys;
}

std::size_t merged_column_origin(const JoinKeyPair& key, std::size_t left_width, JoinKind kind) {
    // With three left columns and the key pair 1 and 0, a RIGHT JOIN gives 3 and other kinds give
    // 1.
    return kind == JoinKind::Right ? left_width + key.right : key.left;
}

std::optional<ColumnDef> widened_key_column(const TableDef& combined, const JoinKeyPair& key,
                                            std::size_t left_width, JoinKind kind) {
    const ColumnDef& origin = combined.columns[merged_column_origin(key, left_width, kind)];
    const auto type = widened_key_type(combined.columns[key.left].value_type,
                                       combined.columns[left_width + key.right].value_type);
    // Nothing to retype when the origin already has the meeting type: in an inner join of a bigint
    // left key with an integer right key, the left declaration stands.
    if (!type || *type == origin.value_type) return std::nullopt;
    ColumnDef widened = origin;
    widened.value_type = *type;
    // The length and numeric modifier were declared for the origin's own type, so they are dropped
    // with it.
    widened.length.reset();
    widened.numeric_modifier.reset();
    return widened;
}

// Sides (id, a) and (id, b) joined on id become id, left id, a, right id, b. Every old position
// moves up by the number of keys, so key positions and the left width no longer index the result
// directly.
void lay_out_merged_columns(Relation& combined, const std::vector<JoinKeyPair>& keys,
                            std::size_t left_width, JoinKind kind) {
    if (keys.empty()) return;
    std::vector<RelationColumn> columns;
    std::vector<ColumnDef> defs;
    columns.reserve(keys.size() + combined.columns.size());
    defs.reserve(keys.size() + combined.columns.size());
    for (const JoinKeyPair& key : keys) {
        columns.push_back({std::string(), combined.columns[key.left].name});
        // Reads the declarations at their old positions, so this has to happen before they are
        // moved behind the merged ones below.
        defs.push_back(widened_key_column(combined.def, key, left_width, kind)
                           .value_or(combined.def.columns[merged_column_origin(key, left_width,
                                                                               kind)]));
    }
    for (const JoinKeyPair& key : keys) {
        combined.columns[key.left].merged_away = true;
        combined.columns[left_width + key.right].merged_away = true;
    }
    std::move(combined.columns.begin(), combined.columns.end(), std::back_inserter(columns));
    std::move(combined.def.columns.begin(), combined.def.columns.end(), std::back_inserter(defs));
    combined.columns = std::move(columns);
    combined.def.columns = std::move(defs);
}

// The declarations passed as sides must be those from before lay_out_merged_columns, since the
// keys are looked up in them by unshifted positions. The merged values go in key order, matching
// the columns that function puts first.
void merge_key_values(std::vector<RowValues>& rows, const std::vector<JoinKeyPair>& keys,
                      const TableDef& sides, std::size_t left_width, JoinKind kind) {
    if (keys.empty()) return;
    // The widened types depend only on the declarations, so they are worked out once per key and
    // not again for each row.
    std::vector<std::optional<ValueType>> widened;
    for (const JoinKeyPair& key : keys) {
        const auto column = widened_key_column(sides, key, left_width, kind);
        widened.push_back(column ? std::optional(column->value_type) : std::nullopt);
    }
    for (RowValues& row : rows) {
        RowValues merged;
        merged.reserve(keys.size() + row.size());
        for (std::size_t k = 0; k < keys.size(); ++k) {
            // Reads the keys from the row while it is still whole; the move below empties its
            // values. A row (1, x, 1, y) keyed on the first column of each side becomes (1, 1, x,
            // 1, y).
            merged.push_back(merged_value(row, keys[k], left_width, kind, widened[k]));
        }
        std::move(row.begin(), row.end(), std::back_inserter(merged));
        row = std::move(merged);
    }
}

}  // namespace kivdb
