// Array functions over array texts: STRING_TO_ARRAY, ARRAY_LENGTH, ARRAY_LOWER, ARRAY_UPPER,
// UNNEST, ARRAY_TO_STRING, ARRAY_APPEND, ARRAY_PREPEND, ARRAY_CAT, ARRAY_POSITION(S),
// ARRAY_REMOVE and ARRAY_REPLACE. Their
// arguments are cut by the functions themselves, so that ARRAY[1,2] stays one argument.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/datetime_core.h"
#include "expr/eval_internal.h"
#include "expr/functions/arg_readers.h"
#include "expr/functions/array_text.h"
#include "expr/functions/function_table.h"
#include "expr/functions/unicode_text.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

using fn::array_arg;

// STRING_TO_ARRAY(s [, delimiter [, null_string]]): a NULL delimiter splits into characters,
// an empty one gives the whole text as the one element.
std::string fn_string_to_array(const CallArgs& a) {
    const std::string s = a.value(0);
    if (is_null_text(s)) return s;
    const std::string delim = a.count() > 1 ? a.value(1) : std::string(",");
    std::vector<std::string> elements;
    if (is_null_text(delim)) {
        for (const char32_t cp : fn::decode_utf8(s)) {
            std::string one;
            fn::append_utf8(one, cp);
            elements.push_back(std::move(one));
        }
    } else if (delim.empty()) {
        if (!s.empty()) elements.push_back(s);
    } else if (!s.empty()) {
        std::size_t pos = 0;
        for (std::size_t at = s.find(delim); at != std::string::npos; at = s.find(delim, pos)) {
            elements.push_back(s.substr(pos, at - pos));
            pos = at + delim.size();
        }
        elements.push_back(s.substr(pos));
    }
    if (a.count() > 2) {
        const std::string null_string = a.value(2);
        for (auto& e : elements) {
            if (!is_null_text(null_string) && e == null_string) e = null_text();
        }
    }
    return fn::array_text(elements);
}

// CARDINALITY(array): the number of elements of every dimension, 0 for an empty array.
std::string fn_cardinality(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.empty()) return null_text();
    const auto array = array_arg(a, pieces[0]);
    if (!array.elements) return is_error_text(array.value) ? array.value : null_text();
    const std::optional<std::size_t> count = fn::array_cardinality(array.value);
    return std::to_string(count.value_or(array.elements->size()));
}

// The length of dimension `dimension` (1-based) of an array of `elements`: an inner dimension
// is read from the first element, as every element of a multidimensional array has one shape.
// Nothing for a dimension the array lacks.
std::optional<std::size_t> dimension_length(std::vector<std::string> elements,
                                            std::int64_t dimension) {
    for (; dimension > 1 && !elements.empty(); --dimension) {
        auto inner = fn::array_elements(elements.front());
        if (!inner) return std::nullopt;
        elements = std::move(*inner);
    }
    if (dimension != 1 || elements.empty()) return std::nullopt;
    return elements.size();
}

// ARRAY_LENGTH(array, dimension): an empty array has no dimensions, so its length is NULL,
// as is that of a dimension the array lacks.
std::string fn_array_length(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.empty()) return null_text();
    const auto array = array_arg(a, pieces[0]);
    if (!array.elements) return is_error_text(array.value) ? array.value : null_text();
    std::int64_t dimension = 1;
    if (pieces.size() > 1) {
        const std::string text = fn::eval_piece(a, pieces[1]);
        if (is_error_text(text) || is_null_text(text)) return text;
        const auto read = parse_int64_literal(trim(text));
        if (!read) return null_text();
        dimension = *read;
    }
    const auto length = dimension_length(*array.elements, dimension);
    return length ? std::to_string(*length) : null_text();
}

// One bound of dimension `dimension` (1-based) of an array text, as ARRAY_LOWER and ARRAY_UPPER
// answer it: NULL for an empty array, a dimension it lacks, or a value that is no array.
std::string dimension_bound(const CallArgs& a, bool upper) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() != 2) return null_text();
    // Read whole, so that an array of several dimensions with written bounds answers too.
    const auto array = array_arg(a, pieces[0]);
    if (is_error_text(array.value)) return array.value;
    const std::string text = fn::eval_piece(a, pieces[1]);
    if (is_error_text(text) || is_null_text(text)) return text;
    const std::optional<std::int64_t> dimension = parse_int64_literal(trim(text));
    const Result<fn::ArrayLiteral> read = fn::read_array_literal(array.value);
    if (!dimension || !read || *dimension < 1 ||
        static_cast<std::uint64_t>(*dimension) > read->dimensions.size()) {
        return null_text();
    }
    const auto d = static_cast<std::size_t>(*dimension - 1);
    const std::int64_t lower = read->lower_bounds.empty() ? 1 : read->lower_bounds[d];
    return std::to_string(upper ? lower + static_cast<std::int64_t>(read->dimensions[d]) - 1
                                : lower);
}

// ARRAY_DIMS(array): each dimension's bounds, [lower:upper] after one another; NULL for an
// empty array.
std::string fn_array_dims(const CallArgs& a) {
    const auto array = array_arg(a, a.source());
    if (is_error_text(array.value) || is_null_text(array.value)) return array.value;
    const Result<fn::ArrayLiteral> read = fn::read_array_literal(array.value);
    if (!read) return make_error_text(read.error());
    if (read->dimensions.empty()) return null_text();
    std::string out;
    for (std::size_t d = 0; d < read->dimensions.size(); ++d) {
        const std::int64_t lower = read->lower_bounds.empty() ? 1 : read->lower_bounds[d];
        out += "[" + std::to_string(lower) + ":" +
               std::to_string(lower + static_cast<std::int64_t>(read->dimensions[d]) - 1) + "]";
    }
    return out;
}

std::string fn_array_lower(const CallArgs& a) { return dimension_bound(a, false); }
std::string fn_array_upper(const CallArgs& a) { return dimension_bound(a, true); }

// In a scalar expression UNNEST yields the array's first element.
std::string fn_unnest(const CallArgs& a) {
    const auto array = array_arg(a, a.source());
    if (!array.elements) return array.value;
    return array.elements->empty() ? null_text() : array.elements->front();
}

std::string fn_array_to_string(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() < 2) return null_text();
    const auto array = array_arg(a, pieces[0]);
    if (!array.elements) return array.value;
    const std::string sep = fn::eval_piece(a, pieces[1]);
    if (is_null_text(sep) || is_error_text(sep)) return sep;
    std::string null_string;
    bool keep_nulls = false;
    if (pieces.size() > 2) {
        null_string = fn::eval_piece(a, pieces[2]);
        if (is_error_text(null_string)) return null_string;
        keep_nulls = !is_null_text(null_string);
    }
    std::string out;
    bool first = true;
    for (const auto& e : *array.elements) {
        if (is_null_text(e) && !keep_nulls) continue;
        if (!first) out += sep;
        out += is_null_text(e) ? null_string : e;
        first = false;
    }
    return out;
}

// The pieces of a call joined into one array, or the error met.
std::string concatenated(const std::vector<fn::ArrayPiece>& pieces) {
    Result<std::string> joined = fn::concatenate_arrays(pieces);
    return joined ? std::move(*joined) : make_error_text(joined.error());
}

// ARRAY_APPEND(array, element) and ARRAY_PREPEND(element, array); a NULL array is empty.
std::string add_element(const CallArgs& a, bool append) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() != 2) return null_text();
    const auto array = array_arg(a, pieces[append ? 0 : 1]);
    if (!array.elements && !is_null_text(array.value)) return array.value;
    const std::string element = fn::eval_piece(a, pieces[append ? 1 : 0]);
    if (is_error_text(element)) return element;
    std::vector<fn::ArrayPiece> joined{{element, true}};
    if (array.elements) {
        joined.insert(append ? joined.begin() : joined.end(), fn::ArrayPiece{array.value, false});
    }
    return concatenated(joined);
}

std::string fn_array_append(const CallArgs& a) { return add_element(a, true); }
std::string fn_array_prepend(const CallArgs& a) { return add_element(a, false); }

std::string fn_array_cat(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() != 2) return null_text();
    std::vector<fn::ArrayPiece> arrays;
    for (const auto piece : pieces) {
        const auto array = array_arg(a, piece);
        if (is_error_text(array.value)) return array.value;
        if (array.elements) arrays.push_back({array.value, false});
    }
    return concatenated(arrays);
}

// The array and the value of an (array, value) call, or the NULL or error to answer; `lower` is
// the array's first subscript, which positions count from and a changed array keeps.
struct ArrayAndValue {
    std::vector<std::string> elements;
    std::string value;
    std::optional<std::string> answer;
    std::int64_t lower = 1;
};

ArrayAndValue array_and_value(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() < 2) return {{}, {}, null_text()};
    auto array = array_arg(a, pieces[0]);
    if (!array.elements) return {{}, {}, array.value};
    std::string value = fn::eval_piece(a, pieces[1]);
    if (is_error_text(value)) return {{}, {}, value};
    return {std::move(*array.elements), std::move(value), std::nullopt,
            fn::first_lower_bound(array.value)};
}

// The subscript of the first element equal to the value, from the start subscript when one is
// given (NULL when none is).
std::string fn_array_position(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    std::optional<std::int64_t> from_subscript;
    if (pieces.size() == 3) {
        const std::string from = fn::eval_piece(a, pieces[2]);
        if (is_error_text(from)) return from;
        if (is_null_text(from)) return make_error_text("initial position must not be null");
        from_subscript = parse_int64_literal(trim(from));
        if (!from_subscript)
            return make_error_text("invalid input syntax for type integer: \"" + from + "\"");
    }
    const ArrayAndValue call = array_and_value(a);
    if (call.answer) return *call.answer;
    const std::int64_t skip = from_subscript ? *from_subscript - call.lower : 0;
    for (std::size_t i = skip > 0 ? static_cast<std::size_t>(skip) : 0; i < call.elements.size();
         ++i) {
        if (call.elements[i] == call.value) {
            return std::to_string(call.lower + static_cast<std::int64_t>(i));
        }
    }
    return null_text();
}

// ARRAY_POSITIONS(array, value): the subscripts of every element equal to the value.
std::string fn_array_positions(const CallArgs& a) {
    const ArrayAndValue call = array_and_value(a);
    if (call.answer) return *call.answer;
    std::vector<std::string> positions;
    for (std::size_t i = 0; i < call.elements.size(); ++i) {
        if (call.elements[i] == call.value) {
            positions.push_back(std::to_string(call.lower + static_cast<std::int64_t>(i)));
        }
    }
    return fn::array_text(positions);
}

// ARRAY_REMOVE(array, value): the array without the elements equal to the value.
std::string fn_array_remove(const CallArgs& a) {
    const ArrayAndValue call = array_and_value(a);
    if (call.answer) return *call.answer;
    std::vector<std::string> kept;
    for (const std::string& element : call.elements) {
        if (element != call.value) kept.push_back(element);
    }
    return fn::array_text_from(kept, call.lower);
}

// ARRAY_REPLACE(array, from, to): every element equal to `from` (a NULL one too when `from` is
// NULL) becomes `to`; the array keeps its shape and bounds.
std::string fn_array_replace(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() != 3) return null_text();
    const auto array = array_arg(a, pieces[0]);
    if (!array.elements) return array.value;
    const std::string from = fn::eval_piece(a, pieces[1]);
    if (is_error_text(from)) return from;
    const std::string to = fn::eval_piece(a, pieces[2]);
    if (is_error_text(to)) return to;
    Result<fn::ArrayLiteral> read = fn::read_array_literal(array.value);
    if (!read) return make_error_text(read.error());
    for (std::string& element : read->elements) {
        if (element == from) element = to;
    }
    return fn::write_array_literal(*read);
}

// The elements of both arrays of a two-argument call, or the NULL or error to answer.
struct ArrayPair {
    std::vector<std::string> left, right;
    std::optional<std::string> answer;
};

ArrayPair array_pair(const CallArgs& a) {
    const auto pieces = fn::split_arguments(a.source());
    if (pieces.size() != 2) return {{}, {}, null_text()};
    ArrayPair pair;
    for (std::size_t k = 0; k < 2; ++k) {
        auto array = array_arg(a, pieces[k]);
        if (!array.elements) return {{}, {}, array.value};
        (k == 0 ? pair.left : pair.right) = std::move(*array.elements);
    }
    return pair;
}

// Whether every element of `inner` equals some element of `outer`; a NULL equals nothing.
bool contains_all(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
    return std::all_of(inner.begin(), inner.end(), [&](const std::string& e) {
        return !is_null_text(e) && std::find(outer.begin(), outer.end(), e) != outer.end();
    });
}

// a @> b, a <@ b and a && b over arrays.
std::string fn_array_contains(const CallArgs& a) {
    const ArrayPair pair = array_pair(a);
    if (pair.answer) return *pair.answer;
    return contains_all(pair.left, pair.right) ? "true" : "false";
}

std::string fn_array_contained(const CallArgs& a) {
    const ArrayPair pair = array_pair(a);
    if (pair.answer) return *pair.answer;
    return contains_all(pair.right, pair.left) ? "true" : "false";
}

std::string fn_array_overlap(const CallArgs& a) {
    const ArrayPair pair = array_pair(a);
    if (pair.answer) return *pair.answer;
    const bool shared = std::any_of(pair.left.begin(), pair.left.end(), [&](const std::string& e) {
        return !is_null_text(e) &&
               std::find(pair.right.begin(), pair.right.end(), e) != pair.right.end();
    });
    return shared ? "true" : "false";
}

// Whether argument i of ARRAY[...] is an array, one row of the next dimension, rather than an
// element (which may be a text written in braces).
bool sub_array_argument(const CallArgs& a, std::size_t i) {
    const expr::Node* node = a.argument_node(i);
    return node != nullptr &&
           (node->type == ValueType::Array || expr::yields_array(*node, a.env()));
}

// ARRAY[a, b, ...], which the compiler reads as a call of ARRAY: the evaluated elements, or the
// rows of a multidimensional array when its items are arrays.
std::string fn_array_constructor(const CallArgs& a) {
    std::vector<std::string> elements;
    const bool nested = a.count() > 0 && sub_array_argument(a, 0);
    for (std::size_t i = 0; i < a.count(); ++i) {
        std::string value = a.value(i);
        if (is_error_text(value)) return value;
        if (nested) {
            elements.push_back(std::move(value));
            continue;
        }
        // A boolean element is written as a boolean array writes it: t or f; an interval in
        // PostgreSQL's words, as its output shows it.
        elements.push_back(fn::boolean_letter(a, i, presented_value_text(std::move(value))));
    }
    return nested ? fn::array_of_arrays(elements) : fn::array_text(elements);
}

constexpr FunctionDef kRows[] = {
    {"ARRAY", 0, kVariadic, 0, FunctionForm::Call, &fn_array_constructor},
    {"STRING_TO_ARRAY", 1, 3, 0, FunctionForm::Call, &fn_string_to_array,
     returns("text,text", "text[]")},
    {"ARRAY_LENGTH", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_length,
     returns("anyarray,integer", "integer")},
    {"CARDINALITY", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_cardinality,
     returns("anyarray", "integer")},
    {"ARRAY_LOWER", 2, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_lower,
     returns("anyarray,integer", "integer")},
    {"ARRAY_UPPER", 2, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_upper,
     returns("anyarray,integer", "integer")},
    {"ARRAY_DIMS", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_dims,
     returns("anyarray", "text")},
    {"UNNEST", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_unnest,
     follows("anyarray", ResultRule::Element, "anyelement")},
    {"ARRAY_TO_STRING", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_to_string,
     returns("anyarray,text", "text")},
    {"ARRAY_APPEND", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_append,
     follows("anyarray,anyelement", ResultRule::FirstArg, "anyarray")},
    {"ARRAY_PREPEND", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_prepend,
     returns("anyelement,anyarray", "anyarray")},
    {"ARRAY_CAT", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_cat,
     follows("anyarray,anyarray", ResultRule::FirstArg, "anyarray")},
    {"ARRAY_POSITION", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_position,
     returns("anyarray,anyelement;anyarray,anyelement,integer", "integer")},
    {"ARRAY_POSITIONS", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_positions,
     returns("anyarray,anyelement", "integer[]")},
    {"ARRAYCONTAINS", 2, 2, kFnRawArgs, FunctionForm::Call, &fn_array_contains},
    {"ARRAYCONTAINED", 2, 2, kFnRawArgs, FunctionForm::Call, &fn_array_contained},
    {"ARRAYOVERLAP", 2, 2, kFnRawArgs, FunctionForm::Call, &fn_array_overlap},
    {"ARRAY_REMOVE", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_remove,
     follows("anyarray,anyelement", ResultRule::FirstArg, "anyarray")},
    {"ARRAY_REPLACE", 1, kVariadic, kFnRawArgs, FunctionForm::Call, &fn_array_replace,
     follows("anyarray,anyelement,anyelement", ResultRule::FirstArg, "anyarray")},
};

}  // namespace

std::span<const FunctionDef> array_functions() { return kRows; }

}  // namespace kivdb
