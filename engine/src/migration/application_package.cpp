/*
 * Turns the contents of an engine into one SQL script and pairs it with a file name. A banner is
 * written first, then each part the options ask for is appended to the same string by its own
 * writer, which also adds to a shared tally that the closing line reports. The schema, views and
 * routines are read straight from the engine's catalogs, while the seed rows come from a SELECT
 * run per table. Parts follow their dependencies: tables come before the keys and foreign keys on
 * them, and views and rows come after the tables they use.
 */
#include "migration/application_package.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "backup/sql_dump.h"
#include "core/null_cell.h"
#include "core/text_util.h"
#include "core/value.h"
#include "migration/dump_text.h"
#include "migration/foreign_types.h"
#include "schema/foreign_keys.h"
#include "schema/relog_writers.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

constexpr std::string_view kDouble = "\u2550";
constexpr std::string_view kLight = "\u2500";
constexpr std::size_t kRuleWidth = 51;

// The piece is a string because a box-drawing character takes several bytes in UTF-8, which the
// fill constructor of std::string, taking one char, could not repeat.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

std::string rule() { return "-- " + repeated(kDouble, kRuleWidth) + "\n"; }

// "-- ─── TITLE ───…" filling 51 characters, then an empty line.
std::string heading(std::string_view title) {
    // Counts "-- ", the three light strokes, a space, the title and a space. For "TABLES" that is
    // 3 + 3 + 1 + 6 + 1 = 14, leaving 37 strokes. The title is counted in bytes, so the width
    // comes out right for ASCII titles.
    const std::size_t used = 3 + 3 + 1 + title.size() + 1;
    // The comparison comes first because the sizes are unsigned: with a title too long for the
    // line, the subtraction would wrap to a huge repeat count.
    return "-- " + repeated(kLight, 3) + " " + std::string(title) + " " +
           repeated(kLight, kRuleWidth > used ? kRuleWidth - used : 0) + "\n\n";
}

// A text written into a comment line stays on that line.
std::string one_line(std::string_view text) {
    // A line break in a product or platform name would end the "--" comment, and the rest of the
    // name would be run as SQL.
    std::string out;
    for (const char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    return out;
}

// Leaves out slots that are no longer live and the tables under the two reserved prefixes; both
// the schema and the seed data choose their tables with this test.
bool is_user_table(const TableDef& table) {
    return table.live && !table.name.starts_with("__kivdb_") && !table.name.starts_with("__tmp_");
}

std::string joined_names(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += dump_name(name);
    }
    return out;
}

std::string table_definition(const TableDef& table) {
    std::string out = "CREATE TABLE IF NOT EXISTS " + dump_name(table.name) + " (\n";
    bool first = true;
    for (const ColumnDef& column : table.columns) {
        if (!first) out += ",\n";
        first = false;
        out += "    " + dump_name(column.name) + " " + std::string(type_name(column.value_type));
        const bool primary = column.constraint_kind == ConstraintKind::PrimaryKey;
        if (primary) out += " PRIMARY KEY";
        if (column.constraint_kind == ConstraintKind::Unique) out += " UNIQUE";
        // PRIMARY KEY already implies NOT NULL, so the words are written only for other columns.
        if (!column.nullable && !primary) out += " NOT NULL";
    }
    return out + (table.columns.empty() ? "" : "\n") + ");\n\n";
}

// Returns an empty string when the index gives no constraint, so the caller can append the result
// without a test.
std::string key_constraint(const Engine& engine, const IndexDef& index) {
    const std::vector<TableDef>& tables = engine.store().tables;
    if (index.table >= tables.size()) return {};
    const TableDef& table = tables[index.table];
    if (!table.live || table.name.starts_with("__kivdb_")) return {};
    std::vector<std::string> columns;
    for (const std::size_t c : index.columns) {
        // Index columns are positions in the table's column list; one past its end is skipped
        // rather than read out of range.
        if (c < table.columns.size()) columns.push_back(table.columns[c].name);
    }
    const std::string head =
        "ALTER TABLE " + dump_name(table.name) + " ADD CONSTRAINT " + dump_name(index.name);
    // A unique index whose definition starts with "__INDEX__" fails this test and the primary key
    // test below, so it ends at the empty result and gets no constraint.
    if (index.kind == IndexKind::Unique &&
        !(index.definition && index.definition->starts_with("__INDEX__"))) {
        return head + " UNIQUE (" + joined_names(columns) + ");\n";
    }
    if (index.kind == IndexKind::PrimaryKey) {
        return head + " PRIMARY KEY (" + joined_names(columns) + ");\n";
    }
    return {};
}

std::string foreign_key(const ForeignKeyLink& link) {
    // NO ACTION is the SQL default, so the clause is left out; a value such as CASCADE becomes "
    // ON DELETE CASCADE".
    const std::string action = link.on_delete == "NO ACTION" ? "" : " ON DELETE " + link.on_delete;
    return "ALTER TABLE " + dump_name(link.child_table) + " ADD CONSTRAINT " +
           dump_name(link.name) + " FOREIGN KEY (" + joined_names(link.child_columns) +
           ") REFERENCES " + dump_name(link.parent_table) + "(" +
           joined_names(link.parent_columns) + ")" + action + ";\n";
}

// A result cell as a literal of the script: NULL, integers, NUMERIC and booleans bare, every
// other value (floats that are not plain numbers, texts, dates, JSON, UUID, bytes, intervals,
// arrays) quoted, so no stored text can change what the script does.
std::string seed_literal(std::string_view cell, std::size_t position,
                         const std::vector<ResultColumn>& columns) {
    // NULL is recognised before the type is looked at, so a NULL in a boolean column is not
    // written as FALSE.
    if (is_null_cell(cell)) return "NULL";
    if (position < columns.size()) {
        const ValueType type = columns[position].value_type;
        if (type == ValueType::Boolean) return cell == "t" ? "TRUE" : "FALSE";
        // Both tests are needed: a text column holding digits stays quoted because of its type,
        // and a numeric cell that is not a plain number stays quoted because of its form.
        if (is_numeric_type(type) && reads_as_bare_number(cell)) return std::string(cell);
    }
    return quoted_literal(cell);
}

// The sequence as the source holds it: its bounds, step and start, then its position, so the
// loaded copy's next value is the one the source would hand out next.
std::string sequence_definition(const SequenceDef& sequence) {
    const std::string name = dump_name(sequence.name);
    std::string out = "CREATE SEQUENCE " + name + " INCREMENT BY " +
                      std::to_string(sequence.increment) + " MINVALUE " +
                      std::to_string(sequence.min_value) + " MAXVALUE " +
                      std::to_string(sequence.max_value) + " START WITH " +
                      std::to_string(sequence.start) + (sequence.cycle ? " CYCLE" : "") + ";\n";
    // The third argument tells whether `last_value` was already handed out. With last_value 7 and
    // increment 5, true makes the next value 12 and false makes it 7.
    return out + "SELECT setval(" + quoted_literal(sequence.name) + ", " +
           std::to_string(sequence.last_value) + ", " + (sequence.is_called ? "true" : "false") +
           ");\n";
}

// Filled in by the writers as they go; a part that is not requested leaves its count at 0.
struct Counts {
    std::size_t tables = 0;
    std::size_t views = 0;
    std::size_t routines = 0;
    std::size_t rows = 0;
};

void write_schema(const Engine& engine, std::string& script, Counts& counts) {
    script += heading("TABLES");
    for (const TableDef& table : engine.store().tables) {
        if (!is_user_table(table)) continue;
        ++counts.tables;
        script += table_definition(table);
    }
    for (const IndexDef& index : engine.index_defs) script += key_constraint(engine, index);
    // Foreign keys go last because each needs both of its tables, and the key it refers to, to
    // exist already.
    for (const ForeignKeyLink& link : list_foreign_key_links(engine)) script += foreign_key(link);
    script += "\n";
    if (engine.sequences.empty()) return;
    script += heading("SEQUENCES");
    for (const SequenceDef& sequence : engine.sequences) script += sequence_definition(sequence);
    script += "\n";
}

// Views in the order they were defined, so each comes after the views it reads.
void write_views(const Engine& engine, std::string& script, Counts& counts) {
    std::vector<std::pair<std::string, const ViewDef*>> views;
    for (const auto& [name, view] : engine.views.views) views.emplace_back(name, &view);
    if (views.empty()) return;
    // The catalog is walked in its own order, so the entries are sorted by `defined_at`; a view
    // created before one it reads would fail when the script is loaded.
    std::sort(views.begin(), views.end(), [](const auto& a, const auto& b) {
        return a.second->defined_at < b.second->defined_at;
    });
    script += heading("VIEWS");
    for (const auto& [name, view] : views) {
        ++counts.views;
        // Semicolons at the end of the stored query are removed before one is added, so the
        // statement ends with exactly one.
        script += "CREATE OR REPLACE VIEW " + dump_name(name) + " AS " +
                  std::string(without_trailing_semicolons(view->query)) + ";\n\n";
    }
}

void write_routines(const Engine& engine, std::string& script, Counts& counts) {
    if (engine.plsql.routines.empty()) return;
    script += heading("STORED PROCEDURES & FUNCTIONS");
    for (const auto& [name, routine] : engine.plsql.routines) {
        // Entries with no routine object or no source text have nothing to write and are not
        // counted.
        if (!routine || routine->source.empty()) continue;
        ++counts.routines;
        script += std::string(without_trailing_semicolons(routine->source)) + ";\n\n";
    }
}

// Needs a mutable engine, unlike the other writers, because it runs statements.
void write_seed_data(Engine& engine, std::string& script, Counts& counts) {
    script += heading("SEED DATA");
    // The names are copied out first, so no reference into the engine's table list is held while a
    // nested statement runs on that engine.
    std::vector<std::string> names;
    for (const TableDef& table : engine.store().tables) {
        if (is_user_table(table)) names.push_back(table.name);
    }
    for (const std::string& name : names) {
        const QueryResult result = run_nested_statement(engine, "SELECT * FROM " + dump_name(name));
        if (!result.ok || result.rows.empty()) continue;
        // The column list comes from the result rather than the table definition, so names and
        // cells match by position.
        std::vector<std::string> columns;
        for (const ResultColumn& column : result.columns) columns.push_back(column.name);
        const std::string head =
            "INSERT INTO " + dump_name(name) + " (" + joined_names(columns) + ") VALUES (";
        for (const ResultRow& row : result.rows) {
            ++counts.rows;
            script += head;
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c > 0) script += ", ";
                script += seed_literal(row[c], c, result.columns);
            }
            script += ");\n";
        }
        script += "\n";
    }
}

}  // namespace

std::string package_file_name(const std::string& product_name) {
    std::string name;
    for (const char c : lower_name(product_name)) {
        // The cast matters where char is signed: bytes of 0x80 and above would be negative there
        // and fail the comparison. Keeping them preserves UTF-8 letters.
        const bool kept = is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' ||
                          c == '_' || static_cast<unsigned char>(c) >= 0x80;
        // Everything else, path separators included, becomes one underscore per byte: "Shop & Co"
        // gives "shop___co.kivpkg.sql".
        name.push_back(kept ? c : '_');
    }
    return name + ".kivpkg.sql";
}

ApplicationPackage build_application_package(Engine& engine, const PackageOptions& options,
                                             std::int64_t generated_at) {
    std::string script;
    script.reserve(16384);
    script += rule();
    script += "--  " + one_line(options.product_name) + " \u2014 QorKivDB Application Package\n";
    script += "--  Generated by QorKivDB Installer Builder\n";
    script += "--  Platform: " + one_line(options.platform) + "\n";
    // A negative time is written as 0.
    script += "--  Generated: " + std::to_string(std::max<std::int64_t>(generated_at, 0)) + "\n";
    script += rule() + "\n";
    Counts counts;
    if (options.include_schema) write_schema(engine, script, counts);
    if (options.include_views) write_views(engine, script, counts);
    if (options.include_procedures) write_routines(engine, script, counts);
    if (options.include_seed_data) write_seed_data(engine, script, counts);
    script += rule();
    script += "--  Package complete: " + std::to_string(counts.tables) + " tables, " +
              std::to_string(counts.routines) + " procedures, " + std::to_string(counts.views) +
              " views";
    // The row count appears only when seed data was requested, so a package without that part does
    // not claim "0 data rows".
    if (options.include_seed_data) script += ", " + std::to_string(counts.rows) + " data rows";
    script += "\n" + rule();
    return ApplicationPackage{package_file_name(options.product_name), std::move(script)};
}

}  // namespace kivdb
