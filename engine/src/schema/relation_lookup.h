// Whether a relation a statement names exists, and PostgreSQL's refusal when it does not: the
// statements that record something about a table (a grant, an In-Memory mark, a spatial index)
// look it up here rather than record a name nothing holds.
#pragma once

#include <optional>
#include <string_view>

#include "core/query_result.h"
#include "schema/sequence_catalog.h"

namespace kivdb {

class Engine;

// The kept sequence written as `written`, schema-qualified or not; null for none (a SERIAL
// column's sequence is not kept in the list).
const SequenceDef* find_named_sequence(const Engine& engine, std::string_view written);
SequenceDef* find_named_sequence(Engine& engine, std::string_view written);

// A kept sequence or a SERIAL column's.
bool sequence_exists(const Engine& engine, std::string_view written);

// A live table, a view, a materialized view or a sequence of that name (as written: quoted or
// not, schema-qualified or not).
bool relation_exists(const Engine& engine, std::string_view written);

// 42P01 'relation "name" does not exist' when no relation (`relation_exists`), or with
// `tables_only` no live table, has that name; nothing when one does, or while the log is
// replayed (a logged statement was accepted once).
std::optional<QueryResult> missing_relation(const Engine& engine, std::string_view written,
                                            bool tables_only = false);

}  // namespace kivdb
