// jsonb's own rules over the JSON value tree: the normal form (key order, the last duplicate,
// numbers as NUMERIC writes them) and the order jsonb values compare in.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "expr/functions/json_value.h"

namespace kivdb::fn {
namespace {

// The largest NUMERIC: this many digits before the point and after it. A jsonb number past
// them is refused, as PostgreSQL refuses it.
constexpr std::int64_t kMaxWholeDigits = 131072;
constexpr std::int64_t kMaxScale = 16383;
constexpr std::int64_t kMaxExponent = 1'000'000'000;

bool jsonb_key_less(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// A JSON number as its significant digits and the decimal point's place among them:
// value = 0.digits × 10^point, sign aside. `scale` is the count of fraction digits a NUMERIC
// keeps. Nothing when the number is past the largest NUMERIC.
struct Decimal {
    bool negative = false;
    std::string digits;  // whole and fraction digits as written, leading zeros included
    std::int64_t point = 0;
    std::int64_t scale = 0;
};

std::optional<Decimal> read_decimal(std::string_view text) {
    Decimal d;
    if (text.starts_with('-')) {
        d.negative = true;
        text.remove_prefix(1);
    }
    const std::size_t e = text.find_first_of("eE");
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        if (digits.starts_with('+')) digits.remove_prefix(1);
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
        if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        if (exponent > kMaxExponent || exponent < -kMaxExponent) return std::nullopt;
        text = text.substr(0, e);
    }
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    d.digits.assign(whole);
    d.digits.append(fraction);
    d.point = static_cast<std::int64_t>(whole.size()) + exponent;
    d.scale = std::max<std::int64_t>(0, static_cast<std::int64_t>(fraction.size()) - exponent);
    if (d.point > kMaxWholeDigits || d.scale > kMaxScale) return std::nullopt;
    return d;
}

// The number as PostgreSQL's NUMERIC writes it: no exponent, no leading zeros, as many
// fraction digits as it was written with (less the exponent), no "-" before a zero. Nothing
// past the largest NUMERIC.
std::optional<std::string> numeric_text(std::string_view text) {
    const std::optional<Decimal> d = read_decimal(text);
    if (!d) return std::nullopt;
    const auto size = static_cast<std::int64_t>(d->digits.size());
    std::string whole;
    std::string fraction;
    if (d->point <= 0) {
        fraction.assign(static_cast<std::size_t>(-d->point), '0');
        fraction += d->digits;
    } else if (d->point >= size) {
        whole = d->digits;
        whole.append(static_cast<std::size_t>(d->point - size), '0');
    } else {
        whole = d->digits.substr(0, static_cast<std::size_t>(d->point));
        fraction = d->digits.substr(static_cast<std::size_t>(d->point));
    }
    fraction.resize(static_cast<std::size_t>(d->scale), '0');
    const std::size_t first = whole.find_first_not_of('0');
    whole = first == std::string::npos ? "0" : whole.substr(first);
    const bool zero = d->digits.find_first_not_of('0') == std::string::npos;
    std::string out = d->negative && !zero ? "-" : "";
    out += whole;
    if (!fraction.empty()) out += "." + fraction;
    return out;
}

// The number's value as significant digits (no leading or trailing zeros) and the point's
// place; a zero has no digits.
struct Magnitude {
    bool negative = false;
    std::string digits;
    std::int64_t point = 0;
};

Magnitude magnitude_of(const std::string& text) {
    Magnitude m;
    const std::optional<Decimal> d = read_decimal(text);
    if (!d) return m;  // parse_jsonb refuses such numbers, so this is not met
    const std::size_t first = d->digits.find_first_not_of('0');
    if (first == std::string::npos) return m;
    const std::size_t last = d->digits.find_last_not_of('0');
    m.negative = d->negative;
    m.digits = d->digits.substr(first, last - first + 1);
    m.point = d->point - static_cast<std::int64_t>(first);
    return m;
}

// Whether a number of `value` is past the largest NUMERIC (normal form left it as written).
bool overflows_numeric(const JsonValue& value) {
    if (value.kind == JsonKind::Number) return !read_decimal(value.text);
    for (const JsonValue& item : value.items) {
        if (overflows_numeric(item)) return true;
    }
    for (const auto& member : value.members) {
        if (overflows_numeric(member.second)) return true;
    }
    return false;
}

int sign_of(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

int compare_numbers(const std::string& a, const std::string& b) {
    const Magnitude x = magnitude_of(a);
    const Magnitude y = magnitude_of(b);
    const int x_sign = x.digits.empty() ? 0 : (x.negative ? -1 : 1);
    const int y_sign = y.digits.empty() ? 0 : (y.negative ? -1 : 1);
    if (x_sign != y_sign || x_sign == 0) return sign_of(x_sign - y_sign);
    int c = x.point != y.point ? (x.point < y.point ? -1 : 1) : sign_of(x.digits.compare(y.digits));
    return x_sign * c;
}

int kind_rank(JsonKind kind) {
    switch (kind) {
        case JsonKind::Null:
            return 0;
        case JsonKind::String:
            return 1;
        case JsonKind::Number:
            return 2;
        case JsonKind::Boolean:
            return 3;
        case JsonKind::Array:
            return 4;
        case JsonKind::Object:
        case JsonKind::Verbatim:
            return 5;
    }
    return 0;
}

template <typename T>
int compare_sizes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

void normalise_jsonb(JsonValue& value) {
    if (value.kind == JsonKind::Number) {
        if (std::optional<std::string> normal = numeric_text(value.text)) value.text = *normal;
    }
    for (JsonValue& item : value.items) normalise_jsonb(item);
    if (value.kind != JsonKind::Object) return;
    auto& m = value.members;
    // Stable sort keeps duplicates in input order, so the last of each run is the one kept.
    std::stable_sort(m.begin(), m.end(),
                     [](const auto& a, const auto& b) { return jsonb_key_less(a.first, b.first); });
    std::vector<std::pair<std::string, JsonValue>> kept;
    kept.reserve(m.size());
    for (auto& member : m) {
        if (!kept.empty() && kept.back().first == member.first) {
            kept.back().second = std::move(member.second);
        } else {
            kept.push_back(std::move(member));
        }
    }
    m = std::move(kept);
    for (auto& member : m) normalise_jsonb(member.second);
}

Result<JsonValue> parse_jsonb(std::string_view text) {
    Result<JsonValue> value = parse_json(text);
    if (!value) return value;
    if (overflows_numeric(*value)) return Error{std::string("value overflows numeric format")};
    normalise_jsonb(*value);
    return value;
}

Result<std::string> jsonb_text(std::string_view text) {
    Result<JsonValue> value = parse_jsonb(text);
    if (!value) return Error{value.error()};
    return write_jsonb(*value);
}

namespace {

// Drops the fraction zeros of every number of a value in normal form.
void drop_fraction_zeros(JsonValue& value) {
    if (value.kind == JsonKind::Number && value.text.find('.') != std::string::npos) {
        value.text.erase(value.text.find_last_not_of('0') + 1);
        if (value.text.ends_with('.')) value.text.pop_back();
    }
    for (JsonValue& item : value.items) drop_fraction_zeros(item);
    for (auto& member : value.members) drop_fraction_zeros(member.second);
}

}  // namespace

std::string jsonb_key_text(std::string_view text) {
    Result<JsonValue> value = parse_jsonb(text);
    if (!value) return std::string(text);
    drop_fraction_zeros(*value);
    return write_jsonb(*value);
}

namespace {

int compare_within(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind) return kind_rank(a.kind) < kind_rank(b.kind) ? -1 : 1;
    switch (a.kind) {
        case JsonKind::Null:
            return 0;
        case JsonKind::Boolean:
            return static_cast<int>(a.boolean) - static_cast<int>(b.boolean);
        case JsonKind::Number:
            return compare_numbers(a.text, b.text);
        case JsonKind::String:
            return sign_of(a.text.compare(b.text));
        case JsonKind::Array:
            if (const int c = compare_sizes(a.items, b.items); c != 0) return c;
            for (std::size_t i = 0; i < a.items.size(); ++i) {
                if (const int c = compare_within(a.items[i], b.items[i]); c != 0) return c;
            }
            return 0;
        case JsonKind::Object:
            if (const int c = compare_sizes(a.members, b.members); c != 0) return c;
            for (std::size_t i = 0; i < a.members.size(); ++i) {
                if (const int c = sign_of(a.members[i].first.compare(b.members[i].first)); c != 0) {
                    return c;
                }
                if (const int c = compare_within(a.members[i].second, b.members[i].second);
                    c != 0) {
                    return c;
                }
            }
            return 0;
        case JsonKind::Verbatim:
            return sign_of(a.text.compare(b.text));
    }
    return 0;
}

bool is_empty_array(const JsonValue& value) {
    return value.kind == JsonKind::Array && value.items.empty();
}

}  // namespace

int compare_jsonb(const JsonValue& a, const JsonValue& b) {
    // An empty top-level array sorts below everything, null included, as in PostgreSQL (which
    // keeps a top-level scalar as a one-element array and compares arrays by size first).
    if (is_empty_array(a) || is_empty_array(b)) {
        return is_empty_array(a) == is_empty_array(b) ? 0 : (is_empty_array(a) ? -1 : 1);
    }
    return compare_within(a, b);
}

}  // namespace kivdb::fn
