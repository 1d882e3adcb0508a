// Evaluation of CAST(... AS type), the JSON operators over JSON text and the "@@" match.
#include <cmath>
#include <optional>
#include <vector>

#include "expr/eval_internal.h"
#include "expr/datetime_core.h"
#include "expr/functions/datetime_parts.h"
#include "expr/functions/text_search_query.h"
#include "core/integer_range.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/decimal_arith.h"
#include "expr/text_scan.h"
#include "expr/value_text.h"

namespace kivdb::expr {
namespace {


bool is_float_type(std::string_view t) {
    return t == "REAL" || t == "FLOAT" || t == "DOUBLE" || t == "NUMERIC" || t == "DECIMAL";
}

// Bytes of a binary float type named in a cast (4 for REAL), nullopt for other types.
std::optional<int> float_precision_of(std::string_view t) {
    if (t == "REAL" || t == "FLOAT4") return 4;
    if (t == "FLOAT" || t == "FLOAT8" || t == "DOUBLE" || t == "DOUBLE PRECISION") return 8;
    return std::nullopt;
}

// Integer CAST: an integer text as is; a number (not a string) rounded half away from zero,
// as SQL rounds numerics; anything else the invalid-input error.
std::string cast_to_integer(const std::string& v, bool strict, const IntegerRange& range) {
    const std::string g(trim_quotes(v));
    std::optional<std::int64_t> n = parse_i64_opt(g);
    const auto x = n ? std::nullopt : parse_f64_opt(g);
    if (!n && !x) return "ERROR: invalid input syntax for type " + std::string(range.name) + ": \"" + g + "\"";
    if (!n && strict) {
        // A digit string too long for 64 bits is out of range, anything else is no integer.
        const bool digits = g.find_first_not_of("+-0123456789") == std::string::npos;
        return digits ? make_error_text(integer_text_range_error(range, g))
                      : "ERROR: invalid input syntax for type " + std::string(range.name) + ": \"" + g + "\"";
    }
    if (strict) {
        if (integer_range_error(range, *n)) return make_error_text(integer_text_range_error(range, g));
    }
    if (!n) {
        if (std::isnan(*x)) return "ERROR: cannot convert NaN to " + std::string(range.name);
        const double r = std::round(*x);
        if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
            return make_error_text(std::string(range.name) + " out of range");
        }
        n = static_cast<std::int64_t>(r);
    }
    if (auto out_of_range = integer_range_error(range, *n)) return make_error_text(*out_of_range);
    return std::to_string(*n);
}

// --- JSON over text ---------------------------------------------------------------------------

enum class Cut { String, Object, Array, Scalar };

Cut cut_kind(std::string_view r) {
    if (r.starts_with('"')) return Cut::String;
    if (r.starts_with('{')) return Cut::Object;
    if (r.starts_with('[')) return Cut::Array;
    return Cut::Scalar;
}

std::string cut_member(std::string_view r, Cut cut) {
    switch (cut) {
        case Cut::String: {
            const std::size_t end = r.find('"', 1);
            return std::string(end == std::string_view::npos ? r.substr(1) : r.substr(1, end - 1));
        }
        case Cut::Object:
        case Cut::Array: {
            const char open = cut == Cut::Object ? '{' : '[';
            const char close = cut == Cut::Object ? '}' : ']';
            int depth = 0;
            for (std::size_t i = 0; i < r.size(); ++i) {
                if (r[i] == open) ++depth;
                if (r[i] == close && --depth == 0) return std::string(r.substr(0, i + 1));
            }
            return std::string();
        }
        case Cut::Scalar: {
            const std::size_t end = r.find_first_of(",}");
            return std::string(trim(end == std::string_view::npos ? r : r.substr(0, end)));
        }
    }
    return std::string();
}

// The text after "key": in the document, trimmed, or nothing when the key is absent.
std::optional<std::string_view> member_rest(std::string_view json, std::string_view key) {
    const std::string needle = "\"" + std::string(key) + "\":";
    const std::size_t pos = json.find(needle);
    if (pos == std::string_view::npos) return std::nullopt;
    return trim(json.substr(pos + needle.size()));
}

std::optional<std::string> array_element(std::string_view json, std::size_t index) {
    const std::string_view t = trim(json);
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return std::nullopt;
    const std::string_view inner = t.substr(1, t.size() - 2);
    if (trim(inner).empty()) return std::nullopt;
    std::size_t count = 0;
    std::size_t start = 0;
    bool in_string = false;
    int depth = 0;
    for (std::size_t i = 0; i <= inner.size(); ++i) {
        if (i < inner.size()) {
            const char c = inner[i];
            if (c == '"' && (i == 0 || inner[i - 1] != '\\')) in_string = !in_string;
            if (in_string) continue;
            if (c == '[' || c == '{') ++depth;
            if (c == ']' || c == '}') --depth;
            if (c != ',' || depth != 0) continue;
        }
        if (count == index) return std::string(trim(inner.substr(start, i - start)));
        ++count;
        start = i + 1;
    }
    return std::nullopt;
}

std::optional<std::size_t> array_index(std::string_view key) {
    if (key.empty() || key.front() == '-') return std::nullopt;
    const auto n = parse_i64_opt(key);
    if (!n) return std::nullopt;
    return static_cast<std::size_t>(*n);
}

std::string eval_path(std::string current, const std::vector<std::string>& path, bool as_text) {
    for (const auto& element : path) {
        if (as_text && trim(current).starts_with('[')) {
            if (const auto index = array_index(element)) {
                auto item = array_element(current, *index);
                if (!item) return null_text();
                current = std::move(*item);
                continue;
            }
        }
        const auto rest = member_rest(current, element);
        if (!rest) return null_text();
        Cut cut = cut_kind(*rest);
        if (!as_text && cut == Cut::Array) cut = Cut::Scalar;
        current = cut_member(*rest, cut);
        if (!as_text && cut == Cut::String) current = "\"" + current + "\"";
    }
    return current;
}

std::string eval_member(const std::string& json, const std::string& key, bool as_text) {
    if (!as_text) {
        if (const auto index = array_index(key); index && trim(json).starts_with('[')) {
            auto item = array_element(json, *index);
            return item ? *item : null_text();
        }
    }
    const auto rest = member_rest(json, key);
    if (!rest) return null_text();
    const Cut cut = cut_kind(*rest);
    if (as_text) return cut_member(*rest, cut == Cut::String ? Cut::String : Cut::Scalar);
    std::string member = cut_member(*rest, cut);
    return cut == Cut::String ? "\"" + member + "\"" : member;
}

// A date or timestamp text in the form the type shows it: a DATE its day, a TIMESTAMP its wall
// clock (an offset written in it ignored, as PostgreSQL does), a TIMESTAMPTZ its instant in
// the session's zone. A text that does not read stays as it is, but for fields out of range.
std::string cast_to_datetime(const std::string& v, std::string_view type) {
    auto parts = fn::parse_timestamp_parts(v);
    if (!parts) {
        if (auto out_of_range = fn::date_field_range_error(v)) return *out_of_range;
        return v;
    }
    if (type == "DATE") return fn::format_date_parts(*parts);
    if (type.starts_with("TIMESTAMPTZ") || type.find("WITH TIME ZONE") != std::string_view::npos) {
        return fn::format_instant(fn::instant_micros_of(*parts));
    }
    parts->offset.reset();
    return fn::format_timestamp_parts(*parts);
}

}  // namespace

std::string eval_cast_as(const Node& n, const EvalEnv& env) {
    std::string v = eval_node(*n.kids[0], env);
    if (is_null_text(v) || is_error_text(v)) return v;
    if (const auto range = integer_range_named(n.text)) return cast_to_integer(v, n.sub != 0, *range);
    if (n.text.starts_with("NUMERIC") || n.text.starts_with("DECIMAL")) {
        return cast_to_numeric(v, n.text);
    }
    if (is_float_type(n.text)) {
        const auto x = parse_f64_opt(v);
        return x ? float_two_decimal_text(*x) : v;
    }
    if (const auto precision = float_precision_of(n.text)) {
        if (auto too_large = float_input_range_error(trim_quotes(v), *precision == 4)) {
            return make_error_text(*too_large);
        }
    }
    if (n.text == "INTERVAL") {
        return is_interval_text(v) ? v : interval_text(parse_interval(v));
    }
    if (n.text == "DATE" || n.text.starts_with("TIMESTAMP")) return cast_to_datetime(v, n.text);
    if (n.text == "BOOL" || n.text == "BOOLEAN") {
        return (v == "true" || v == "1" || v == "t") ? "t" : "f";
    }
    if (n.index) return std::string(first_utf8_chars(v, n.index));
    return v;
}

std::string eval_json(const Node& n, const EvalEnv& env) {
    std::string json = eval_node(*n.kids[0], env);
    if (is_error_text(json)) return json;
    switch (n.kind) {
        case NodeKind::JsonPathText: return eval_path(std::move(json), n.texts, true);
        case NodeKind::JsonPath: return eval_path(std::move(json), n.texts, false);
        case NodeKind::JsonMemberText: return eval_member(json, n.text, true);
        default: return eval_member(std::string(trim(json)), n.text, false);
    }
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
