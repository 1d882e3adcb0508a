// Text cast to REAL or DOUBLE PRECISION: range checks, then the type's output form.
#include "expr/float_cast.h"

#include "core/number_text.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/value_text.h"

namespace kivdb {

// Parses a number out of quoted or padded text, checks it against the target type's range, then
// prints it in that type's form; float_cast_or_error wraps this and turns a missing result into an
// error text.
std::optional<std::string> float_cast_text(std::string_view text, bool single_precision,
                                           bool from_real) {
    const std::string_view word = trim(trim_quotes(text));
    const std::optional<double> x = parse_float_literal(word);
    if (!x) return std::nullopt;
    // An out-of-range value yields an error text, not nullopt, so float_cast_or_error passes it on
    // unchanged.
    if (auto refused = float_input_range_error(word, single_precision)) {
        return make_error_text(*refused);
    }
    if (single_precision) return float4_text(*x);
    return float8_text(from_real ? static_cast<float>(*x) : *x);
}

std::string float_cast_or_error(std::string_view text, bool single_precision, bool from_real) {
    if (auto cast = float_cast_text(text, single_precision, from_real)) return std::move(*cast);
    return make_error_text("invalid input syntax for type " +
                           std::string(single_precision ? "real" : "double precision") + ": \"" +
                           std::string(text) + "\"");
}

std::optional<bool> single_precision_named(std::string_view t) {
    // Matching is exact: a name written with a precision, such as FLOAT(24), gives nullopt.
    if (t == "REAL" || t == "FLOAT4") return true;
    if (t == "FLOAT" || t == "FLOAT8" || t == "DOUBLE" || t == "DOUBLE PRECISION") return false;
    return std::nullopt;
}

}  // namespace kivdb
