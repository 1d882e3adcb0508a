// Evaluation of CAST(... AS type) and the "@@" match.
#include <cmath>
#include <optional>
#include <vector>

#include "core/char_padding.h"
#include "core/boolean_text.h"
#include "core/fraction_digits.h"
#include "core/integer_range.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "core/uuid_text.h"
#include "core/zoned_time.h"
#include "expr/array_element_type.h"
#include "expr/compiler.h"
#include "expr/datetime_core.h"
#include "expr/decimal_arith.h"
#include "expr/eval_internal.h"
#include "expr/float_cast.h"
#include "expr/functions/array_text.h"
#include "expr/functions/bytea_text.h"
#include "expr/functions/datetime_parts.h"
#include "expr/functions/json_value.h"
#include "expr/functions/text_search_query.h"
#include "expr/typed_compare.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {

// Integer CAST: an integer text as is; a number (not a string) rounded, a NUMERIC half away
// from zero and a float (`from_float`) half to even, as PostgreSQL rounds each; anything else
// the invalid-input error.
std::string cast_to_integer(const std::string& v, bool strict, const IntegerRange& range,
                            bool from_float) {
    const std::string g(trim_quotes(v));
    std::optional<std::int64_t> n = parse_int64_literal(g);
    const auto x = n ? std::nullopt : parse_float_literal(g);
    if (!n && !x)
        return "ERROR: invalid input syntax for type " + std::string(range.name) + ": \"" + g +
               "\"";
    if (!n && strict) {
        // A digit string too long for 64 bits is out of range, anything else is no integer.
        const bool digits = g.find_first_not_of("+-0123456789") == std::string::npos;
        return digits ? make_error_text(integer_text_range_error(range, g))
                      : "ERROR: invalid input syntax for type " + std::string(range.name) + ": \"" +
                            g + "\"";
    }
    if (strict) {
        if (integer_range_error(range, *n))
            return make_error_text(integer_text_range_error(range, g));
    }
    if (!n) {
        // A float NaN is out of every integer's range; a NUMERIC NaN has no integer to be.
        if (std::isnan(*x) && from_float)
            return make_error_text(std::string(range.name) + " out of range");
        if (std::isnan(*x)) return "ERROR: cannot convert NaN to " + std::string(range.name);
        const double r = from_float ? std::nearbyint(*x) : std::round(*x);
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
            return make_error_text(std::string(range.name) + " out of range");
        }
        n = static_cast<std::int64_t>(r);
    }
    if (auto out_of_range = integer_range_error(range, *n)) return make_error_text(*out_of_range);
    return std::to_string(*n);
}

// A JSON text must parse; a jsonb is kept in its normal form, a json as written.
std::string cast_to_json(const std::string& v, bool binary) {
    if (binary) {
        Result<std::string> normal = fn::jsonb_text(v);
        return normal ? std::move(*normal) : make_error_text(normal.error());
    }
    Result<fn::JsonValue> parsed = fn::parse_json(v);
    return parsed ? v : make_error_text(parsed.error());
}

// The date/time type a cast names: DATE, TIMESTAMPTZ (or WITH TIME ZONE), else TIMESTAMP.
ValueType datetime_type_named(std::string_view type) {
    if (type == "DATE") return ValueType::Date;
    const bool zoned =
        type.starts_with("TIMESTAMPTZ") || type.find("WITH TIME ZONE") != std::string_view::npos;
    return zoned ? ValueType::TimestampTz : ValueType::Timestamp;
}

// The p of a TIMESTAMP(p), TIME(p) or INTERVAL(p) cast, at most the microseconds kept;
// nothing when none is written.
std::optional<int> cast_fraction_digits(std::string_view type) {
    const std::size_t open = type.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    const auto digits = parse_int64_literal(type.substr(open + 1, type.find(')') - open - 1));
    if (!digits || *digits < 0) return std::nullopt;
    return static_cast<int>(std::min<std::int64_t>(*digits, kMaxFractionDigits));
}

// A date or timestamp text in the form the type shows it: a DATE its day, a TIMESTAMP its wall
// clock (an offset written in it ignored, as PostgreSQL does), a TIMESTAMPTZ its instant in
// the session's zone. A text that does not read is refused, never kept as the type's value.
std::string cast_to_datetime(const std::string& v, std::string_view type) {
    const ValueType target = datetime_type_named(type);
    auto parts = fn::read_datetime_parts(v, target);
    if (!parts) return parts.error();
    if (target == ValueType::Date) return fn::format_date_parts(*parts);
    // TIMESTAMP(p): the fraction rounded to p digits.
    const std::optional<int> digits = cast_fraction_digits(type);
    const auto rounded = [&](std::int64_t micros) {
        return digits ? round_to_fraction_digits(micros, *digits) : micros;
    };
    if (target == ValueType::TimestampTz) {
        return fn::format_instant(rounded(fn::zoned_instant_micros_of(*parts)));
    }
    parts->offset.reset();
    if (!digits) return fn::format_timestamp_parts(*parts);
    return fn::format_timestamp_parts(fn::parts_from_micros(rounded(fn::local_micros_of(*parts))));
}

// A text, timestamp or interval as a TIME: an interval's time part around the clock, anything
// else read as TIME input (a timestamp's text is its day and time of day); rounded to TIME(p)'s
// digits.
std::string cast_to_time(const std::string& v, std::string_view type) {
    std::int64_t micros = 0;
    if (is_interval_text(v)) {
        micros = wrap_time_of_day(interval_of_text(v).micros);
    } else {
        const Result<std::int64_t> read = parse_time_of_day(trim_quotes(v));
        if (!read) return make_error_text(read.error());
        micros = *read;
    }
    if (const std::optional<int> digits = cast_fraction_digits(type)) {
        micros = round_to_fraction_digits(micros, *digits);
    }
    return format_time_of_day(micros);
}

// A text (a TIME, a TIMESTAMPTZ as the session shows it) as a TIMETZ, its time rounded to
// TIMETZ(p)'s digits.
std::string cast_to_zoned_time(const std::string& v, std::string_view type) {
    Result<ZonedTime> read = parse_zoned_time(trim_quotes(v));
    if (!read) return make_error_text(read.error());
    if (const std::optional<int> digits = cast_fraction_digits(type)) {
        read->micros = round_to_fraction_digits(read->micros, *digits);
    }
    return format_zoned_time(*read);
}

// A text or interval as an INTERVAL, its microseconds rounded to INTERVAL(p)'s digits.
std::string cast_to_interval(const std::string& v, std::string_view type) {
    std::string interval = is_interval_text(v) ? v : interval_literal_text(v);
    const std::optional<int> digits = cast_fraction_digits(type);
    if (!digits || !is_interval_text(interval)) return interval;
    IntervalParts parts = interval_of_text(interval);
    parts.micros = round_to_fraction_digits(parts.micros, *digits);
    return interval_text(parts);
}

}  // namespace

std::string boolean_cast(const Node& operand, std::string_view v, std::string_view true_text,
                         std::string_view false_text) {
    std::optional<bool> truth;
    const bool integer_operand = operand.type && is_numeric_type(*operand.type) &&
                                 !is_float_type(*operand.type) &&
                                 *operand.type != ValueType::Numeric;
    if (integer_operand) {
        if (const auto i = parse_int64_literal(trim(v))) truth = *i != 0;
    }
    if (!truth) truth = parse_boolean_text(v);
    if (!truth) return make_error_text(boolean_input_error(v));
    return std::string(*truth ? true_text : false_text);
}

std::optional<std::string> boolean_to_integer(const Node& operand, std::string_view v,
                                              std::string_view type) {
    if (!operand.boolean && operand.type != ValueType::Boolean) return std::nullopt;
    const std::optional<IntegerRange> range = integer_range_named(type);
    if (range && range->name != "integer") {
        return make_error_text("cannot cast type boolean to " + std::string(range->name));
    }
    const Truth truth = truth_of(v);
    if (truth == Truth::Unknown) return std::nullopt;
    return std::string(truth == Truth::True ? "1" : "0");
}

std::string integer_cast(const Node& operand, const std::string& v, std::string_view type) {
    if (auto truth = boolean_to_integer(operand, v, type)) return std::move(*truth);
    const std::optional<IntegerRange> range = integer_range_named(type);
    if (!range) return v;
    // A text must spell an integer exactly; a number is rounded.
    const bool text =
        is_untyped_literal(operand) ||
        (operand.type && (*operand.type == ValueType::Text || *operand.type == ValueType::Varchar ||
                          *operand.type == ValueType::Char));
    const bool from_float = operand.type && is_float_type(*operand.type);
    return cast_to_integer(v, text, *range, from_float);
}

std::string boolean_as_text(const Node& operand, std::string v) {
    if (!operand.boolean && operand.type != ValueType::Boolean) return v;
    const Truth truth = truth_of(v);
    return truth == Truth::Unknown ? v : std::string(truth_text(truth));
}

namespace {

// What a cast reads: the operand's type decides a boolean's and a float's reading; `strict`
// says an integer must be spelt exactly (a text is cast), and `bound` is a VARCHAR(n)'s n.
struct CastOperand {
    const Node& node;
    bool strict = false;
    std::size_t bound = 0;
};

std::string cast_text_as(const CastOperand& from, std::string v, std::string_view type) {
    if (const auto range = integer_range_named(type)) {
        if (auto truth = boolean_to_integer(from.node, v, type)) return std::move(*truth);
        const bool from_float = from.node.type && is_float_type(*from.node.type);
        return cast_to_integer(v, from.strict, *range, from_float);
    }
    if (type.starts_with("NUMERIC") || type.starts_with("DECIMAL")) return cast_to_numeric(v, type);
    if (const auto single = single_precision_named(type)) {
        return float_cast_or_error(v, *single, from.node.type == ValueType::Real);
    }
    if (type == "INTERVAL" || type.starts_with("INTERVAL(")) return cast_to_interval(v, type);
    if (type == "UUID") {
        Result<std::string> uuid = read_uuid(v);
        return uuid ? std::move(*uuid) : make_error_text(uuid.error());
    }
    if (type == "DATE" || type.starts_with("TIMESTAMP")) return cast_to_datetime(v, type);
    if (parse_type_name(type) == ValueType::Time) return cast_to_time(v, type);
    if (parse_type_name(type) == ValueType::TimeTz) return cast_to_zoned_time(v, type);
    if (type == "BOOL" || type == "BOOLEAN") return boolean_cast(from.node, v, "t", "f");
    if (type == "JSON" || type == "JSONB") return cast_to_json(v, type == "JSONB");
    if (type == "BYTEA") return fn::bytea_input(v);
    const ValueType target = parse_type_name(type);
    if (target == ValueType::Text || target == ValueType::Varchar || target == ValueType::Char) {
        return text_cast(from.node, std::move(v), type, from.bound);
    }
    if (from.bound) return std::string(first_utf8_chars(v, from.bound));
    return v;
}

}  // namespace

std::string text_cast(const Node& operand, std::string v, std::string_view type,
                      std::size_t bound) {
    v = boolean_as_text(operand, std::move(v));
    const bool to_char = parse_type_name(type) == ValueType::Char;
    // A CHAR's padding is no part of its text.
    if (operand.type == ValueType::Char && !to_char) v.resize(without_blank_padding(v).size());
    if (!bound) return v;
    // A cast to CHAR(n) cuts the text to n characters and pads it to them with blanks.
    const std::string_view kept = first_utf8_chars(v, bound);
    return to_char ? blank_padded(kept, bound) : std::string(kept);
}

std::string cast_to_array(const std::string& v, std::string_view array_type, const Node& operand,
                          const EvalEnv& env) {
    const std::string_view element_type = trim(array_type.substr(0, array_type.rfind('[')));
    Result<fn::ArrayLiteral> array = fn::read_array_literal(v);
    if (!array) {
        // pg_index.indkey and the other catalog vectors are numbers between blanks.
        const bool vector = trim(v).find('{') == std::string::npos;
        auto numbers = vector ? fn::array_or_vector_elements(v) : std::nullopt;
        if (!numbers) return make_error_text(array.error());
        const std::size_t count = numbers->size();
        array = fn::ArrayLiteral{std::move(*numbers), {}, {}};
        if (count > 0) array->dimensions.push_back(count);
    }
    // Each element is cast from the operand's element type: ARRAY[1, 2.5]::int[] rounds its
    // numeric 2.5, '{1,2.5}'::int[] refuses the text "2.5" as a quoted literal is refused.
    Node element_operand;
    element_operand.type =
        env.table != nullptr ? array_element_type(operand, *env.table) : std::nullopt;
    const bool from_text = !element_operand.type || is_text_type(*element_operand.type);
    const CastOperand from{element_operand, from_text, bounded_text_length(element_type)};
    for (std::string& element : array->elements) {
        if (is_null_text(element)) continue;
        std::string cast = cast_text_as(from, element, element_type);
        if (is_error_text(cast)) return cast;
        // An interval element is written as its text, not as the evaluator's own form.
        element = presented_value_text(std::move(cast));
    }
    return fn::write_array_literal(*array);
}

std::string eval_cast_as(const Node& n, const EvalEnv& env) {
    std::string v = eval_node(*n.kids[0], env);
    if (is_null_text(v) || is_error_text(v)) return v;
    if (n.text.ends_with("]")) return cast_to_array(v, n.text, *n.kids[0], env);
    return cast_text_as({*n.kids[0], n.sub != 0, n.index}, v, n.text);
}

// The query's operators decide; phrases count word positions, which TO_TSVECTOR's vector
// no longer has, so its source text is read again when the compiler kept it.
std::string eval_text_search(const Node& n, const EvalEnv& env) {
    const std::string doc = eval_node(*n.kids[0], env);
    if (is_error_text(doc)) return doc;
    const std::string query_text = eval_node(*n.kids[1], env);
    if (is_error_text(query_text)) return query_text;
    if (is_null_text(doc) || is_null_text(query_text)) return null_text();
    auto query = fn::read_query(query_text);
    if (!query) return make_error_text(query.error());
    std::vector<std::string> words;
    if (n.kids.size() >= 3) {
        const std::string source = eval_node(*n.kids[2], env);
        if (is_error_text(source)) return source;
        words = fn::plain_words(source);
    } else {
        words = fn::document_words(doc);
    }
    return fn::ts_matches(*query, words) ? "t" : "f";
}

}  // namespace kivdb::expr
