// Key texts of values, rendered into a small stack buffer when they are numbers so that
// hashing a row allocates nothing; texts are hashed where they lie.
#include "query/value_key.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/interval.h"
#include "expr/array_order.h"
#include "expr/functions/json_value.h"

namespace kivdb {

namespace {

bool is_integer_type(ValueType type) {
    return type == ValueType::Integer || type == ValueType::BigInt || type == ValueType::SmallInt ||
           type == ValueType::Serial;
}

// A key text: a view of the value's own text, digits in a buffer, or an owned rendering.
class KeyText {
  public:
    KeyText() = default;
    KeyText(const KeyText&) = delete;
    KeyText& operator=(const KeyText&) = delete;

    void refer(std::string_view text) { view_ = text; }
    void integer(std::int64_t v) {
        const auto end = std::to_chars(buf_, buf_ + sizeof buf_, v).ptr;
        view_ = std::string_view(buf_, static_cast<std::size_t>(end - buf_));
    }
    void own(std::string text) {
        owned_ = std::move(text);
        view_ = owned_;
    }
    std::string_view view() const { return view_; }

  private:
    char buf_[24];
    std::string owned_;
    std::string_view view_;
};

// A float joins a NUMERIC of the same value: its shortest decimal text is the NUMERIC's
// normalised text (5.2 and 5.20, 5.0 and 5).
void render_join_float(double f, KeyText& out) {
    if (std::isfinite(f) && std::floor(f) == f && std::fabs(f) < 9e15) {
        out.integer(static_cast<std::int64_t>(f));
    } else {
        out.own(float_to_text(f));
    }
}

// A NUMERIC's text without trailing zero decimals; a short whole value as its integer.
void render_numeric(const CellView& v, KeyText& out) {
    if (!v.text.empty()) return out.own(normalised_numeric_text(v.to_value()));
    std::int64_t coefficient = v.int_val;
    std::uint16_t scale = v.scale;
    while (scale > 0 && coefficient % 10 == 0) {
        coefficient /= 10;
        --scale;
    }
    if (scale == 0 || coefficient == 0) return out.integer(coefficient);
    out.own(format_numeric(coefficient, scale));
}

// The key text of a non-NULL value.
void render(const CellView& v, KeyStyle style, KeyText& out) {
    if (is_integer_type(v.value_type)) return out.integer(v.int_val);
    // jsonb values of one value are one key ({"a": 1} and {"a": 1.0}).
    if (v.value_type == ValueType::Jsonb) return out.own(fn::jsonb_key_text(v.text));
    if (is_text_type(v.value_type)) return out.refer(v.text);
    // 1.5 and 1.50 are one key: a NUMERIC keys by its value, not its shown scale.
    if (v.value_type == ValueType::Numeric) return render_numeric(v, out);
    if (style == KeyStyle::Join && is_float_type(v.value_type)) {
        return render_join_float(v.float_val, out);
    }
    // Intervals of one span are one key ('1 mon' and '30 days'): the span's text.
    if (v.value_type == ValueType::Interval)
        return out.own(format_interval(interval_from_micros(v.int_val)));
    out.own(value_to_text(v.to_value()));
}

constexpr std::uint64_t kNullHash = 0x6e756c6c6b657931ULL;

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The integer a key text spells exactly as an integer renders ("-12", never "012" or "-0").
std::optional<std::int64_t> integer_spelled(std::string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    const std::size_t digits = text.front() == '-' ? 1 : 0;
    if (text.size() == digits || (text[digits] == '0' && text.size() > digits + 1)) {
        return std::nullopt;
    }
    if (digits == 1 && text[1] == '0') return std::nullopt;
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Integers hash by value, and so does any key text that spells one, so the two agree without
// rendering the integer.
std::uint64_t text_hash(std::string_view text) {
    if (const auto v = integer_spelled(text)) return mix(static_cast<std::uint64_t>(*v));
    return std::hash<std::string_view>{}(text);
}

// Equality without rendering when both values are of one kind whose text is a function of
// the payload alone; nothing when the texts must decide.
std::optional<bool> equal_in_place(const CellView& a, const CellView& b) {
    if (is_integer_type(a.value_type) && is_integer_type(b.value_type)) {
        return a.int_val == b.int_val;
    }
    const bool jsonb = a.value_type == ValueType::Jsonb || b.value_type == ValueType::Jsonb;
    if (!jsonb && is_text_type(a.value_type) && is_text_type(b.value_type)) {
        return a.text == b.text;
    }
    if (a.value_type == ValueType::Numeric && b.value_type == ValueType::Numeric) {
        if (a.scale == b.scale && a.text.empty() && b.text.empty()) return a.int_val == b.int_val;
        return compare_numeric_values(a.to_value(), b.to_value()) == 0;
    }
    return std::nullopt;
}

}  // namespace

std::uint64_t cell_key_hash(const CellView& value, KeyStyle style) {
    if (value.is_null) return kNullHash;
    if (is_integer_type(value.value_type)) return mix(static_cast<std::uint64_t>(value.int_val));
    KeyText text;
    render(value, style, text);
    return text_hash(text.view());
}

bool cell_keys_equal(const CellView& a, const CellView& b, KeyStyle style) {
    if (a.is_null || b.is_null) return a.is_null && b.is_null;
    if (const auto same = equal_in_place(a, b)) return *same;
    KeyText x;
    KeyText y;
    render(a, style, x);
    render(b, style, y);
    return x.view() == y.view();
}

std::uint64_t value_key_hash(const Value& value, KeyStyle style) {
    return cell_key_hash(CellView::of(value), style);
}

bool value_keys_equal(const Value& a, const Value& b, KeyStyle style) {
    return cell_keys_equal(CellView::of(a), CellView::of(b), style);
}

Value array_group_key(Value array, std::optional<ValueType> element) {
    if (!element || array.is_null) return array;
    return Value::typed_text(expr::array_equality_text(value_to_text(array), *element),
                             array.value_type);
}

std::uint64_t values_key_hash(std::span<const Value> values) {
    std::uint64_t h = values.size();
    for (const Value& v : values) h = combine_key_hash(h, value_key_hash(v, KeyStyle::Group));
    return h;
}

bool values_keys_equal(std::span<const Value> a, std::span<const Value> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (!value_keys_equal(a[k], b[k], KeyStyle::Group)) return false;
    }
    return true;
}

}  // namespace kivdb
