// Test helper: imports a dump file into a fresh in-process engine the way the console does
// (parse, then execute) and prints the rows of each query given after it, one tab-separated
// line per row with NULL as <null>, for the import test to compare with PostgreSQL's answers.
// Usage: import_dump postgres|mysql|csv FILE [SQL...]; exits 1 when an action failed.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "core/null_cell.h"
#include "migration/migration.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace {

kivdb::MigrationSource source_named(std::string_view name) {
    if (name == "postgres") return kivdb::kMigrationFromPostgres;
    if (name == "mysql") return kivdb::kMigrationFromMysql;
    return 2;
}

void print_rows(const kivdb::QueryResult& result) {
    for (const kivdb::ResultRow& row : result.rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i > 0) std::cout << '\t';
            std::cout << (kivdb::is_null_cell(row[i]) ? std::string("<null>") : row[i]);
        }
        std::cout << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: import_dump postgres|mysql|csv FILE [SQL...]\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const kivdb::MigrationPlan plan = kivdb::parse_migration(source_named(argv[1]), content);
    kivdb::Engine engine;
    const kivdb::MigrationReport report = kivdb::execute_migration(engine, plan.statements);
    std::cerr << "actions " << report.total << ", failed " << report.failed << ", ignored "
              << plan.ignored << ", rows " << plan.data_rows << "\n";
    for (const std::string& error : report.errors) std::cerr << error << "\n";
    for (int i = 3; i < argc; ++i) {
        const kivdb::QueryResult result = kivdb::execute_sql(engine, argv[i]);
        if (!result.ok) {
            std::cerr << argv[i] << ": " << result.message << "\n";
            return 1;
        }
        print_rows(result);
    }
    return report.failed == 0 ? 0 : 1;
}
