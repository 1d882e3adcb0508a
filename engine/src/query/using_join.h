// Joins on USING or NATURAL show each column they match on once, as PostgreSQL does: the
// merged columns first, then the left side's other columns, then the right side's. The sides'
// own key columns stay in the relation, reachable by qualified name and qualified star.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "query/hash_join.h"
#include "query/join_parse.h"
#include "query/relation.h"

namespace kivdb {

// The names the join matches on: its USING list, or for NATURAL the left side's columns (as a
// plain star shows them) that the right side has too, in the left side's order.
std::vector<std::string> using_join_names(const JoinItem& item, const Relation& left,
                                          const Relation& right);

// The key pair of each name: its unqualified column on the left, its column on the right.
// The error "column \"x\" specified in USING clause does not exist" when a side lacks it.
Result<std::vector<JoinKeyPair>> using_key_pairs(const std::vector<std::string>& names,
                                                 const Relation& left, const Relation& right);

// `combined` (the left columns, then the right ones) with a merged column per key put first,
// declared as the left key (the right key for RIGHT JOIN), or as the type two number keys meet
// in where they differ (integer and bigint give bigint), and belonging to no source; the keys'
// own columns are marked merged away. Rows are not touched.
void lay_out_merged_columns(Relation& combined, const std::vector<JoinKeyPair>& keys,
                            std::size_t left_width, JoinKind kind);

// Position in `combined` (before the layout above) whose declaration merged column `key`
// takes: the right key for RIGHT JOIN, else the left one.
std::size_t merged_column_origin(const JoinKeyPair& key, std::size_t left_width, JoinKind kind);

// The merged column's declaration where the keys' number types differ from its origin's:
// the origin's column retyped to the wider type; nothing where the origin's declaration holds.
std::optional<ColumnDef> widened_key_column(const TableDef& combined, const JoinKeyPair& key,
                                            std::size_t left_width, JoinKind kind);

// Each joined row (left values, then right values, laid out as `sides` declares them) with its
// merged values put first: the left key's value; the right key's for RIGHT JOIN; for FULL JOIN
// the left's unless it is NULL; each in the merged column's widened type, if any.
void merge_key_values(std::vector<RowValues>& rows, const std::vector<JoinKeyPair>& keys,
                      const TableDef& sides, std::size_t left_width, JoinKind kind);

}  // namespace kivdb
