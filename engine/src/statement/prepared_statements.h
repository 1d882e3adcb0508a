// PREPARE, EXECUTE and DEALLOCATE: named statement texts kept in the engine's catalog
// (state/prepared_statement_catalog.h) and run later with their $n parameters replaced by the
// EXECUTE arguments.
#pragma once

#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// PREPARE name [(type, ...)] AS statement: stores or replaces the statement; tag "PREPARE".
QueryResult prepare_statement(Engine& engine, std::string_view text);
// EXECUTE name [(argument, ...)]: runs the stored text with the arguments in place of its
// placeholders through execute_sql and answers its result. EXECUTE DBMS_... / UTL_... runs the
// call itself.
QueryResult execute_prepared(Engine& engine, std::string_view text);
// DEALLOCATE [PREPARE] name | ALL.
QueryResult deallocate_prepared(Engine& engine, std::string_view text);

}  // namespace kivdb
