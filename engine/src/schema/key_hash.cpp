// Typed hashing and equality of key values.
#include "schema/key_hash.h"

#include <array>
#include <charconv>
#include <functional>
#include <optional>
#include <string>

namespace kivdb {

namespace {

// How a type's values are keyed: by integer payload, by text payload, or by their rendering.
enum class KeyClass : std::uint8_t { Integer, Text, Rendered };

KeyClass key_class(ValueType type) {
    switch (type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
            return KeyClass::Integer;
        default:
            return is_text_type(type) ? KeyClass::Text : KeyClass::Rendered;
    }
}

// The decimal text of an integer, in a buffer on the stack.
struct IntegerText {
    std::array<char, 24> bytes{};
    std::size_t size = 0;
    explicit IntegerText(std::int64_t v) {
        size = static_cast<std::size_t>(
            std::to_chars(bytes.data(), bytes.data() + bytes.size(), v).ptr - bytes.data());
    }
    std::string_view view() const { return {bytes.data(), size}; }
};

// The integer whose decimal text is exactly `text` (no sign on zero, no leading zeros or plus).
std::optional<std::int64_t> canonical_integer(std::string_view text) {
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    if (IntegerText(v).view() != text) return std::nullopt;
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

}  // namespace

std::uint64_t key_text_hash(std::string_view text) {
    if (const auto v = canonical_integer(text)) return integer_hash(*v);
    return std::hash<std::string_view>{}(text);
}

CellView key_cell_of(const Value& value) {
    return CellView{value.value_type, value.is_null, value.int_val, value.float_val, value.text};
}

std::uint64_t key_value_hash(const CellView& cell) {
    switch (key_class(cell.value_type)) {
        case KeyClass::Integer:
            return integer_hash(cell.int_val);
        case KeyClass::Text:
            return key_text_hash(cell.text);
        case KeyClass::Rendered:
            break;
    }
    return key_text_hash(value_to_text(cell.to_value()));
}

std::uint64_t key_value_hash(const Value& value) { return key_value_hash(key_cell_of(value)); }

std::uint64_t combine_key_hash(std::uint64_t seed, std::uint64_t part) {
    return mix(seed ^ (part + kKeyHashSeed + (seed << 6) + (seed >> 2)));
}

bool key_value_equals_text(const CellView& cell, std::string_view text) {
    switch (key_class(cell.value_type)) {
        case KeyClass::Integer:
            return IntegerText(cell.int_val).view() == text;
        case KeyClass::Text:
            return cell.text == text;
        case KeyClass::Rendered:
            break;
    }
    return value_to_text(cell.to_value()) == text;
}

bool key_value_equals_text(const Value& value, std::string_view text) {
    return key_value_equals_text(key_cell_of(value), text);
}

bool key_values_equal(const CellView& a, const CellView& b) {
    const KeyClass ka = key_class(a.value_type);
    const KeyClass kb = key_class(b.value_type);
    if (ka == KeyClass::Integer && kb == KeyClass::Integer) return a.int_val == b.int_val;
    if (kb == KeyClass::Text) return key_value_equals_text(a, b.text);
    if (ka == KeyClass::Text) return key_value_equals_text(b, a.text);
    // NUMERIC renders its hundredths one to one.
    if (a.value_type == ValueType::Numeric && b.value_type == ValueType::Numeric) {
        return a.int_val == b.int_val;
    }
    if (kb == KeyClass::Integer) return key_value_equals_text(a, IntegerText(b.int_val).view());
    return key_value_equals_text(a, value_to_text(b.to_value()));
}

bool key_values_equal(const Value& a, const Value& b) {
    return key_values_equal(key_cell_of(a), key_cell_of(b));
}

}  // namespace kivdb
