// Counting the statements clients ran, for the instance's figures: one per statement that ran
// to success, whatever number of rows it read or changed, and none for the statements run
// inside it (a trigger's, a routine's, the query of an INSERT ... SELECT).
#pragma once

#include <string_view>

namespace kivdb {

class Engine;

// Transaction is a transaction's own word (BEGIN, COMMIT, ...): it reads and changes nothing, and
// a door runs such words of its own around a message of several statements, so none is counted.
enum class StatementKind : unsigned char { Other, Select, Insert, Update, Delete, Transaction };

// The kind a statement counts under, by its first word after comments and parentheses (SELECT,
// VALUES, TABLE and SHOW read; INSERT, UPDATE, DELETE), for a WITH statement by the statement its
// queries lead to; Other for the rest.
StatementKind statement_kind(std::string_view sql);

// One more statement run on the engine: a read in the instance's SELECT count (which readers on
// views raise alike), anything else in the current database's statement count and, for a row
// change, its kind's.
void count_statement(Engine& engine, std::string_view sql);

// One more statement run by a reader on a view of the engine; only a read is counted there.
void count_shared_read(const Engine& engine, std::string_view sql);

}  // namespace kivdb
