// The console's import routes: a pg_dump, mysqldump or CSV text previewed as a plan of
// statements, or imported by running that plan under one hold of the engine lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "migration/migration.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

enum class ImportSource : std::uint8_t { Postgres, Mysql, Csv };

// "pg", "postgres", "postgresql", "mysql" or "csv" in any letter case, nothing around them.
std::optional<ImportSource> import_source(std::string_view text);

// The preview of a plan: counters, tables, warnings and every statement, keys in fixed order.
std::string migration_preview_json(const kivdb::MigrationPlan& plan);
// The counts and error texts of an import.
std::string migration_report_json(const kivdb::MigrationReport& report);

// At most `limit` bytes of the text, cut before a UTF-8 sequence that would not fit whole,
// with line ends and other control characters shown as blanks: one line of a trace.
std::string trace_preview(std::string_view text, std::size_t limit);

// POST "/api/migrate/parse" and POST "/api/migrate/execute".
std::string studio_migrate_parse(const StudioRequest& request, StudioContext& context);
std::string studio_migrate_execute(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
