// Test helper: runs a script in a fresh in-process engine and prints the SQL dump of its
// tables, one statement per ";"-terminated line, for the reload test to feed to psql.
// Usage: dump_tables < script.sql > dump.sql (statements end with ";" at the end of a line).
#include <iostream>
#include <iterator>
#include <string>

#include "backup/sql_dump.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

int main() {
    const std::string script{std::istreambuf_iterator<char>(std::cin),
                             std::istreambuf_iterator<char>()};
    kivdb::Engine engine;
    for (std::size_t start = 0; start < script.size();) {
        std::size_t end = script.find(";\n", start);
        if (end == std::string::npos) end = script.size();
        const std::string sql = script.substr(start, end - start);
        start = end + 2;
        if (sql.find_first_not_of(" \n\t") == std::string::npos) continue;
        const kivdb::QueryResult result = kivdb::execute_sql(engine, sql);
        if (!result.ok) {
            std::cerr << sql << ": " << result.message << "\n";
            return 1;
        }
    }
    for (const auto& sql : kivdb::dump_schema_as_ddl(engine)) std::cout << sql << ";\n";
    for (const auto& sql : kivdb::dump_rows_as_inserts(engine)) std::cout << sql << ";\n";
    return 0;
}
