// Integer type ranges by SQL type name.
#include "core/integer_range.h"

#include <array>
#include <limits>

#include "core/text_util.h"

namespace kivdb {

namespace {

// Resolves integer type names and value types to three shared ranges and words the errors for
// values that miss them. Lookups return copies, so callers never hold pointers into the table.
constexpr IntegerRange kSmallint{"smallint", -32768, 32767};
constexpr IntegerRange kInteger{"integer", std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()};
constexpr IntegerRange kBigint{"bigint", std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max()};

struct NamedRange {
    std::string_view sql_type;
    const IntegerRange* range;
};

constexpr std::array<NamedRange, 7> kNamedRanges = {{
    {"SMALLINT", &kSmallint},
    {"INT2", &kSmallint},
    {"INT", &kInteger},
    {"INT4", &kInteger},
    {"INTEGER", &kInteger},
    {"BIGINT", &kBigint},
    {"INT8", &kBigint},
}};

}  // namespace

std::optional<IntegerRange> integer_range_named(std::string_view sql_type) {
    for (const NamedRange& named : kNamedRanges) {
        // The input is trimmed and matched without regard to case, so " int4 " finds INTEGER's
        // range; the table's own spellings carry no spaces.
        if (iequals_ascii(named.sql_type, trim(sql_type))) return *named.range;
    }
    return std::nullopt;
}

IntegerRange integer_range_of(ValueType type) {
    return type == ValueType::SmallInt  ? kSmallint
           : type == ValueType::Integer ? kInteger
                                        : kBigint;
}

std::optional<std::string> integer_range_error(const IntegerRange& range, std::int64_t value) {
    // Both bounds are inclusive: 32767 passes for smallint, 32768 gives "smallint out of range".
    if (value >= range.low && value <= range.high) return std::nullopt;
    return std::string(range.name) + " out of range";
}

std::string integer_text_range_error(const IntegerRange& range, std::string_view text) {
    // The text is quoted trimmed but otherwise as written, so digits too long for 64 bits still
    // appear in full.
    return "value \"" + std::string(trim(text)) + "\" is out of range for type " +
           std::string(range.name);
}

}  // namespace kivdb
