// CREATE TABLE ... AS SELECT: a table made from a query's result columns and rows.
//
// The query runs through execute_sql, so there is one SELECT executor. The statement is logged
// as one record (the CREATE TABLE text); replay runs the query again against the replayed
// tables, which hold what they held when the statement first ran.
#include <optional>
#include <string>

#include "core/array_types.h"
#include "core/statement_text.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "schema/schema_handlers.h"
#include "schema/schema_membership.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

struct CreateTableAsSelect {
    bool if_not_exists = false;
    std::string full_name;  // as written, schema prefix included
    std::string schema;     // as written; empty when unqualified
    std::string name;       // the table name proper
    std::string query;
};

Result<CreateTableAsSelect> parse_ctas(std::string_view text) {
    const std::string masked = mask_upper(text);
    CreateTableAsSelect out;
    std::size_t start = 12;
    if (starts_with(masked, "CREATE TABLE IF NOT EXISTS")) {
        out.if_not_exists = true;
        start = 26;
    }
    const std::optional<std::size_t> as = find_word(masked, "AS", start);
    if (!as) return Error{"CTAS: missing AS"};
    const std::string_view written_name = trim(text.substr(start, *as - start));
    QualifiedName written = read_qualified_name(written_name);
    out.name = std::move(written.name);
    out.schema = read_schema_name(written_name);
    out.full_name = written.schema.empty() ? out.name : written.schema + "." + out.name;
    std::string_view query = trim(text.substr(*as + 2));
    while (!query.empty() && query.back() == ';') query.remove_suffix(1);
    query = trim(query);
    // AS (SELECT ...): the parentheses only group the query.
    while (query.size() >= 2 && query.front() == '(') {
        const std::optional<std::size_t> close = find_matching_paren_from(query, 0);
        if (!close || *close != query.size() - 1) break;
        query = trim(query.substr(1, query.size() - 2));
    }
    out.query = std::string(query);
    return out;
}

// Removes the table made by a statement that then failed, so the table store matches the log
// (a failed statement's record is withdrawn).
QueryResult fail_and_drop(Engine& engine, const std::string& name, std::string message) {
    (void)drop_table_slot(engine.store(), name);
    return QueryResult::error(std::move(message));
}

// An array column holds the elements of the array type its query column announces.
void keep_array_elements(TableDef& table, const std::vector<ResultColumn>& columns) {
    for (std::size_t c = 0; c < columns.size() && c < table.columns.size(); ++c) {
        if (table.columns[c].value_type != ValueType::Array) continue;
        table.columns[c].array_element = array_element_value_type(columns[c].oid);
    }
}

}  // namespace

QueryResult create_table_as_select(Engine& engine, std::string_view text) {
    Result<CreateTableAsSelect> parsed = parse_ctas(text);
    if (!parsed) return QueryResult::error(parsed.error());
    const CreateTableAsSelect& s = *parsed;
    if (std::optional<QueryResult> refused = missing_schema(engine, s.schema)) {
        return std::move(*refused);
    }
    if (find_table_named(engine.store(), s.name)) {
        if (s.if_not_exists) return QueryResult::command("CREATE TABLE");
        return QueryResult::error("Table '" + s.full_name + "' already exists");
    }
    QueryResult query = run_nested_statement(engine, s.query);
    if (!query.ok) return QueryResult::error("CTAS: SELECT failed: " + query.message);
    if (query.columns.empty()) return QueryResult::error("CTAS: SELECT returned no columns");

    std::vector<std::string> names;
    std::vector<ValueType> types;
    for (const ResultColumn& column : query.columns) {
        names.push_back(column.name);
        types.push_back(column.value_type);
    }
    if (const std::optional<std::string> twice = repeated_name(names)) {
        return QueryResult::error(repeated_column_message(*twice));
    }
    TableStore& store = engine.store();
    if (!create_table_slot(store, s.name, names, types, {})) {
        return QueryResult::error("CTAS: failed to create table '" + s.full_name + "'");
    }
    // create_table_slot refuses a name any slot holds, so the new slot is the only one named so.
    keep_array_elements(store.tables[*find_table_index(store, s.name)], query.columns);
    std::uint64_t stored = 0;
    for (const ResultRow& row : query.rows) {
        std::vector<Value> values;
        values.reserve(types.size());
        for (std::size_t c = 0; c < types.size(); ++c) {
            values.push_back(c < row.size() ? value_from_cell(row[c], types[c]) : Value::null());
        }
        if (!insert_row(store, s.name, values)) {
            return fail_and_drop(engine, s.name, "CTAS: table vanished after creation");
        }
        ++stored;
    }
    file_under_schema(engine, s.schema, s.name);
    return QueryResult::command("SELECT " + std::to_string(stored), stored);
}

}  // namespace kivdb
