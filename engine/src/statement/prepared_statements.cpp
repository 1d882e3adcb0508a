// PREPARE, EXECUTE and DEALLOCATE over the engine's catalog of named statement texts.
#include "statement/prepared_statements.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/insert_statement.h"
#include "query/row_window_values.h"
#include "query/select_parse.h"
#include "schema/column_definition.h"
#include "state/engine.h"
#include "statement/execute_sql.h"
#include "statement/parameter_substitution.h"
#include "statement/statement_description.h"

namespace kivdb {

namespace {

// The statements PREPARE takes begin with one of these words, whole.
bool is_preparable(std::string_view statement) {
    for (const std::string_view word :
         {"SELECT", "INSERT", "UPDATE", "DELETE", "VALUES", "WITH", "TABLE", "MERGE"}) {
        if (starts_with_keyword(statement, word)) return true;
    }
    return false;
}

// The body is read as its statement would be at EXECUTE, so a malformed body is refused when
// it is prepared: nullopt when it reads, else the parser's complaint as a syntax error.
std::optional<std::string> malformed_body(std::string_view body) {
    const std::string masked = mask_upper(body);
    if (starts_with_keyword(body, "INSERT")) {
        if (Result<InsertStatement> insert = parse_insert(body); !insert) return insert.error();
    } else if (starts_with_keyword(body, "SELECT")) {
        if (Result<SelectStatement> select = parse_select(body); !select) return select.error();
    } else if (starts_with_keyword(body, "UPDATE")) {
        if (!find_word(masked, "SET")) return "syntax error: UPDATE without SET";
    } else if (starts_with_keyword(body, "DELETE")) {
        if (!find_word(masked, "FROM")) return "syntax error: DELETE without FROM";
    }
    return std::nullopt;
}

constexpr std::size_t kKeywordLength = 8;  // "PREPARE " and "EXECUTE "

struct NamedRest {
    std::string name;       // lower-cased
    std::string_view rest;  // after the name, leading white space removed
};

// The name runs to the first white space or "(".
NamedRest split_name(std::string_view text) {
    const std::size_t end = find_whitespace_or_paren(text).value_or(text.size());
    return {to_lower_ascii(text.substr(0, end)), trim_start(text.substr(end))};
}

std::string_view after_keyword(std::string_view text) {
    const std::string_view t = trim(text);
    return trim(t.substr(std::min(kKeywordLength, t.size())));
}

QueryResult missing_statement(std::string_view name) {
    return QueryResult::error("Prepared statement '" + std::string(name) + "' does not exist");
}

// The inside of a leading "(...)", or nullopt when the text does not start with one or it is
// never closed; `opened` says which.
struct Parenthesised {
    bool opened = false;
    std::optional<std::string_view> inside;
    std::string_view after;
};

Parenthesised leading_parenthesis(std::string_view text) {
    if (!text.starts_with('(')) return {false, std::nullopt, text};
    const std::optional<std::size_t> close = find_matching_paren(text);
    if (!close) return {true, std::nullopt, {}};
    return {true, trim(text.substr(1, *close - 1)), trim_start(text.substr(*close + 1))};
}

// One quoted literal spanning the whole text ('O''Neil'), unquoted; nullopt for anything else.
std::optional<std::string> whole_quoted_literal(std::string_view text) {
    if (text.size() < 2 || text.front() != '\'' || text.back() != '\'') return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == '\'') {
            if (text[i + 1] != '\'' || i + 2 == text.size()) return std::nullopt;
            ++i;
        }
        value.push_back(text[i]);
    }
    return value;
}

// An EXECUTE argument is a constant: a quoted literal gives its text, NULL gives NULL, and
// anything else is taken as written (a number, or a bare word that becomes a quoted string).
Result<std::vector<ParameterValue>> parse_arguments(std::string_view inside) {
    std::vector<ParameterValue> values;
    if (inside.empty()) return values;
    for (std::string_view piece : split_top_level_commas(inside)) {
        const std::string_view argument = trim(piece);
        if (argument.empty()) return Error{"EXECUTE: empty argument"};
        if (std::optional<std::string> literal = whole_quoted_literal(argument)) {
            values.emplace_back(std::move(*literal));
        } else if (iequals_ascii(argument, "NULL")) {
            values.emplace_back(std::nullopt);
        } else {
            values.emplace_back(std::string(argument));
        }
    }
    return values;
}

// A parameter's type without its modifiers: PostgreSQL takes a parameter declared CHAR(3),
// NUMERIC(5,2) or TIMESTAMP(0) as the plain type, so its value is neither padded, cut nor
// rounded.
std::string without_type_modifiers(std::string_view type) {
    std::string out;
    int depth = 0;
    for (const char c : type) {
        if (c == '(') ++depth;
        if (depth == 0) out += c;
        if (c == ')' && depth > 0) --depth;
    }
    return out;
}

// PREPARE's type list, each name read as a column's type is ("int[]" as "INT[]"); a name that
// is no type is refused as PostgreSQL refuses it.
Result<std::vector<std::string>> declared_types(std::string_view list) {
    std::vector<std::string> names;
    for (const std::string_view piece : split_top_level_commas(list)) {
        const std::string_view name = trim(piece);
        Result<ColumnType> type = read_column_type(name);
        if (!type) return Error{type.error()};
        if (type->end != name.size()) {
            return Error{"syntax error at or near \"" + std::string(trim(name.substr(type->end))) +
                         "\""};
        }
        names.push_back(without_type_modifiers(type->text));
    }
    return names;
}

// A declared parameter standing as a LIMIT or OFFSET count must be of a number type, as
// PostgreSQL refuses the statement before any value is given.
Status declared_row_counts(std::string_view statement, std::span<const std::string> declared) {
    for (const PlaceholderSpan& p : find_placeholders(statement)) {
        const std::string_view clause = row_count_clause(statement, p.begin);
        if (clause.empty() || p.number == 0 || p.number > declared.size()) continue;
        const Status typed = row_count_type(clause, parse_type_name(declared[p.number - 1]));
        if (!typed) return typed;
    }
    return ok_status();
}

// The types the statement gives its parameters, read only when an argument is a numeral, the
// one kind of value whose bare form could be read as another type.
std::vector<ParameterType> argument_types(Engine& engine, const PreparedStatement& prepared,
                                          std::span<const ParameterValue> arguments) {
    const bool numeral = std::any_of(arguments.begin(), arguments.end(), [](const auto& value) {
        return value && is_plain_numeral(*value);
    });
    if (!numeral) return {};
    const StatementDescription description =
        describe_statement(engine, prepared.text, arguments.size());
    std::vector<ParameterType> types(description.parameters.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (description.parameters[i]) types[i] = used_type(*description.parameters[i]);
    }
    return types;
}

}  // namespace

QueryResult prepare_statement(Engine& engine, std::string_view text) {
    const NamedRest named = split_name(after_keyword(text));
    if (named.name.empty()) return QueryResult::error("PREPARE: missing statement name");
    const Parenthesised types = leading_parenthesis(named.rest);
    if (types.opened && !types.inside) {
        return QueryResult::error("PREPARE: unmatched parenthesis in type list");
    }
    // A declared type types its parameter wherever the statement uses it, as $n::type would.
    std::vector<std::string> declared;
    if (types.inside && !types.inside->empty()) {
        Result<std::vector<std::string>> read = declared_types(*types.inside);
        if (!read) return QueryResult::error(read.error());
        declared = std::move(*read);
    }
    const std::string_view body = types.after;
    if (!istarts_with_ascii(body, "AS") ||
        (body.size() > 2 && whitespace_length_at(body, 2) == 0)) {
        return QueryResult::error("PREPARE: missing AS keyword");
    }
    const std::string_view statement = trim(body.substr(2));
    if (statement.empty()) return QueryResult::error("PREPARE: missing SQL statement");
    if (!is_preparable(statement)) {
        return QueryResult::error(
            "syntax error at or near \"" + std::string(truncate_utf8(statement, 200)) + "\"",
            "42601");
    }
    if (const std::optional<std::string> malformed = malformed_body(statement)) {
        return QueryResult::error(*malformed, "42601");
    }
    if (const Status counts = declared_row_counts(statement, declared); !counts) {
        return QueryResult::error(counts.error());
    }
    const std::uint64_t count = !declared.empty() ? declared.size() : highest_parameter(statement);
    std::string kept = with_declared_types(statement, declared);
    engine.session_names->with_prepared([&](PreparedStatementCatalog& catalog) {
        catalog[named.name] = PreparedStatement{std::move(kept), count};
    });
    return QueryResult::command("PREPARE");
}

QueryResult execute_prepared(Engine& engine, std::string_view text) {
    const std::string_view rest = after_keyword(text);
    if (istarts_with_ascii(rest, "DBMS_") || istarts_with_ascii(rest, "UTL_")) {
        return execute_sql(engine, rest);
    }
    const NamedRest named = split_name(rest);
    if (named.name.empty()) return QueryResult::error("EXECUTE: missing statement name");
    // Copied out: the statement may itself PREPARE or DEALLOCATE.
    const std::optional<PreparedStatement> found =
        engine.session_names->with_prepared([&](const PreparedStatementCatalog& catalog) {
            const auto at = catalog.find(named.name);
            return at == catalog.end() ? std::nullopt : std::optional(at->second);
        });
    if (!found) return missing_statement(named.name);
    const Parenthesised list = leading_parenthesis(named.rest);
    if (list.opened && !list.inside) return QueryResult::error("EXECUTE: unmatched parenthesis");
    Result<std::vector<ParameterValue>> arguments =
        parse_arguments(list.inside.value_or(std::string_view{}));
    if (!arguments) return QueryResult::error(arguments.error());
    const PreparedStatement& prepared = *found;
    if (prepared.parameter_count != 0 && prepared.parameter_count != arguments->size()) {
        return QueryResult::error("EXECUTE: expected " + std::to_string(prepared.parameter_count) +
                                  " parameters, got " + std::to_string(arguments->size()));
    }
    Result<std::string> bound = substitute_parameters(prepared.text, *arguments,
                                                      argument_types(engine, prepared, *arguments));
    if (!bound) return QueryResult::error(bound.error());
    return execute_sql(engine, *bound);
}

QueryResult deallocate_prepared(Engine& engine, std::string_view text) {
    static constexpr std::string_view kWithPrepare = "DEALLOCATE PREPARE ";
    static constexpr std::string_view kKeyword = "DEALLOCATE";
    const std::string_view t = trim(text);
    const std::size_t skip = istarts_with_ascii(t, kWithPrepare)
                                 ? kWithPrepare.size()
                                 : std::min(kKeyword.size(), t.size());
    const std::string_view name = trim(t.substr(skip));
    SessionNames& names = *engine.session_names;
    if (iequals_ascii(name, "all")) {
        const std::uint64_t removed = names.with_prepared([](PreparedStatementCatalog& catalog) {
            const std::uint64_t count = catalog.size();
            catalog.clear();
            return count;
        });
        return QueryResult::command("DEALLOCATE ALL", removed);
    }
    const std::string lower = to_lower_ascii(name);
    const std::size_t erased = names.with_prepared(
        [&](PreparedStatementCatalog& catalog) { return catalog.erase(lower); });
    if (erased == 0) return missing_statement(lower);
    return QueryResult::command("DEALLOCATE");
}

}  // namespace kivdb
