// PostgreSQL's words for a constraint a write would break, with the DETAIL line naming the key or
// the failing row (core/error_fields.h). Clients and ORMs read these texts and the constraint
// names in them, so they follow PostgreSQL to the letter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/table_store.h"
#include "schema/constraint_records.h"

namespace kivdb {

// The name a message gives the table: its own name, without a schema, lower-cased.
std::string relation_name(const TableDef& table);

// The name of a key declared on one column: <table>_pkey or <table>_<column>_key.
std::string column_key_name(const TableDef& table, std::size_t column, bool primary);

// `row` is the full row the write would store.
std::string not_null_violation(const TableDef& table, std::size_t column,
                               const std::vector<Value>& row);
std::string check_violation(const TableDef& table, std::string_view constraint,
                            const std::vector<Value>& row);
std::string unique_violation(const TableDef& table, std::string_view constraint,
                             const std::vector<std::size_t>& columns,
                             const std::vector<Value>& row);
// The same for a key given as its items' texts ("lower(email)") and its values.
std::string unique_violation(std::string_view constraint, const std::vector<std::string>& items,
                             const std::vector<Value>& key);
// A child row whose key has no parent row.
std::string missing_parent_violation(const TableStore& store, const ForeignKeyDef& fk,
                                     const std::vector<Value>& child_row);
// "column \"x\" of relation \"t\" already exists": a new or renamed column whose name the
// table holds.
std::string column_exists_message(const TableDef& table, std::string_view column);
// A MATCH FULL key written with some but not all of its columns NULL.
std::string mixed_null_key_violation(const TableStore& store, const ForeignKeyDef& fk);
// A parent row deleted or re-keyed while child rows still reference it.
std::string still_referenced_violation(const TableStore& store, const ForeignKeyDef& fk,
                                       const std::vector<Value>& parent_row);

// ALTER TABLE's refusals of a constraint that rows already present break.
std::string check_violated_by_rows(const TableDef& table, std::string_view constraint);
std::string duplicate_rows(std::string_view index, const TableDef& table,
                           const std::vector<std::size_t>& columns,
                           const std::vector<Value>& row);
std::string duplicate_rows(std::string_view index, const std::vector<std::string>& items,
                           const std::vector<Value>& key);
std::string column_contains_nulls(const TableDef& table, std::size_t column);

}  // namespace kivdb
