// Value-text conventions shared by every evaluator node and function family.
#include "expr/value_text.h"

#include <cmath>
#include <limits>

#include "core/float_order.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "expr/datetime_core.h"
#include "expr/functions/datetime_parts.h"

namespace kivdb {

std::string null_text() { return std::string(kNullText); }
std::string blank_text() { return " "; }

bool is_error_text(std::string_view v) {
    return v.starts_with(kErrorMarker) || v.starts_with(kErrorPrefix);
}

std::string error_message_of(std::string_view v) {
    if (v.starts_with(kErrorMarker)) return std::string(v.substr(kErrorMarker.size()));
    return std::string(v);
}

std::optional<std::string> float_input_range_error(std::string_view text, bool single_precision) {
    const std::string_view word = trim(text);
    const std::optional<double> x = parse_float_literal(word);
    if (!x || std::isnan(*x) || ifind_ascii(word, "inf", 0) != std::string_view::npos) {
        return std::nullopt;
    }
    const double limit = single_precision ? std::numeric_limits<float>::max()
                                          : std::numeric_limits<double>::max();
    const double kept = single_precision ? static_cast<double>(static_cast<float>(*x)) : *x;
    // A value too small to hold reads as zero; a written zero has no nonzero digit before
    // its exponent.
    const std::string_view digits = word.substr(0, word.find_first_of("eE"));
    const bool underflow = kept == 0 && digits.find_first_of("123456789") != std::string_view::npos;
    if (std::fabs(*x) <= limit && !underflow) return std::nullopt;
    return "\"" + std::string(word) + "\" is out of range for type " +
           (single_precision ? "real" : "double precision");
}

std::string make_error_text(std::string_view message) {
    std::string out(kErrorMarker);
    out += message;
    return out;
}

bool is_boolean_word(std::string_view v) {
    return iequals_ascii(v, "t") || iequals_ascii(v, "true") || iequals_ascii(v, "f") ||
           iequals_ascii(v, "false");
}

Truth truth_of(std::string_view value) {
    if (value == kNullText) return Truth::Unknown;
    if (iequals_ascii(value, "t") || iequals_ascii(value, "true") || value == "1") {
        return Truth::True;
    }
    return Truth::False;
}

std::string_view truth_text(Truth t) {
    switch (t) {
        case Truth::True: return "true";
        case Truth::False: return "false";
        case Truth::Unknown: return kNullText;
    }
    return kNullText;
}

namespace {

// "YYYY-MM-DD HH:…": the texts a timestamp and a TIMESTAMPTZ value take.
bool looks_like_timestamp(std::string_view v) {
    return v.size() >= 16 && v[4] == '-' && v[7] == '-' && v[10] == ' ' && v[13] == ':';
}

// Two timestamp texts of which one carries an offset compare as instants, a plain one read in
// the session's zone: their texts order them only when both are plain.
std::optional<int> compare_instants(std::string_view a, std::string_view b) {
    if (!looks_like_timestamp(a) || !looks_like_timestamp(b)) return std::nullopt;
    const Result<fn::TimestampParts> x = fn::parse_timestamp_parts(a);
    const Result<fn::TimestampParts> y = fn::parse_timestamp_parts(b);
    if (!x || !y || (!x->offset && !y->offset)) return std::nullopt;
    const std::int64_t ix = fn::zoned_instant_micros_of(*x);
    const std::int64_t iy = fn::zoned_instant_micros_of(*y);
    return ix < iy ? -1 : (ix > iy ? 1 : 0);
}

}  // namespace

int compare_value_texts_sql(std::string_view a, std::string_view b, bool as_boolean) {
    if (const std::optional<int> order = compare_instants(a, b)) return *order;
    if (is_interval_text(a) || is_interval_text(b)) {
        // Intervals compare by length, a month as 30 days, whatever their spelling.
        const auto span = [](std::string_view v) {
            return interval_span_micros(is_interval_text(v) ? interval_of_text(v) : parse_interval(v));
        };
        const std::int64_t x = span(a);
        const std::int64_t y = span(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    const auto ia = parse_int64_literal(a);
    const auto ib = parse_int64_literal(b);
    if (ia && ib) return *ia < *ib ? -1 : (*ia > *ib ? 1 : 0);
    const auto fa = parse_float_literal(a);
    const auto fb = parse_float_literal(b);
    if (fa && fb) return compare_floats(*fa, *fb);
    if (as_boolean && is_boolean_word(a) && is_boolean_word(b)) {
        const bool ta = truth_of(a) == Truth::True;
        const bool tb = truth_of(b) == Truth::True;
        return ta == tb ? 0 : (ta ? 1 : -1);
    }
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace kivdb
