// The ranges of the integer types: SMALLINT, INTEGER and BIGINT hold 16, 32 and 64 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/value.h"

namespace kivdb {

struct IntegerRange {
    std::string_view name;  // as PostgreSQL names it in messages: "smallint", "integer", "bigint"
    std::int64_t low;
    std::int64_t high;
};

// The range of an integer type written in SQL (any case: SMALLINT, INT2, INT, INT4, INTEGER,
// BIGINT, INT8); nullopt for any other type name.
std::optional<IntegerRange> integer_range_named(std::string_view sql_type);

// The range of a value of `type`: SMALLINT's, INTEGER's, and BIGINT's for any other type (a
// SERIAL's counter is the table's to keep in range).
IntegerRange integer_range_of(ValueType type);

// "smallint out of range" (and so on) when `value` lies outside `range`; nullopt inside it.
std::optional<std::string> integer_range_error(const IntegerRange& range, std::int64_t value);

// The refusal of a text input outside `range`, as PostgreSQL words it for a quoted value:
// value "40000" is out of range for type smallint.
std::string integer_text_range_error(const IntegerRange& range, std::string_view text);

}  // namespace kivdb
