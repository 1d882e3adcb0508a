// Arrays read into elements and ordered pair by pair in their element type.
#include "expr/array_order.h"

#include <algorithm>
#include <string>

#include "expr/functions/array_text.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

int three_way(auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); }

// Two non-NULL elements in their type: text types byte by byte, the others (and a TIMETZ, kept
// as its text) by their values.
int compare_elements(std::string_view a, std::string_view b, ValueType element) {
    if (is_text_type(element) && element != ValueType::TimeTz) return three_way(a.compare(b), 0);
    return compare_values(parse_value(a, element), parse_value(b, element), element);
}

int compare_nullable_elements(std::string_view a, std::string_view b, ValueType element) {
    const bool a_null = is_null_text(a);
    const bool b_null = is_null_text(b);
    if (a_null || b_null) return three_way(a_null, b_null);
    return compare_elements(a, b, element);
}

// Dimension lengths, then lower bounds (1 where the text wrote none), of two arrays holding the
// same elements.
int compare_shapes(const fn::ArrayLiteral& a, const fn::ArrayLiteral& b) {
    if (a.dimensions.size() != b.dimensions.size()) {
        return three_way(a.dimensions.size(), b.dimensions.size());
    }
    if (const int c = three_way(a.dimensions, b.dimensions); c != 0) return c;
    const auto lower = [](const fn::ArrayLiteral& x, std::size_t k) {
        return k < x.lower_bounds.size() ? x.lower_bounds[k] : std::int64_t{1};
    };
    for (std::size_t k = 0; k < a.dimensions.size(); ++k) {
        if (const int c = three_way(lower(a, k), lower(b, k)); c != 0) return c;
    }
    return 0;
}

// A NUMERIC element without the trailing zeros of its fraction, and zero without a sign.
std::string exact_number_text(std::string text) {
    if (text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
}

std::string element_equality_text(const std::string& text, ValueType element) {
    if (is_null_text(text)) return text;
    if (element == ValueType::Numeric) return exact_number_text(text);
    if (is_float_type(element) && text == "-0") return "0";
    return text;
}

}  // namespace

Result<int> compare_arrays(std::string_view a, std::string_view b, ValueType element) {
    const Result<fn::ArrayLiteral> x = fn::read_array_literal(a);
    if (!x) return Error{x.error()};
    const Result<fn::ArrayLiteral> y = fn::read_array_literal(b);
    if (!y) return Error{y.error()};
    const std::size_t shared = std::min(x->elements.size(), y->elements.size());
    for (std::size_t k = 0; k < shared; ++k) {
        const int c = compare_nullable_elements(x->elements[k], y->elements[k], element);
        if (c != 0) return c;
    }
    if (x->elements.size() != y->elements.size()) {
        return three_way(x->elements.size(), y->elements.size());
    }
    return compare_shapes(*x, *y);
}

std::string array_equality_text(std::string_view array, ValueType element) {
    // Only numbers have several texts for one value.
    if (element != ValueType::Numeric && !is_float_type(element)) return std::string(array);
    Result<fn::ArrayLiteral> read = fn::read_array_literal(array);
    if (!read) return std::string(array);
    for (std::string& item : read->elements) item = element_equality_text(item, element);
    return fn::write_array_literal(*read);
}

}  // namespace kivdb::expr
