// The type of generate_series' values.
#include "query/series_type.h"

#include "core/scanners.h"
#include "core/text_util.h"
#include "query/expression_typing.h"

namespace kivdb {

// Picks the type in two steps: the first argument alone decides for timestamps and dates, then the
// arguments are scanned in turn for the widest number type. An empty list falls through both steps
// and gives Integer.
std::optional<ValueType> series_type(std::string_view arguments) {
    ValueType type = ValueType::Integer;
    const auto all = split_top_level_commas(arguments);
    if (const auto first = all.empty() ? std::nullopt : expression_type(trim(all[0]), nullptr)) {
        if (*first == ValueType::Timestamp) return ValueType::Timestamp;
        if (*first == ValueType::Date || *first == ValueType::TimestampTz) {
            return ValueType::TimestampTz;
        }
    }
    for (std::string_view argument : all) {
        const auto t = expression_type(trim(argument), nullptr);
        if (!t || *t == ValueType::Integer || *t == ValueType::SmallInt) continue;
        if (*t == ValueType::Numeric) return ValueType::Numeric;
        if (*t != ValueType::BigInt) return std::nullopt;
        // BigInt is remembered rather than returned, since a later argument may still be Numeric:
        // Integer, BigInt, Numeric gives Numeric.
        type = ValueType::BigInt;
    }
    return type;
}

}  // namespace kivdb
