// Row sources without a stored table: CTE relations are read in place; a series and an
// engine relation are built for the statement and owned by its relation.
#include "query/statement_sources.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "catalog_views/catalog_relations.h"
#include "catalog_views/dictionary_views.h"
#include "core/array_types.h"
#include "core/decimal.h"
#include "core/interval.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/datetime_arith.h"
#include "expr/datetime_core.h"
#include "expr/eval_expr.h"
#include "expr/functions/array_text.h"
#include "expr/functions/json_value.h"
#include "expr/functions/regex_rows.h"
#include "expr/value_text.h"
#include "query/engine_relations.h"
#include "query/expression_typing.h"
#include "query/join_exec.h"
#include "query/result_rows.h"
#include "query/series_type.h"
#include "query/series_values.h"
#include "query/subqueries.h"
#include "query/with_parse.h"
#include "schema/serial_sequences.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

Relation relation_of_columns(const std::vector<ResultColumn>& columns, const JoinSource& source) {
    Relation rel;
    rel.def.name = source.alias;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        ColumnDef def;
        def.name = k < source.column_aliases.size() ? source.column_aliases[k] : columns[k].name;
        def.value_type = columns[k].value_type;
        def.defined = true;
        def.array_element = array_element_value_type(columns[k].oid);
        rel.def.columns.push_back(def);
        rel.columns.push_back(
            {source.alias, def.name, false, announced_oid(columns[k].oid, columns[k].value_type)});
    }
    return rel;
}

Relation owned_relation(const QueryResult& rows, const JoinSource& source) {
    Relation rel = relation_of_columns(rows.columns, source);
    rel.owned.reserve(rows.rows.size());
    for (const auto& row : rows.rows) rel.owned.push_back(result_row_values(row, rows.columns));
    for (const auto& row : rel.owned) rel.rows.emplace_back(row);
    return rel;
}

ResultColumn ordinality_column() {
    return {"ordinality", type_oid(ValueType::BigInt), ValueType::BigInt};
}

// WITH ORDINALITY: a last bigint column numbering the rows from 1.
void add_ordinality(QueryResult& rows) {
    rows.columns.push_back(ordinality_column());
    for (std::size_t k = 0; k < rows.rows.size(); ++k)
        rows.rows[k].push_back(std::to_string(k + 1));
}

// A catalog relation's rows, its tableoid column left out of a plain star.
Relation catalog_source_relation(const QueryResult& rows, const JoinSource& source) {
    Relation rel = owned_relation(rows, source);
    hide_catalog_system_columns(rel);
    return rel;
}

Relation cte_relation(const StatementRelation& cte, const JoinSource& source) {
    Relation rel = relation_of_columns(cte.columns, source);
    rel.rows.reserve(cte.rows.size());
    for (const auto& row : cte.rows) rel.rows.emplace_back(row);
    return rel;
}

std::optional<std::int64_t> integer_argument(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An integer series of no rows, as a NULL bound gives.
QueryResult empty_series(const JoinSource& source) {
    QueryResult result = QueryResult::rowset(
        {{"generate_series", type_oid(ValueType::Integer), ValueType::Integer}}, {});
    if (source.with_ordinality) add_ordinality(result);
    return result;
}

// An argument's value: an expression (n - 1, '3', a LATERAL row's value, (SELECT max(id) FROM
// t)) evaluated, its sub-selects run first.
Result<std::string> series_argument(Engine& engine, std::string_view argument) {
    Result<std::string> inlined = has_subquery(argument)
                                      ? inline_subqueries(engine, argument)
                                      : Result<std::string>(std::string(argument));
    if (!inlined) return Error{inlined.error()};
    std::string text = eval_expr(*inlined, {}, TableDef{}, &engine);
    if (is_error_text(text)) return Error{error_message_of(text)};
    return text;
}

// A bound of an integer series: a number as written, or an expression's value; nothing for
// NULL.
Result<std::optional<std::int64_t>> series_bound(Engine& engine, std::string_view argument) {
    if (const auto value = integer_argument(argument)) return std::optional(*value);
    Result<std::string> text = series_argument(engine, argument);
    if (!text) return Error{text.error()};
    if (is_null_text(*text)) return std::optional<std::int64_t>();
    if (const auto value = integer_argument(*text)) return std::optional(*value);
    return Error{"generate_series: argument \"" + std::string(trim(argument)) +
                 "\" is not an integer"};
}

// The series' one column (and its ordinality) under the names the FROM item gives them.
JoinSource series_names(const JoinSource& source) {
    JoinSource named = source;
    named.column_aliases = {!source.column_aliases.empty() ? source.column_aliases.front()
                            : source.alias_written         ? source.alias
                                                           : std::string("generate_series")};
    if (source.with_ordinality && source.column_aliases.size() > 1) {
        named.column_aliases.push_back(source.column_aliases[1]);
    }
    return named;
}

// generate_series(start, stop, step interval) over timestamps: each value the last plus the
// step, as long as it has not passed stop. A timestamp start gives timestamps; a date or a
// timestamptz gives timestamptz values, as PostgreSQL casts a date to.
Result<Relation> datetime_series_relation(Engine& engine, const JoinSource& source,
                                          const std::vector<std::string_view>& args) {
    if (args.size() != 3) return Error{"function generate_series takes 2 or 3 integer arguments"};
    std::string bounds[3];
    for (std::size_t k = 0; k < 3; ++k) {
        bounds[k] = eval_expr(args[k], {}, TableDef{}, &engine);
        if (is_error_text(bounds[k])) return Error{error_message_of(bounds[k])};
    }
    // The step reads as an interval, as a quoted '1 day' does in PostgreSQL.
    if (!is_null_text(bounds[2])) {
        const Value step = parse_value(bounds[2], ValueType::Interval);
        if (step.is_null) {
            return Error{"invalid input syntax for type interval: \"" + bounds[2] + "\""};
        }
        bounds[2] = interval_text(interval_of_stored(step.int_val, step.float_val));
    }
    const ValueType type = expression_type(trim(args[0]), nullptr) == ValueType::Timestamp
                               ? ValueType::Timestamp
                               : ValueType::TimestampTz;
    std::vector<ResultRow> rows;
    const bool any_null = std::any_of(std::begin(bounds), std::end(bounds), is_null_text);
    if (!any_null) {
        const auto instant = [](const std::string& text) {
            return parse_value(text, ValueType::Timestamp).int_val;
        };
        const std::int64_t stop = instant(bounds[1]);
        std::string current = bounds[0];
        const auto first_step = expr::datetime_arith(current, '+', bounds[2]);
        if (!first_step || is_error_text(*first_step)) {
            return Error{first_step ? error_message_of(*first_step) : "timestamp out of range"};
        }
        const std::int64_t direction = instant(*first_step) - instant(current);
        if (direction == 0) return Error{"step size cannot equal zero"};
        while (direction > 0 ? instant(current) <= stop : instant(current) >= stop) {
            if (auto within = engine.statement().budget.tick(); !within) {
                return Error{within.error()};
            }
            if (rows.size() >= kMaxSeriesValues) {
                return Error{"generate_series: more than 10000000 values"};
            }
            rows.push_back({value_to_text(parse_value(current, type))});
            const auto next = expr::datetime_arith(current, '+', bounds[2]);
            if (!next || is_error_text(*next)) break;
            current = *next;
        }
    }
    QueryResult result =
        QueryResult::rowset({{"generate_series", type_oid(type), type}}, std::move(rows));
    if (source.with_ordinality) add_ordinality(result);
    return owned_relation(result, series_names(source));
}

// generate_series over numerics: start, then each value the last plus the step (at the
// larger of their scales) while it has not passed stop; no rows when a bound is NULL.
Result<Relation> numeric_series_relation(Engine& engine, const JoinSource& source,
                                         const std::vector<std::string_view>& args) {
    std::optional<Decimal> bounds[3] = {std::nullopt, std::nullopt, Decimal::of_integer(1)};
    bool any_null = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        Result<std::string> text = series_argument(engine, args[k]);
        if (!text) return Error{text.error()};
        if (is_null_text(*text)) {
            any_null = true;
            continue;
        }
        bounds[k] = Decimal::parse(*text);
        if (!bounds[k]) return Error{"invalid input syntax for type numeric: \"" + *text + "\""};
    }
    std::vector<ResultRow> rows;
    if (!any_null) {
        auto values = numeric_series_values(engine, *bounds[0], *bounds[1], *bounds[2]);
        if (!values) return Error{values.error()};
        for (std::string& value : *values) rows.push_back({std::move(value)});
    }
    QueryResult result = QueryResult::rowset(
        {{"generate_series", type_oid(ValueType::Numeric), ValueType::Numeric}}, std::move(rows));
    if (source.with_ordinality) add_ordinality(result);
    return owned_relation(result, series_names(source));
}

// The rows of an integer series, each value computed when it is read: a series of millions of
// values holds no cell of its own, and a statement stopped over it frees nothing per row.
class IntegerSeriesRows final : public IndexedRows {
  public:
    IntegerSeriesRows(std::uint64_t start, std::uint64_t step, ValueType type, bool ordinality)
        : start_(start), step_(step), type_(type), ordinality_(ordinality) {}

    std::size_t width() const override { return ordinality_ ? 2 : 1; }

    CellView view(std::size_t row, std::size_t column) const override {
        // Stepped in unsigned 64 bits, as the count was: the values wrap only past the stop.
        if (column == 0)
            return integer_cell(static_cast<std::int64_t>(start_ + row * step_), type_);
        if (column == 1 && ordinality_) {
            return integer_cell(static_cast<std::int64_t>(row + 1), ValueType::BigInt);
        }
        return CellView{};
    }

  private:
    static CellView integer_cell(std::int64_t value, ValueType type) {
        CellView cell;
        cell.value_type = type;
        cell.is_null = false;
        cell.int_val = value;
        return cell;
    }

    std::uint64_t start_;
    std::uint64_t step_;
    ValueType type_;
    bool ordinality_;
};

Result<Relation> series_relation(Engine& engine, const JoinSource& source) {
    const auto args = split_top_level_commas(*source.call_arguments);
    if (args.size() < 2 || args.size() > 3) {
        return Error{"function generate_series takes 2 or 3 integer arguments"};
    }
    const std::optional<ValueType> declared = series_type(*source.call_arguments);
    if (declared == ValueType::Timestamp || declared == ValueType::TimestampTz) {
        return datetime_series_relation(engine, source, args);
    }
    if (declared == ValueType::Numeric) return numeric_series_relation(engine, source, args);
    std::int64_t bounds[3] = {0, 0, 1};
    for (std::size_t k = 0; k < args.size(); ++k) {
        Result<std::optional<std::int64_t>> value = series_bound(engine, args[k]);
        if (!value) return Error{value.error()};
        // A NULL bound gives no rows.
        if (!*value) return owned_relation(empty_series(source), series_names(source));
        bounds[k] = **value;
    }
    const auto [start, stop, step] = bounds;
    if (step == 0) return Error{"ERROR: step size cannot be zero"};
    // Counted in unsigned 64 bits: start, stop and step may span the whole 64-bit range.
    const bool up = step > 0;
    std::uint64_t count = 0;
    if (up ? stop >= start : stop <= start) {
        const std::uint64_t span =
            up ? static_cast<std::uint64_t>(stop) - static_cast<std::uint64_t>(start)
               : static_cast<std::uint64_t>(start) - static_cast<std::uint64_t>(stop);
        const std::uint64_t magnitude =
            up ? static_cast<std::uint64_t>(step) : static_cast<std::uint64_t>(-(step + 1)) + 1;
        if (span / magnitude >= kMaxSeriesValues) {
            return Error{"generate_series: more than 10000000 values"};
        }
        count = span / magnitude + 1;
    }
    const JoinSource named = series_names(source);
    // A bound past int4, from a value the text could not type (a bound row's), widens too.
    const bool narrow =
        start >= INT32_MIN && start <= INT32_MAX && stop >= INT32_MIN && stop <= INT32_MAX;
    const ValueType type =
        narrow && declared != ValueType::BigInt ? ValueType::Integer : ValueType::BigInt;
    std::vector<ResultColumn> columns = {{"generate_series", type_oid(type), type}};
    if (source.with_ordinality) {
        columns.push_back(ordinality_column());
    }
    Relation rel = relation_of_columns(columns, named);
    auto series = std::make_shared<IntegerSeriesRows>(static_cast<std::uint64_t>(start),
                                                      static_cast<std::uint64_t>(step), type,
                                                      source.with_ordinality);
    rel.rows.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (auto within = engine.statement().budget.tick(); !within) return Error{within.error()};
        rel.rows.emplace_back(*series, static_cast<std::uint32_t>(i));
    }
    rel.indexed.push_back(std::move(series));
    return rel;
}

// The JSON table functions: what rows they make of a document and how a value is written.
enum class JsonRows : std::uint8_t { Members, Keys, Elements };

struct JsonTableFunction {
    std::string_view name;
    JsonRows rows;
    ValueType value_type;  // TEXT for the _text forms (a string bare, a null NULL)
    bool jsonb;
};

constexpr std::array<JsonTableFunction, 10> kJsonTableFunctions = {{
    {"jsonb_each", JsonRows::Members, ValueType::Jsonb, true},
    {"json_each", JsonRows::Members, ValueType::Json, false},
    {"jsonb_each_text", JsonRows::Members, ValueType::Text, true},
    {"json_each_text", JsonRows::Members, ValueType::Text, false},
    {"jsonb_object_keys", JsonRows::Keys, ValueType::Text, true},
    {"json_object_keys", JsonRows::Keys, ValueType::Text, false},
    {"jsonb_array_elements", JsonRows::Elements, ValueType::Jsonb, true},
    {"json_array_elements", JsonRows::Elements, ValueType::Json, false},
    {"jsonb_array_elements_text", JsonRows::Elements, ValueType::Text, true},
    {"json_array_elements_text", JsonRows::Elements, ValueType::Text, false},
}};

// PostgreSQL's refusal of a document of the wrong kind; empty when the kind fits.
std::string json_rows_refusal(const JsonTableFunction& f, fn::JsonKind kind) {
    const bool object = kind == fn::JsonKind::Object;
    const bool array = kind == fn::JsonKind::Array;
    switch (f.rows) {
        case JsonRows::Members:
            return object ? "" : "cannot call " + std::string(f.name) + " on a non-object";
        case JsonRows::Keys:
            if (object) return "";
            return "cannot call " + std::string(f.name) + (array ? " on an array" : " on a scalar");
        case JsonRows::Elements:
            if (array) return "";
            return object ? "cannot extract elements from an object"
                          : "cannot extract elements from a scalar";
    }
    return "";
}

std::string json_cell(const JsonTableFunction& f, const fn::JsonValue& value) {
    if (f.value_type == ValueType::Text) {
        if (value.kind == fn::JsonKind::Null) return std::string(kNullCell);
        if (value.kind == fn::JsonKind::String) return value.text;
    }
    return f.jsonb ? fn::write_jsonb(value) : fn::write_json(value);
}

std::vector<ResultRow> json_rows(const JsonTableFunction& f, const fn::JsonValue& document) {
    std::vector<ResultRow> rows;
    for (const auto& [key, value] : document.members) {
        if (f.rows == JsonRows::Keys) {
            rows.push_back({key});
        } else {
            rows.push_back({key, json_cell(f, value)});
        }
    }
    for (const fn::JsonValue& item : document.items) rows.push_back({json_cell(f, item)});
    return rows;
}

// The JSON table functions in FROM (jsonb_each, jsonb_object_keys, jsonb_array_elements, their
// json and _text forms): a row per member, key or element of the document.
std::optional<Result<Relation>> json_table_relation(Engine& engine, const JoinSource& source) {
    const std::string name = to_lower_ascii(source.table);
    const auto f = std::find_if(kJsonTableFunctions.begin(), kJsonTableFunctions.end(),
                                [&](const JsonTableFunction& g) { return g.name == name; });
    if (f == kJsonTableFunctions.end()) return std::nullopt;
    const std::string document = eval_expr(*source.call_arguments, {}, TableDef{}, &engine);
    if (is_error_text(document)) return Result<Relation>(Error{error_message_of(document)});
    std::vector<ResultRow> rows;
    if (!is_null_text(document)) {
        Result<fn::JsonValue> parsed =
            f->jsonb ? fn::parse_jsonb(document) : fn::parse_json(document);
        if (!parsed) return Result<Relation>(Error{parsed.error()});
        if (std::string refusal = json_rows_refusal(*f, parsed->kind); !refusal.empty()) {
            return Result<Relation>(Error{std::move(refusal)});
        }
        rows = json_rows(*f, *parsed);
    }
    std::vector<ResultColumn> columns;
    if (f->rows == JsonRows::Members) {
        columns.push_back({"key", type_oid(ValueType::Text), ValueType::Text});
    }
    // The keys function's one column takes the source's alias, as PostgreSQL names a column
    // it has no name of its own for; the elements' column is named value by the function.
    std::string value_column = f->rows == JsonRows::Keys ? name : "value";
    if (f->rows == JsonRows::Keys && source.alias_written) value_column = source.alias;
    columns.push_back({std::move(value_column), type_oid(f->value_type), f->value_type});
    QueryResult result = QueryResult::rowset(std::move(columns), std::move(rows));
    if (source.with_ordinality) add_ordinality(result);
    return Result<Relation>(owned_relation(result, source));
}

// The element type an array argument is cast to ('{1,2}'::pg_catalog.oid[] gives oid's), else
// of the array type it is announced as (ARRAY[1.5] gives numeric's); text when none is known.
ValueType array_element_type(std::string_view argument) {
    argument = trim(argument);
    const std::size_t cast = argument.rfind("::");
    if (cast == std::string_view::npos || !argument.ends_with("[]")) {
        return array_element_value_type(expression_wire_oid(argument, nullptr));
    }
    std::string_view name = argument.substr(cast + 2, argument.size() - cast - 4);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        name = name.substr(dot + 1);
    }
    return iequals_ascii(name, "oid") ? ValueType::Integer : parse_type_name(name);
}

// unnest(array [, array ...]) in FROM: a row per element, in order, the arrays side by side
// (a shorter one padded with NULLs); none for NULL or empty arrays.
std::optional<Result<Relation>> unnest_relation(Engine& engine, const JoinSource& source) {
    if (!iequals_ascii(source.table, "unnest")) return std::nullopt;
    std::vector<ResultColumn> columns;
    std::vector<ResultRow> rows;
    for (const std::string_view argument : split_top_level_commas(*source.call_arguments)) {
        const std::string value = eval_expr(argument, {}, TableDef{}, &engine);
        if (is_error_text(value)) return Result<Relation>(Error{error_message_of(value)});
        std::vector<std::string> elements;
        if (!is_null_text(value)) {
            auto listed = fn::array_or_vector_elements(value);
            if (!listed) return Result<Relation>(Error{"function unnest requires an array"});
            elements = std::move(*listed);
        }
        const std::size_t column = columns.size();
        const ValueType type = array_element_type(argument);
        columns.push_back({"unnest", type_oid(type), type});
        if (rows.size() < elements.size()) rows.resize(elements.size());
        for (ResultRow& row : rows) row.resize(column + 1, std::string(kNullCell));
        for (std::size_t k = 0; k < elements.size(); ++k) rows[k][column] = elements[k];
    }
    QueryResult result = QueryResult::rowset(std::move(columns), std::move(rows));
    if (source.with_ordinality) add_ordinality(result);
    JoinSource named = source;
    if (named.column_aliases.empty() && source.alias_written) named.column_aliases = {source.alias};
    return Result<Relation>(owned_relation(result, named));
}

// ROWS FROM (f(...), g(...)): each function's rows side by side, as many as the longest gives,
// the columns of a shorter one NULL past its end.
Result<Relation> rows_from_relation(Engine& engine, const JoinSource& source) {
    QueryResult zipped = QueryResult::rowset({}, {});
    for (const std::string_view call : split_top_level_commas(*source.call_arguments)) {
        QueryResult rows = run_nested_statement(engine, "SELECT * FROM " + std::string(trim(call)));
        if (!rows.ok) return Error{rows.message};
        const std::size_t before = zipped.columns.size();
        const std::size_t width = before + rows.columns.size();
        zipped.columns.insert(zipped.columns.end(), rows.columns.begin(), rows.columns.end());
        if (zipped.rows.size() < rows.rows.size()) zipped.rows.resize(rows.rows.size());
        for (std::size_t k = 0; k < zipped.rows.size(); ++k) {
            ResultRow& row = zipped.rows[k];
            row.resize(before, std::string(kNullCell));
            if (k < rows.rows.size()) {
                row.insert(row.end(), rows.rows[k].begin(), rows.rows[k].end());
            }
            row.resize(width, std::string(kNullCell));
        }
    }
    if (source.with_ordinality) add_ordinality(zipped);
    return owned_relation(zipped, source);
}

// regexp_matches (an array row per match: the first, or every one with "g") and
// regexp_split_to_table (a text row per piece) read as row sources.
std::optional<Result<Relation>> regex_table_relation(Engine& engine, const JoinSource& source) {
    const bool matches = iequals_ascii(source.table, "regexp_matches");
    if (!matches && !iequals_ascii(source.table, "regexp_split_to_table")) return std::nullopt;
    const auto args = split_top_level_commas(*source.call_arguments);
    if (args.size() < 2 || args.size() > 3) {
        return Result<Relation>(Error{"function " + source.table + " takes 2 or 3 arguments"});
    }
    std::string values[3];
    for (std::size_t k = 0; k < args.size(); ++k) {
        values[k] = eval_expr(args[k], {}, TableDef{}, &engine);
        if (is_error_text(values[k])) return Result<Relation>(Error{error_message_of(values[k])});
    }
    std::vector<ResultRow> rows;
    const bool any_null = std::any_of(values, values + args.size(), is_null_text);
    if (!any_null) {
        auto found = matches ? fn::regexp_match_arrays(values[0], values[1], values[2])
                             : fn::regexp_split(values[0], values[1], values[2]);
        if (!found) return Result<Relation>(Error{found.error()});
        for (std::string& value : *found) rows.push_back({std::move(value)});
    }
    // Arrays are answered as text, as the engine announces its array columns.
    const std::string name = to_lower_ascii(source.table);
    QueryResult result =
        QueryResult::rowset({{name, type_oid(ValueType::Text), ValueType::Text}}, std::move(rows));
    if (source.with_ordinality) add_ordinality(result);
    JoinSource named = source;
    if (named.column_aliases.empty() && source.alias_written) named.column_aliases = {source.alias};
    return Result<Relation>(owned_relation(result, named));
}

// A sequence read as a relation: its one row of last_value, log_cnt and is_called.
// A SERIAL column's sequence counts with the column.
std::optional<Relation> sequence_relation(const Engine& engine, const JoinSource& source) {
    const SequenceDef* sequence = find_sequence(engine.sequences, source.table);
    if (sequence == nullptr && !source.schema.empty()) {
        sequence = find_sequence(engine.sequences, source.schema + "." + source.table);
    }
    SequenceDef serial;
    if (sequence == nullptr) {
        const auto owner = find_serial_sequence(engine.store(), source.table);
        if (!owner) return std::nullopt;
        serial = serial_sequence_image(engine.store().tables[owner->table], owner->column);
        sequence = &serial;
    }
    const QueryResult result = QueryResult::rowset(
        {{"last_value", type_oid(ValueType::BigInt), ValueType::BigInt},
         {"log_cnt", type_oid(ValueType::BigInt), ValueType::BigInt},
         {"is_called", type_oid(ValueType::Boolean), ValueType::Boolean}},
        {{std::to_string(sequence->current_value()), "0", sequence->is_called ? "t" : "f"}});
    return owned_relation(result, source);
}

}  // namespace

void hide_catalog_system_columns(Relation& rel) {
    for (RelationColumn& column : rel.columns) {
        if (column.name == kTableOidColumn) column.merged_away = true;
    }
}

std::optional<Result<Relation>> load_statement_source(Engine& engine, const JoinSource& source) {
    if (!source.subquery.empty()) {
        if (!is_query_text(source.subquery)) {
            return Result<Relation>(
                Error{"a subquery in FROM must be a query (SELECT, VALUES or WITH)"});
        }
        if (source.column_aliases.empty()) return std::nullopt;
        QueryResult rows = run_nested_statement(engine, source.subquery);
        if (!rows.ok) return Result<Relation>(Error{rows.message});
        for (std::size_t k = 0; k < rows.columns.size() && k < source.column_aliases.size(); ++k) {
            rows.columns[k].name = source.column_aliases[k];
        }
        return Result<Relation>(derived_relation(rows, source.alias));
    }
    if (source.call_arguments) {
        if (iequals_ascii(source.table, "generate_series")) return series_relation(engine, source);
        if (source.table == kRowsFrom) return rows_from_relation(engine, source);
        if (auto rows = json_table_relation(engine, source)) return rows;
        if (auto rows = unnest_relation(engine, source)) return rows;
        if (auto rows = regex_table_relation(engine, source)) return rows;
        if (auto rows = catalog_table_function(engine, source.table, *source.call_arguments)) {
            if (source.with_ordinality) add_ordinality(*rows);
            return Result<Relation>(owned_relation(*rows, source));
        }
        return Result<Relation>(Error{"function " + source.table + " does not exist"});
    }
    if (const StatementRelation* cte = engine.statement().relations.find(source.table)) {
        return Result<Relation>(cte_relation(*cte, source));
    }
    // A catalog schema named outright wins over a table of the same name; unqualified, the
    // stored tables come first, then the engine's and the catalog's relations.
    const bool catalog_schema = iequals_ascii(source.schema, "pg_catalog") ||
                                iequals_ascii(source.schema, "information_schema");
    if (catalog_schema) {
        if (auto rows = catalog_relation_rows(engine, source.schema, source.table)) {
            return Result<Relation>(catalog_source_relation(*rows, source));
        }
    }
    if (find_table_named(engine.store(), source.table)) return std::nullopt;
    if (auto rel = sequence_relation(engine, source)) return Result<Relation>(std::move(*rel));
    if (auto rows = engine_relation_rows(engine, source.table)) {
        return Result<Relation>(owned_relation(*rows, source));
    }
    if (auto rows = dictionary_relation_rows(engine, source.table)) {
        if (!rows->ok) return Result<Relation>(Error{rows->message});
        return Result<Relation>(owned_relation(*rows, source));
    }
    if (auto rows = catalog_relation_rows(engine, source.schema, source.table)) {
        return Result<Relation>(catalog_source_relation(*rows, source));
    }
    return std::nullopt;
}

Result<Relation> load_single_source(Engine& engine, std::string_view from, std::string_view form) {
    auto list = parse_from_list(from);
    if (!list) return Error{list.error()};
    if (!list->joins.empty()) return Error{std::string(form) + ": joins are not supported"};
    return load_source(engine, list->first);
}

}  // namespace kivdb
