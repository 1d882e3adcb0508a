// Result column typing: item names and the narrowest declared type that fits every cell.
#include "query/result_typing.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "catalog_views/catalog_objects.h"
#include "core/keywords.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "expr/functions/function_types.h"
#include "query/select_parse.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Words and double-quoted names joined by dots; a quoted name may hold any byte.
bool is_plain_reference(std::string_view text) {
    if (text.empty() || is_ascii_digit(text.front())) return false;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && !is_word_byte(c) && c != '.') {
            return false;
        }
    }
    return !quoted;
}

std::string unquoted_last_part(std::string_view text) {
    std::vector<std::string> parts = read_sql_name_parts(text);
    return parts.empty() ? std::string() : std::move(parts.back());
}

// "1.50", "-3", "0.5": a decimal without exponent.
bool is_decimal_text(std::string_view s) {
    if (!s.empty() && s.front() == '-') s.remove_prefix(1);
    bool digits = false;
    bool point = false;
    for (const char c : s) {
        if (is_ascii_digit(c)) {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

// PostgreSQL's own name of a cast's target type ("int4", "varchar", "bpchar"), which names the
// cast of an operand that has no name of its own.
std::string cast_type_label(std::string_view written) {
    std::string type = to_upper_ascii(trim(written.substr(0, written.find('('))));
    if (type.starts_with("PG_CATALOG.")) type.erase(0, 11);
    std::erase(type, '"');
    while (type.ends_with("[]")) type = std::string(trim(std::string_view(type).substr(0, type.size() - 2)));
    static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
        {"INT", "int4"},        {"INTEGER", "int4"},
        {"BIGINT", "int8"},     {"SMALLINT", "int2"},
        {"VARCHAR", "varchar"}, {"CHARACTER VARYING", "varchar"},
        {"CHAR", "bpchar"},     {"CHARACTER", "bpchar"},
        {"DECIMAL", "numeric"}, {"BOOLEAN", "bool"},
        {"REAL", "float4"},     {"DOUBLE PRECISION", "float8"},
        {"FLOAT", "float8"},    {"TIMESTAMP WITH TIME ZONE", "timestamptz"},
    };
    for (const auto& [name, label] : kLabels) {
        if (type == name) return std::string(label);
    }
    return to_lower_ascii(type);
}

bool is_constant_word(std::string_view e) {
    return iequals_ascii(e, "TRUE") || iequals_ascii(e, "FALSE") || iequals_ascii(e, "NULL");
}

// An item's name, and whether it is one a cast around the item keeps: a CASE's "case" and a
// cast's type name are names only for want of a better one, which an outer cast's type is.
struct ItemName {
    std::string name;
    bool kept_by_cast = true;
};

ItemName figure_item_name(std::string_view expression);
std::optional<std::string> subselect_item_name(std::string_view e);

// A cast keeps the name of a column or call it converts; anything else takes the type's name.
ItemName cast_item_name(std::string_view operand, std::string_view type) {
    std::string_view base = trim(operand);
    // Parentheses around what is cast only group: ((qty))::text keeps qty's name.
    while (is_enclosed_in_parens(base) && !subselect_item_name(base)) {
        base = trim(base.substr(1, base.size() - 2));
    }
    // TRUE, FALSE and NULL are constants, named by the type they are cast to.
    if (is_plain_reference(base) && !is_constant_word(base)) return {unquoted_last_part(base)};
    ItemName inner = figure_item_name(base);
    if (inner.kept_by_cast) return inner;
    return {cast_type_label(type), false};
}

// The offset of the "::" of a cast that converts the whole expression: the last one outside
// parentheses, followed by nothing but a type name. npos for "x::int + 1", whose cast
// converts one operand.
std::size_t whole_expression_cast(std::string_view e) {
    const std::string u = recognition_copy(e);
    int depth = 0;
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i + 1 < u.size(); ++i) {
        if (u[i] == '(' || u[i] == '[') ++depth;
        if (u[i] == ')' || u[i] == ']') --depth;
        if (depth == 0 && u[i] == ':' && u[i + 1] == ':') found = i++;
    }
    if (found == std::string_view::npos) return found;
    // `::` binds tighter than any operator: after `a = b::t` only b is cast.
    int level = 0;
    for (std::size_t i = 0; i < found; ++i) {
        if (u[i] == '(' || u[i] == '[') ++level;
        if (u[i] == ')' || u[i] == ']') --level;
        if (level == 0 && i > 0 && std::string_view("+-*/<>=~!@#%^&|?").find(u[i]) !=
                                       std::string_view::npos) {
            return std::string_view::npos;
        }
    }
    const bool type_name_only =
        std::all_of(u.begin() + static_cast<std::ptrdiff_t>(found) + 2, u.end(), [](char c) {
            return is_word_byte(c) || std::string_view(" .,()[]\"").find(c) != std::string_view::npos;
        });
    return type_name_only ? found : std::string_view::npos;
}

}  // namespace

// What a trailing subscript subscripts ("tags" of "tags[1]", "(ARRAY['a'])" of
// "(ARRAY['a'])[2]"); nullopt when the text does not end in one.
std::optional<std::string_view> subscript_base(std::string_view e) {
    const std::string u = recognition_copy(e);
    if (u.empty() || u.back() != ']') return std::nullopt;
    int depth = 0;
    for (std::size_t i = u.size(); i-- > 0;) {
        if (u[i] == ']' || u[i] == ')') ++depth;
        if (u[i] == '[' || u[i] == '(') --depth;
        if (depth == 0) {
            if (u[i] != '[' || i == 0) return std::nullopt;
            return trim(e.substr(0, i));
        }
    }
    return std::nullopt;
}

std::int32_t type_name_oid(std::string_view name) {
    const std::string lower = to_lower_ascii(trim(name));
    if (lower.ends_with("[]")) {
        return array_oid_of_element(type_name_oid(std::string_view(lower).substr(0, lower.size() - 2)));
    }
    if (const std::int32_t kept = kept_type_oid(lower)) return kept;
    return type_oid(parse_type_name(lower));
}

// What may follow a call that is still the whole item: nothing, a window (OVER), a FILTER or
// an ordered set's WITHIN GROUP.
bool calls_whole_item(std::string_view upper_rest) {
    upper_rest = trim(upper_rest);
    const auto clause = [&](std::string_view word) {
        return upper_rest.starts_with(word) &&
               (upper_rest.size() == word.size() || !is_word_byte(upper_rest[word.size()]));
    };
    // An ordered-set call's WITHIN GROUP (...) belongs to the call.
    if (clause("WITHIN")) {
        const std::size_t open = upper_rest.find('(');
        const auto close = open == std::string_view::npos
                               ? std::nullopt
                               : find_matching_paren_from(upper_rest, open);
        return close && calls_whole_item(upper_rest.substr(*close + 1));
    }
    return upper_rest.empty() || clause("OVER") || clause("FILTER");
}

// PostgreSQL names a call by its function, and TRIM by the function it stands for.
std::string call_item_name(std::string_view upper_arguments, std::string name) {
    if (!iequals_ascii(name, "trim")) return name;
    upper_arguments = trim(upper_arguments);
    if (upper_arguments.starts_with("LEADING ")) return "ltrim";
    if (upper_arguments.starts_with("TRAILING ")) return "rtrim";
    return "btrim";
}

namespace {

// Whether the item is one CASE ... END, not a CASE that an operator goes on from
// ("CASE ... END >= 1").
bool is_whole_case(std::string_view e) {
    const std::string u = recognition_copy(e);
    if (!starts_with_words(u, "CASE")) return false;
    int depth = 0;
    for (std::size_t i = 0; i < u.size();) {
        if (!is_word_byte(u[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < u.size() && is_word_byte(u[end])) ++end;
        const std::string_view word = std::string_view(u).substr(i, end - i);
        if (word == "CASE") ++depth;
        if (word == "END" && --depth == 0) return trim(std::string_view(u).substr(end)).empty();
        i = end;
    }
    return false;
}

// A scalar sub-select is named as its own first column is; nullopt for anything else.
std::optional<std::string> subselect_item_name(std::string_view e) {
    if (!is_enclosed_in_parens(e)) return std::nullopt;
    const std::string_view inner = trim(e.substr(1, e.size() - 2));
    if (!starts_with_words(inner, "SELECT")) return std::nullopt;
    const Result<SelectStatement> stmt = parse_select(inner);
    if (!stmt || stmt->items.empty() || stmt->items.front().expression == "*") return std::nullopt;
    const SelectItem& first = stmt->items.front();
    return first.alias.empty() ? default_item_name(first.expression) : first.alias;
}

ItemName figure_item_name(std::string_view expression) {
    const std::string_view e = trim(expression);
    if (auto inner = subselect_item_name(e)) return {std::move(*inner)};
    const std::string upper = to_upper_ascii(e);
    if (is_whole_case(e)) return {"case", false};
    // A subscript keeps the name of what it subscripts; ARRAY[…] itself is "array".
    if (const auto base = subscript_base(e)) {
        if (iequals_ascii(*base, "ARRAY")) return {"array"};
        if (base->size() >= 2 && base->front() == '(' && base->back() == ')' &&
            find_matching_paren(*base) == base->size() - 1) {
            return figure_item_name(base->substr(1, base->size() - 2));
        }
        if (!base->empty()) return figure_item_name(*base);
    }
    if (const std::size_t cast = whole_expression_cast(e); cast != std::string_view::npos) {
        return cast_item_name(e.substr(0, cast), e.substr(cast + 2));
    }
    if (upper.starts_with("CAST") && e.back() == ')') {
        const std::size_t open = e.find('(');
        const std::size_t as = upper.rfind(" AS ");
        // The CAST must be the whole item: in "CAST(a AS t) = CAST(b AS t)" it is not.
        if (open != std::string_view::npos && as != std::string::npos && as > open &&
            trim(e.substr(4, open - 4)).empty() &&
            find_matching_paren_from(e, open) == e.size() - 1) {
            return cast_item_name(e.substr(open + 1, as - open - 1),
                                  e.substr(as + 4, e.size() - as - 5));
        }
    }
    if (is_plain_reference(e)) {
        if (is_constant_word(e)) return {"?column?", false};
        return {unquoted_last_part(e)};
    }
    const std::size_t open = e.find('(');
    if (open != std::string_view::npos && open > 0) {
        const auto close = find_matching_paren_from(e, open);
        const std::string_view name = trim(e.substr(0, open));
        // NOT (...) is an operator, not a call of NOT.
        const bool call = is_plain_reference(name) && !iequals_ascii(name, "NOT");
        if (close && call && calls_whole_item(upper.substr(*close + 1))) {
            return {call_item_name(std::string_view(upper).substr(open + 1, *close - open - 1),
                                   unquoted_last_part(name))};
        }
    }
    return {"?column?", false};
}

}  // namespace

std::string default_item_name(std::string_view expression) {
    return figure_item_name(expression).name;
}

ResultColumn declared_column(std::string name, ValueType type) {
    return ResultColumn{std::move(name), type_oid(type), type};
}

ResultColumn stored_column(std::string name, const ColumnDef& column) {
    ResultColumn out = declared_column(std::move(name), column.value_type);
    out.oid = column_type_oid(column);
    out.type_modifier = column_type_modifier(column);
    return out;
}

ResultColumn table_column(const Engine& engine, std::string name, std::size_t table,
                          std::size_t column) {
    ResultColumn out = stored_column(std::move(name), engine.store().tables[table].columns[column]);
    name_source(engine, out, table, column);
    return out;
}

void name_source(const Engine& engine, ResultColumn& out, std::size_t table, std::size_t column) {
    out.table_oid = static_cast<std::int32_t>(table_oid_of(engine, table));
    out.column_number = out.table_oid == 0 ? 0 : static_cast<std::int16_t>(column + 1);
}

ResultColumn typed_expression_column(std::string name, std::vector<ResultRow>& rows,
                                     std::size_t index) {
    bool any = false;
    bool all_int32 = true;
    bool all_int64 = true;
    bool all_decimal = true;
    bool all_float = true;
    bool all_bool = true;
    for (const auto& row : rows) {
        const std::string& cell = row[index];
        if (is_null_cell(cell)) continue;
        any = true;
        const auto i = parse_int64_literal(cell);
        all_int64 = all_int64 && i.has_value();
        all_int32 = all_int32 && i && *i >= INT32_MIN && *i <= INT32_MAX;
        all_decimal = all_decimal && is_decimal_text(cell);
        all_float = all_float && parse_float_literal(cell).has_value() &&
                    (cell.empty() || !is_ascii_alpha(cell.front()));
        all_bool = all_bool && (cell == "t" || cell == "f" || cell == "true" || cell == "false");
    }
    ValueType type = ValueType::Text;
    if (any) {
        if (all_int32) {
            type = ValueType::Integer;
        } else if (all_int64) {
            type = ValueType::BigInt;
        } else if (all_decimal) {
            type = ValueType::Numeric;
        } else if (all_float) {
            type = ValueType::DoublePrecision;
        } else if (all_bool) {
            type = ValueType::Boolean;
            for (auto& row : rows) {
                std::string& cell = row[index];
                if (cell == "true") cell = "t";
                if (cell == "false") cell = "f";
            }
        }
    }
    return declared_column(std::move(name), type);
}

}  // namespace kivdb
