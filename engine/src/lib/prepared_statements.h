// PREPARE, EXECUTE and DEALLOCATE: named statement texts kept in the engine and run later with
// their $n parameters replaced by the EXECUTE arguments.
//
// The catalog belongs to the one engine, so every connection sees the same names (lower-cased).
// As in PostgreSQL, it is neither transactional nor durable: ROLLBACK keeps a PREPARE, and a
// restart starts with no prepared statements.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "lib/query_result.h"

namespace kivdb {

class Engine;

struct PreparedStatement {
    std::string text;                   // as written after AS, trimmed
    std::uint64_t parameter_count = 0;  // declared types, else the highest $n of the text
};

using PreparedStatementCatalog = std::map<std::string, PreparedStatement, std::less<>>;

// PREPARE name [(type, ...)] AS statement: stores or replaces the statement; tag "PREPARE".
QueryResult prepare_statement(Engine& engine, std::string_view text);
// EXECUTE name [(argument, ...)]: runs the stored text with the arguments in place of its
// placeholders through execute_sql and answers its result. EXECUTE DBMS_... / UTL_... runs the
// call itself.
QueryResult execute_prepared(Engine& engine, std::string_view text);
// DEALLOCATE [PREPARE] name | ALL.
QueryResult deallocate_prepared(Engine& engine, std::string_view text);

}  // namespace kivdb
