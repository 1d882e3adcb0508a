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
#include "expr/functions/arg_readers.h"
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
    // ARRAY[[1, 2], [3, 4]]: an inner [...] is ARRAY[...], one row of the next dimension.
    std::string items;
    for (const std::string_view item : fn::split_arguments(inside)) {
        if (!items.empty()) items += ", ";
        if (trim(item).starts_with('[')) items += "ARRAY";
        items += item;
    }
    return c.compile("ARRAY(" + items + ")", s.depth + 1);
}

// The subscripts written after an array value: a[i], a[i][j], a[lo:hi][lo:hi], where either
// bound of a slice may be left out (a[:2]). Kept in `ops`, one per dimension: 'i' an index, 's'
// a slice of both bounds, 'L' of its lower bound only, 'U' of its upper only, 'E' of neither;
// the kids hold the bounds written, in order.
NodePtr compile_subscript(Compiler& c, const Subject& s) {
    std::vector<std::string_view> groups;  // the last written first
    std::string_view base = s.text;
    for (;;) {
        const std::optional<std::size_t> open = opening_bracket(base);
        if (!open || *open == 0) break;
        const std::string_view before = trim(base.substr(0, *open));
        if (before.empty() || ends_with_array_keyword(before)) break;
        const char last = before.back();
        if (!is_word_byte(last) && last != ')' && last != ']' && last != '"') break;
        groups.push_back(base.substr(*open + 1, base.size() - *open - 2));
        base = before;
    }
    if (groups.empty()) return nullptr;
    auto node = std::make_shared<Node>();
    node->kind = NodeKind::Subscript;
    node->kids.push_back(c.compile(base, s.depth + 1));
    for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
        if (trim(*group).empty()) return make_error("syntax error at or near \"]\"");
        const std::optional<std::size_t> colon = slice_colon(*group);
        if (!colon) {
            node->ops.push_back('i');
            node->kids.push_back(c.compile(*group, s.depth + 1));
            continue;
        }
        node->fold = true;
        const std::string_view lower = trim(group->substr(0, *colon));
        const std::string_view upper = trim(group->substr(*colon + 1));
        node->ops.push_back(lower.empty() ? (upper.empty() ? 'E' : 'U')
                                          : (upper.empty() ? 'L' : 's'));
        if (!lower.empty()) node->kids.push_back(c.compile(lower, s.depth + 1));
        if (!upper.empty()) node->kids.push_back(c.compile(upper, s.depth + 1));
    }
    return node;
}

namespace {

// The evaluated subscripts of one dimension: an index has only `upper`; a bound left out of a
// slice is nothing.
struct DimensionRange {
    bool slice = false;
    std::optional<std::int64_t> lower;
    std::optional<std::int64_t> upper;
};

// Each dimension's subscripts, or the NULL or error text to answer.
std::optional<std::vector<DimensionRange>> subscripts_of(const Node& n, const EvalEnv& env,
                                                         std::string& failure) {
    std::vector<DimensionRange> ranges;
    std::size_t kid = 1;
    for (const char op : n.ops) {
        DimensionRange range;
        range.slice = op != 'i';
        const bool written[2] = {op == 's' || op == 'L', op != 'L' && op != 'E'};
        for (int k = 0; k < 2; ++k) {
            if (!written[k]) continue;
            const std::optional<std::int64_t> position = position_of(*n.kids[kid++], env, failure);
            if (!position) return std::nullopt;
            (k == 0 ? range.lower : range.upper) = position;
        }
        ranges.push_back(range);
    }
    return ranges;
}

// a[i][j]...: the element, NULL unless there is one index per dimension, each inside it.
std::string element_at(const fn::ArrayLiteral& array, const std::vector<DimensionRange>& at) {
    if (at.size() != array.dimensions.size()) return null_text();
    std::size_t offset = 0;
    for (std::size_t d = 0; d < at.size(); ++d) {
        const std::int64_t lower = d < array.lower_bounds.size() ? array.lower_bounds[d] : 1;
        const std::int64_t index = *at[d].upper - lower;
        if (index < 0 || index >= static_cast<std::int64_t>(array.dimensions[d])) {
            return null_text();
        }
        offset = offset * array.dimensions[d] + static_cast<std::size_t>(index);
    }
    return array.elements[offset];
}

// a[lo:hi][lo:hi]...: the part inside every range, numbered from 1; a dimension written with an
// index alone runs from 1 to it, one not written at all whole. {} when any range is empty.
std::string slice_of(const fn::ArrayLiteral& array, const std::vector<DimensionRange>& at) {
    const std::size_t dims = array.dimensions.size();
    if (dims == 0 || at.size() > dims) return "{}";
    std::vector<std::size_t> from(dims, 0);
    fn::ArrayLiteral out;
    for (std::size_t d = 0; d < dims; ++d) {
        const std::int64_t lower = d < array.lower_bounds.size() ? array.lower_bounds[d] : 1;
        const std::int64_t upper = lower + static_cast<std::int64_t>(array.dimensions[d]) - 1;
        std::int64_t lo = lower;
        std::int64_t hi = upper;
        if (d < at.size()) {
            lo = at[d].slice ? at[d].lower.value_or(lower) : 1;
            hi = at[d].upper.value_or(upper);
        }
        lo = std::max(lo, lower);
        hi = std::min(hi, upper);
        if (hi < lo) return "{}";
        from[d] = static_cast<std::size_t>(lo - lower);
        out.dimensions.push_back(static_cast<std::size_t>(hi - lo + 1));
    }
    // Walk the kept positions in order, the last dimension fastest.
    std::vector<std::size_t> at_position(dims, 0);
    for (;;) {
        std::size_t offset = 0;
        for (std::size_t d = 0; d < dims; ++d) {
            offset = offset * array.dimensions[d] + from[d] + at_position[d];
        }
        out.elements.push_back(array.elements[offset]);
        std::size_t d = dims;
        while (d > 0 && ++at_position[d - 1] == out.dimensions[d - 1]) at_position[--d] = 0;
        if (d == 0) break;
    }
    return fn::write_array_literal(out);
}

// The array a subscript reads: its text as array input reads it, the unquoted pieces of a
// catalog array's text between braces, or a catalog vector's numbers (subscripts from 0:
// indkey[0] is an index's first column); nothing when the value is no array.
std::optional<fn::ArrayLiteral> subscripted_array(const std::string& value) {
    if (Result<fn::ArrayLiteral> read = fn::read_array_literal(value)) return std::move(*read);
    const bool vector = fn::is_catalog_vector(value);
    std::optional<std::vector<std::string>> elements =
        vector ? fn::array_or_vector_elements(value) : fn::array_elements(value);
    if (!elements) return std::nullopt;
    fn::ArrayLiteral array;
    if (!elements->empty()) array.dimensions.push_back(elements->size());
    if (vector) array.lower_bounds.push_back(0);
    array.elements = std::move(*elements);
    return array;
}

}  // namespace

std::string eval_subscript(const Node& n, const EvalEnv& env) {
    const std::string value = eval_node(*n.kids[0], env);
    if (is_error_text(value) || is_null_text(value)) return value;
    std::string failure;
    const std::optional<std::vector<DimensionRange>> at = subscripts_of(n, env, failure);
    if (!at) return failure;
    const std::optional<fn::ArrayLiteral> array = subscripted_array(value);
    if (!array) {
        // A name (typname, relname) is an array of its bytes numbered from 0, as the catalog
        // queries of PostgreSQL's tools read it; values carry no name/text distinction here.
        const std::int64_t index = at->front().upper.value_or(-1);
        if (n.fold || at->size() != 1 || index < 0 ||
            index >= static_cast<std::int64_t>(value.size())) {
            return n.fold ? make_error_text("cannot subscript type text because it is not an array")
                          : null_text();
        }
        return value.substr(static_cast<std::size_t>(index), 1);
    }
    return n.fold ? slice_of(*array, *at) : element_at(*array, *at);
}

}  // namespace kivdb::expr
