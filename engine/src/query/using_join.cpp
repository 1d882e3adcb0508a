// Merged key columns of USING and NATURAL joins.
#include "query/using_join.h"

#include <algorithm>
#include <iterator>

#include "core/text_util.h"

namespace kivdb {

namespace {

bool is_shown_by_star(const RelationColumn& column) {
    return !column.merged_away && !column.name.starts_with("__");
}

bool contains_name(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return iequals_ascii(n, name); });
}

Value merged_value(const RowValues& row, const JoinKeyPair& key, std::size_t left_width,
                   JoinKind kind) {
    const Value& left = row[key.left];
    const Value& right = row[left_width + key.right];
    if (kind == JoinKind::Right) return right;
    if (kind == JoinKind::Full && left.is_null) return right;
    return left;
}

}  // namespace

std::vector<std::string> using_join_names(const JoinItem& item, const Relation& left,
                                          const Relation& right) {
    if (!item.natural) return item.using_columns;
    std::vector<std::string> names;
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
        if (!l || !r) {
            return Error{"column \"" + name + "\" specified in USING clause does not exist"};
        }
        keys.push_back({*l, *r});
    }
    return keys;
}

std::size_t merged_column_origin(const JoinKeyPair& key, std::size_t left_width, JoinKind kind) {
    return kind == JoinKind::Right ? left_width + key.right : key.left;
}

void lay_out_merged_columns(Relation& combined, const std::vector<JoinKeyPair>& keys,
                            std::size_t left_width, JoinKind kind) {
    if (keys.empty()) return;
    std::vector<RelationColumn> columns;
    std::vector<ColumnDef> defs;
    columns.reserve(keys.size() + combined.columns.size());
    defs.reserve(keys.size() + combined.columns.size());
    for (const JoinKeyPair& key : keys) {
        columns.push_back({std::string(), combined.columns[key.left].name});
        defs.push_back(combined.def.columns[merged_column_origin(key, left_width, kind)]);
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

void merge_key_values(std::vector<RowValues>& rows, const std::vector<JoinKeyPair>& keys,
                      std::size_t left_width, JoinKind kind) {
    if (keys.empty()) return;
    for (RowValues& row : rows) {
        RowValues merged;
        merged.reserve(keys.size() + row.size());
        for (const JoinKeyPair& key : keys) {
            merged.push_back(merged_value(row, key, left_width, kind));
        }
        std::move(row.begin(), row.end(), std::back_inserter(merged));
        row = std::move(merged);
    }
}

}  // namespace kivdb
