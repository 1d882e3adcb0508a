// ARRAY[...] constructors, and array subscripts: value[i] (1-based; NULL outside the array) and
// slices value[lower:upper], on array columns, catalog arrays, ARRAY[...] and any expression
// that yields an array.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/compiler.h"
#include "expr/eval_internal.h"
#include "expr/functions/array_text.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

// The "[" that opens the bracket closing the text, outside quotes; nothing when the text does
// not end in one.
std::optional<std::size_t> opening_bracket(std::string_view text) {
    if (!text.ends_with(']')) return std::nullopt;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (c == '\'') quoted = !quoted;
        if (quoted) continue;
        if (c == ']') ++depth;
        if (c == '[' && --depth == 0) return i;
    }
    return std::nullopt;
}

// An ARRAY[...] constructor is no subscript of a value named ARRAY.
bool ends_with_array_keyword(std::string_view base) {
    if (base.size() < 5 || !iequals_ascii(base.substr(base.size() - 5), "ARRAY")) return false;
    return base.size() == 5 || !is_word_byte(base[base.size() - 6]);
}

// The top-level ":" of a slice (not the "::" of a cast).
std::optional<std::size_t> slice_colon(std::string_view inside) {
    const TopLevelMap top(inside);
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] != ':' || !top.at_top(i)) continue;
        const bool cast =
            (i + 1 < inside.size() && inside[i + 1] == ':') || (i > 0 && inside[i - 1] == ':');
        if (!cast) return i;
    }
    return std::nullopt;
}

// An element as the array text holds it, its double quotes and backslash escapes undone.
std::string element_value(const std::string& element) {
    if (is_null_text(element) || element.size() < 2 || element.front() != '"') return element;
    std::string out;
    for (std::size_t i = 1; i + 1 < element.size(); ++i) {
        if (element[i] == '\\' && i + 2 < element.size()) ++i;
        out += element[i];
    }
    return out;
}

std::optional<std::int64_t> position_of(const Node& kid, const EvalEnv& env, std::string& failure) {
    const std::string value = eval_node(kid, env);
    if (is_error_text(value) || is_null_text(value)) {
        failure = value;
        return std::nullopt;
    }
    const std::optional<std::int64_t> position = parse_int64_literal(trim(value));
    if (!position) failure = make_error_text("array subscript must have type integer");
    return position;
}

}  // namespace

NodePtr compile_array_constructor(Compiler& c, const Subject& s) {
    const std::optional<std::size_t> open = opening_bracket(s.text);
    if (!open || !ends_with_array_keyword(trim(s.text.substr(0, *open)))) return nullptr;
    if (trim(s.text.substr(0, *open)).size() != 5) return nullptr;
    const std::string_view inside = s.text.substr(*open + 1, s.text.size() - *open - 2);
    // No element tells the type; a cast around it does (compile_cast_operand).
    if (trim(inside).empty()) return make_error("cannot determine type of empty array");
    return c.compile("ARRAY(" + std::string(inside) + ")", s.depth + 1);
}

NodePtr compile_subscript(Compiler& c, const Subject& s) {
    const std::optional<std::size_t> open = opening_bracket(s.text);
    if (!open || *open == 0) return nullptr;
    const std::string_view base = trim(s.text.substr(0, *open));
    if (base.empty() || ends_with_array_keyword(base)) return nullptr;
    const char last = base.back();
    if (!is_word_byte(last) && last != ')' && last != ']' && last != '"') return nullptr;
    const std::string_view inside = s.text.substr(*open + 1, s.text.size() - *open - 2);
    if (trim(inside).empty()) return make_error("syntax error at or near \"]\"");
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Subscript;
    node->kids.push_back(c.compile(base, s.depth + 1));
    if (const std::optional<std::size_t> colon = slice_colon(inside)) {
        node->fold = true;
        node->kids.push_back(c.compile(inside.substr(0, *colon), s.depth + 1));
        node->kids.push_back(c.compile(inside.substr(*colon + 1), s.depth + 1));
    } else {
        node->kids.push_back(c.compile(inside, s.depth + 1));
    }
    return node;
}

std::string eval_subscript(const Node& n, const EvalEnv& env) {
    const std::string array = eval_node(*n.kids[0], env);
    if (is_error_text(array) || is_null_text(array)) return array;
    std::string failure;
    const std::optional<std::int64_t> lower = position_of(*n.kids[1], env, failure);
    if (!lower) return failure;
    const std::optional<std::vector<std::string>> elements = fn::array_elements(array);
    if (!elements) {
        // A name (typname, relname) is an array of its bytes numbered from 0, as the catalog
        // queries of PostgreSQL's tools read it; values carry no name/text distinction here.
        if (n.fold || *lower < 0 || *lower >= static_cast<std::int64_t>(array.size())) {
            return n.fold ? make_error_text("cannot subscript type text because it is not an array")
                          : null_text();
        }
        return array.substr(static_cast<std::size_t>(*lower), 1);
    }
    const auto size = static_cast<std::int64_t>(elements->size());
    if (!n.fold) {
        if (*lower < 1 || *lower > size) return null_text();
        return element_value((*elements)[static_cast<std::size_t>(*lower - 1)]);
    }
    const std::optional<std::int64_t> upper = position_of(*n.kids[2], env, failure);
    if (!upper) return failure;
    std::vector<std::string> slice;
    for (std::int64_t i = std::max<std::int64_t>(*lower, 1); i <= std::min(*upper, size); ++i) {
        slice.push_back((*elements)[static_cast<std::size_t>(i - 1)]);
    }
    return fn::array_text(slice);
}

}  // namespace kivdb::expr
