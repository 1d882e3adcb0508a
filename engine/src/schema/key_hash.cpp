// Typed hashing and equality of key values.
#include "schema/key_hash.h"

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "core/interval.h"
#include "core/number_text.h"

namespace kivdb {

namespace {

// How a type's values are keyed: by integer payload, by text payload, as a number (NUMERIC and
// the floats, by their exact decimal value), or by the result text of their payload (dates,
// timestamps, booleans, intervals).
enum class KeyClass : std::uint8_t { Integer, Text, Number, Rendered };

KeyClass key_class(ValueType type) {
    switch (type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
            return KeyClass::Integer;
        case ValueType::Numeric:
        case ValueType::Real:
        case ValueType::DoublePrecision:
            return KeyClass::Number;
        default:
            return is_text_type(type) ? KeyClass::Text : KeyClass::Rendered;
    }
}

// Room for any result text a key value renders to without allocating: the longest is a
// double's positional notation (about 330 characters).
constexpr std::size_t kRenderedBytes = 400;

// A non-NULL key value's result text, built on the stack (value_to_text's text, byte for
// byte, except that floats are written positionally, as numbers of other types are). Text
// payloads are viewed where they are.
class RenderedKey {
  public:
    explicit RenderedKey(const CellView& cell) {
        switch (cell.value_type) {
            case ValueType::Integer:
            case ValueType::BigInt:
            case ValueType::SmallInt:
            case ValueType::Serial:
                append_integer(cell.int_val);
                return;
            case ValueType::Numeric:
                if (cell.text.empty()) {
                    append(format_numeric(cell.int_val, cell.scale));
                } else {
                    view_ = cell.text;
                }
                return;
            case ValueType::Real:
                append(float4_positional_text(cell.float_val));
                return;
            case ValueType::DoublePrecision:
                append(float8_positional_text(cell.float_val));
                return;
            case ValueType::Boolean:
                append(cell.int_val != 0 ? "t" : "f");
                return;
            case ValueType::Timestamp:
                append_timestamp(cell.int_val);
                return;
            case ValueType::Interval:
                // Intervals of one span are one key ('1 mon' and '30 days'): the span's text.
                owned_ = format_interval(interval_from_micros(cell.int_val));
                view_ = owned_;
                return;
            default:
                break;
        }
        if (is_text_type(cell.value_type)) {
            view_ = cell.text;
        } else {
            // A date renders within the string's own buffer; an interval, rare as a key, may
            // not.
            owned_ = value_to_text(cell.to_value());
            view_ = owned_;
        }
    }
    RenderedKey(const RenderedKey&) = delete;
    RenderedKey& operator=(const RenderedKey&) = delete;

    std::string_view view() const { return view_; }

  private:
    void append(std::string_view text) {
        const std::size_t n = std::min(text.size(), bytes_.size() - size_);
        text.copy(bytes_.data() + size_, n);
        size_ += n;
        view_ = {bytes_.data(), size_};
    }
    // Ends the text where a to_chars into the free bytes ended.
    void end_at(const char* end) {
        size_ = static_cast<std::size_t>(end - bytes_.data());
        view_ = {bytes_.data(), size_};
    }
    char* free_begin() { return bytes_.data() + size_; }
    char* free_end() { return bytes_.data() + bytes_.size(); }
    void append_integer(std::int64_t v) { end_at(std::to_chars(free_begin(), free_end(), v).ptr); }
    void append_padded(std::int64_t v) {
        if (v < 10) append("0");
        append_integer(v);
    }
    // As format_timestamp: the date, then the time of day.
    void append_timestamp(std::int64_t micros) { append(format_timestamp(micros)); }

    std::array<char, kRenderedBytes> bytes_{};
    std::size_t size_ = 0;
    std::string owned_;
    std::string_view view_;
};

// The integer whose decimal text is exactly `text` (no sign on zero, no leading zeros or plus).
std::optional<std::int64_t> canonical_integer(std::string_view text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    std::array<char, 24> back{};
    const char* back_end = std::to_chars(back.data(), back.data() + back.size(), v).ptr;
    if (std::string_view(back.data(), static_cast<std::size_t>(back_end - back.data())) != text) {
        return std::nullopt;
    }
    return v;
}

std::uint64_t mix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t integer_hash(std::int64_t v) { return mix(static_cast<std::uint64_t>(v)); }

// Whether `text` is a plain decimal: an optional "-", digits, and optionally a point and
// digits.
bool is_plain_decimal(std::string_view text) {
    std::size_t i = text.starts_with('-') ? 1 : 0;
    const std::size_t digits_from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == digits_from) return false;
    if (i == text.size()) return true;
    if (text[i] != '.' || ++i == text.size()) return false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i == text.size();
}

// Hash of the number a plain decimal text writes: texts of one value ("1", "1.00", "-0.0")
// hash alike, an integral value as that integer.
std::uint64_t decimal_hash(std::string_view text) {
    const bool negative = text.starts_with('-');
    std::string_view digits = text.substr(negative ? 1 : 0);
    std::string_view fraction;
    if (const std::size_t point = digits.find('.'); point != std::string_view::npos) {
        fraction = digits.substr(point + 1);
        digits = digits.substr(0, point);
    }
    while (fraction.ends_with('0')) fraction.remove_suffix(1);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (fraction.empty() && digits == "0") return integer_hash(0);
    if (fraction.empty() && digits.size() < 19) {
        std::int64_t v = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), v);
        return integer_hash(negative ? -v : v);
    }
    const std::hash<std::string_view> hash;
    std::uint64_t h = mix(hash(digits) ^ (negative ? 0x5bd1e995ULL : 0));
    return fraction.empty() ? h : mix(h ^ hash(fraction));
}

// Hash of a NUMERIC or float value by its exact decimal value.
std::uint64_t number_hash(const CellView& cell) {
    if (cell.value_type == ValueType::Numeric && cell.scale == 0 && cell.text.empty()) {
        return integer_hash(cell.int_val);
    }
    if (cell.value_type != ValueType::Numeric) {
        const double v = cell.float_val;
        constexpr double kTwoTo63 = 9223372036854775808.0;
        if (v == 0) return integer_hash(0);
        if (std::isfinite(v) && std::fabs(v) < kTwoTo63 && std::trunc(v) == v) {
            return integer_hash(static_cast<std::int64_t>(v));
        }
    }
    return key_text_hash(RenderedKey(cell).view());
}

// Equality of two values of one key class.
bool same_class_equal(KeyClass k, const CellView& a, const CellView& b) {
    switch (k) {
        case KeyClass::Integer:
            return a.int_val == b.int_val;
        case KeyClass::Text:
            return a.text == b.text;
        case KeyClass::Number:
            break;
        case KeyClass::Rendered:
            if (a.value_type != b.value_type) return RenderedKey(a).view() == RenderedKey(b).view();
            // One type renders its payload one to one; a boolean renders its truth.
            if (a.value_type == ValueType::Boolean) return (a.int_val != 0) == (b.int_val != 0);
            return a.int_val == b.int_val;
    }
    const bool a_numeric = a.value_type == ValueType::Numeric;
    const bool b_numeric = b.value_type == ValueType::Numeric;
    if (a_numeric && b_numeric) {
        if (a.scale == b.scale && a.text.empty() && b.text.empty()) return a.int_val == b.int_val;
        return compare_numeric_values(a.to_value(), b.to_value()) == 0;
    }
    // Floats compare as numbers (-0 equals 0), NaN equal to NaN; NUMERIC against a float by
    // result text.
    if (!a_numeric && !b_numeric) {
        return a.float_val == b.float_val || (std::isnan(a.float_val) && std::isnan(b.float_val));
    }
    return RenderedKey(a).view() == RenderedKey(b).view();
}

}  // namespace

std::uint64_t key_text_hash(std::string_view text) {
    if (const auto v = canonical_integer(text)) return integer_hash(*v);
    if (is_plain_decimal(text)) return decimal_hash(text);
    // A float's result text in exponent form hashes as the positional text its key renders.
    if (const auto positional = scientific_as_positional(text)) return key_text_hash(*positional);
    return std::hash<std::string_view>{}(text);
}

CellView key_cell_of(const Value& value) {
    return CellView::of(value);
}

std::uint64_t key_value_hash(const CellView& cell) {
    switch (key_class(cell.value_type)) {
        case KeyClass::Integer:
            return integer_hash(cell.int_val);
        case KeyClass::Text:
            return key_text_hash(cell.text);
        case KeyClass::Number:
            return number_hash(cell);
        case KeyClass::Rendered:
            break;
    }
    return key_text_hash(RenderedKey(cell).view());
}

std::uint64_t key_value_hash(const Value& value) { return key_value_hash(key_cell_of(value)); }

std::uint64_t combine_key_hash(std::uint64_t seed, std::uint64_t part) {
    return mix(seed ^ (part + kKeyHashSeed + (seed << 6) + (seed >> 2)));
}

bool key_value_equals_text(const CellView& cell, std::string_view text) {
    if (RenderedKey(cell).view() == text) return true;
    if (is_float_type(cell.value_type) && !cell.is_null) {
        const auto positional = scientific_as_positional(text);
        return positional && RenderedKey(cell).view() == *positional;
    }
    // A NUMERIC keys by its value: 1 matches the text 1.00 (a referencing column of another
    // scale), as the two hash alike.
    return cell.value_type == ValueType::Numeric && !cell.is_null && is_plain_decimal(text) &&
           compare_numeric_values(cell.to_value(), parse_value(text, ValueType::Numeric)) == 0;
}

bool key_value_equals_text(const Value& value, std::string_view text) {
    return key_value_equals_text(key_cell_of(value), text);
}

bool key_values_equal(const CellView& a, const CellView& b) {
    const KeyClass ka = key_class(a.value_type);
    const KeyClass kb = key_class(b.value_type);
    if (ka == kb) return same_class_equal(ka, a, b);
    if (kb == KeyClass::Text) return key_value_equals_text(a, b.text);
    if (ka == KeyClass::Text) return key_value_equals_text(b, a.text);
    return RenderedKey(a).view() == RenderedKey(b).view();
}

bool key_values_equal(const Value& a, const Value& b) {
    return key_values_equal(key_cell_of(a), key_cell_of(b));
}

}  // namespace kivdb
