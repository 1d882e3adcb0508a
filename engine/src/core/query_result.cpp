// Named constructors for the common shapes of QueryResult.
#include "core/query_result.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/error_fields.h"
#include "core/sqlstate.h"

namespace kivdb {

Value value_from_cell(std::string_view cell, ValueType type) {
    if (is_null_cell(cell)) return Value::null();
    if (is_text_type(type)) return Value::typed_text(std::string(cell), type);
    return parse_value(cell, type);
}

namespace {

// Doors add the severity themselves, so a message never starts with its own "ERROR: ": an
// evaluator's error text passed along as a message would otherwise reach clients doubled.
void drop_error_prefixes(std::string& message) {
    static constexpr std::string_view kPrefix = "ERROR: ";
    std::size_t skip = 0;
    while (std::string_view(message).substr(skip).starts_with(kPrefix)) skip += kPrefix.size();
    message.erase(0, skip);
}

}  // namespace

QueryResult QueryResult::error(std::string message) {
    drop_error_prefixes(message);
    QueryResult r;
    const std::optional<std::string> carried = take_sqlstate(message);
    r.sqlstate = carried ? *carried : std::string(sqlstate_for_message(message));
    r.message = std::move(message);
    r.ok = false;
    return r;
}

QueryResult QueryResult::error(std::string message, std::string sqlstate) {
    drop_error_prefixes(message);
    QueryResult r;
    // A code the message carries is the failure's own, given where it was raised.
    const std::optional<std::string> carried = take_sqlstate(message);
    r.sqlstate = carried ? *carried : std::move(sqlstate);
    r.message = std::move(message);
    r.ok = false;
    return r;
}

QueryResult QueryResult::command(std::string tag, std::uint64_t affected) {
    QueryResult r;
    r.message = std::move(tag);
    r.affected = affected;
    return r;
}

QueryResult QueryResult::single_int(std::string column, std::int64_t value) {
    QueryResult r;
    r.message = "SELECT 1";
    r.columns.push_back({std::move(column), 23, ValueType::Integer});
    r.rows.push_back({std::to_string(value)});
    r.has_rows = true;
    return r;
}

QueryResult QueryResult::single_text(std::string column, std::string value) {
    QueryResult r;
    r.message = "SELECT 1";
    r.columns.push_back({std::move(column), 25, ValueType::Text});
    r.rows.push_back({std::move(value)});
    r.has_rows = true;
    return r;
}

QueryResult QueryResult::empty_with_columns(std::vector<ResultColumn> columns) {
    QueryResult r;
    r.message = "SELECT 0";
    r.columns = std::move(columns);
    r.has_rows = true;
    return r;
}

QueryResult QueryResult::rowset(std::vector<ResultColumn> columns, std::vector<ResultRow> rows) {
    QueryResult r;
    r.message = "SELECT " + std::to_string(rows.size());
    r.columns = std::move(columns);
    r.rows = std::move(rows);
    r.has_rows = true;
    return r;
}

}  // namespace kivdb
