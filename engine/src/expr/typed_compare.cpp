// Operands compared in their type: date and time operands read in their comparison type and
// ordered by their microseconds, text operands ordered as texts.
#include "expr/typed_compare.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "core/char_padding.h"
#include "core/date_codec.h"
#include "core/text_util.h"
#include "core/time_of_day.h"
#include "core/untyped_instants.h"
#include "core/zoned_time.h"
#include "expr/functions/datetime_parts.h"
#include "expr/value_text.h"

namespace kivdb::expr {

bool is_untyped_literal(const Node& n) {
    return n.kind == NodeKind::Const && !n.type && !is_null_text(n.text) && !is_error_text(n.text);
}

bool takes_interval_beside(std::optional<ValueType> other, char op) {
    if (other == ValueType::Interval) return op == '+' || op == '-';
    return op == '+' && (other == ValueType::Timestamp || other == ValueType::TimestampTz ||
                         other == ValueType::Time || other == ValueType::TimeTz);
}

namespace {

bool digits_at(std::string_view text, std::initializer_list<std::size_t> at) {
    return std::all_of(at.begin(), at.end(),
                       [&](std::size_t i) { return i < text.size() && is_ascii_digit(text[i]); });
}

// "2026-12-17…": a pinned date, timestamp or timestamp with zone.
bool begins_with_date(std::string_view text) {
    return text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
           digits_at(text, {0, 1, 2, 3, 5, 6, 8, 9});
}

// "04:10:00.123+00": a pinned current_time, a time of day followed by its zone.
bool is_zoned_time(std::string_view text) {
    return text.size() > 8 && text[2] == ':' && text[5] == ':' &&
           digits_at(text, {0, 1, 3, 4, 6, 7}) &&
           text.find_first_of("+-", 8) != std::string_view::npos;
}

}  // namespace

bool is_untyped_pinned_instant(const Node& n) {
    if (!untyped_instants_read() || !is_untyped_literal(n)) return false;
    return begins_with_date(n.text) || is_zoned_time(n.text);
}

bool is_ordered_datetime(ValueType t) {
    return t == ValueType::Date || t == ValueType::Timestamp || t == ValueType::TimestampTz ||
           t == ValueType::Time || t == ValueType::TimeTz;
}

namespace {

// The type two date and time types compare in; nullopt when there is none (TIME beside a date).
std::optional<ValueType> widened(ValueType a, ValueType b) {
    if (a == b) return a;
    const auto of_day = [](ValueType t) { return t == ValueType::Time || t == ValueType::TimeTz; };
    if (of_day(a) || of_day(b)) return std::nullopt;
    if (a == ValueType::TimestampTz || b == ValueType::TimestampTz) return ValueType::TimestampTz;
    return ValueType::Timestamp;
}

// A TIMETZ as one number ordered as timetz_cmp orders the values: its UTC microseconds of the
// day, then its zone (seconds west, which PostgreSQL's offsets of at most 16 hours keep below
// 2^17) in the low bits.
std::int64_t zoned_time_key(const ZonedTime& value) {
    constexpr std::int64_t kOffsetLimit = 57'599;  // 15:59:59
    const std::int64_t west = kOffsetLimit - std::clamp(value.offset, -kOffsetLimit, kOffsetLimit);
    return (value.micros - value.offset * kMicrosPerSecond) * (std::int64_t{1} << 17) + west;
}

// The value's microseconds in `type`: since midnight for a TIME, since 1970 for the others (a
// TIMESTAMPTZ's instant, a plain text read in the session's zone), zoned_time_key for a TIMETZ.
Result<std::int64_t> ordering_key(ValueType type, std::string_view text) {
    if (type == ValueType::Time) return parse_time_of_day(text);
    if (type == ValueType::TimeTz) {
        const Result<ZonedTime> value = parse_zoned_time(text);
        if (!value) return Error{value.error()};
        return zoned_time_key(*value);
    }
    const Result<fn::TimestampParts> parts = fn::read_datetime_parts(text, type);
    if (!parts) return Error{error_message_of(parts.error())};
    switch (type) {
        case ValueType::Date:
            return fn::days_of(*parts) * kMicrosPerDay;
        case ValueType::TimestampTz:
            return fn::zoned_instant_micros_of(*parts);
        default:
            return fn::local_micros_of(*parts);
    }
}

// Over pointers of either kind: the compiled kids, or two nodes of one comparison.
template <typename Operands>
std::optional<ValueType> common_type(const Operands& operands) {
    std::optional<ValueType> common;
    for (const auto& operand : operands) {
        if (is_untyped_literal(*operand)) continue;
        if (operand->kind == NodeKind::Const && is_null_text(operand->text)) continue;
        if (!operand->type || !is_ordered_datetime(*operand->type)) return std::nullopt;
        common = common ? widened(*common, *operand->type) : operand->type;
        if (!common) return std::nullopt;
    }
    return common;
}

}  // namespace

std::optional<ValueType> comparison_type(std::span<const NodePtr> operands) {
    return common_type(operands);
}

std::optional<ValueType> comparison_type(std::span<const Node* const> operands) {
    return common_type(operands);
}

std::optional<ValueType> comparison_type(const Node& a, const Node& b) {
    if (!a.type && !b.type) return std::nullopt;  // the common case: nothing typed to read
    const std::array<const Node*, 2> pair = {&a, &b};
    return common_type(pair);
}

bool is_text_like(ValueType t) {
    return t == ValueType::Text || t == ValueType::Varchar || t == ValueType::Char;
}

namespace {

// Of a text type, or a quoted literal of no declared type, which takes the type it meets.
bool text_or_untyped(const Node& n) {
    return (n.type && is_text_like(*n.type)) || is_untyped_literal(n);
}

}  // namespace

bool compares_as_text(const Node& a, const Node& b) {
    return text_or_untyped(a) && text_or_untyped(b);
}

bool compares_as_text(std::span<const Node* const> operands) {
    bool any = false;
    for (const Node* operand : operands) {
        if (operand->kind == NodeKind::Const && is_null_text(operand->text)) continue;
        if (!text_or_untyped(*operand)) return false;
        any = true;
    }
    return any;
}

int text_order(const Node& a, std::string_view av, const Node& b, std::string_view bv) {
    const bool a_char = a.type == ValueType::Char;
    const bool b_char = b.type == ValueType::Char;
    if (a_char || (b_char && is_untyped_literal(a))) av = without_blank_padding(av);
    if (b_char || (a_char && is_untyped_literal(b))) bv = without_blank_padding(bv);
    const int order = av.compare(bv);
    return (order > 0) - (order < 0);
}

Result<int> compare_as(ValueType type, std::string_view a, std::string_view b) {
    const Result<std::int64_t> x = ordering_key(type, a);
    if (!x) return Error{x.error()};
    const Result<std::int64_t> y = ordering_key(type, b);
    if (!y) return Error{y.error()};
    return *x < *y ? -1 : (*x > *y ? 1 : 0);
}

Result<std::string> value_text_as(ValueType type, std::string_view v) {
    if (type == ValueType::TimeTz) return zoned_time_text(v);
    const Result<std::int64_t> key = ordering_key(type, v);
    if (!key) return Error{key.error()};
    switch (type) {
        case ValueType::Time:
            return format_time_of_day(*key);
        case ValueType::Date:
            return fn::format_date_parts(fn::parts_from_micros(*key));
        case ValueType::TimestampTz:
            return fn::format_instant(*key);
        default:
            return fn::format_timestamp_parts(fn::parts_from_micros(*key));
    }
}

std::optional<std::string> unreadable_literal(std::span<const NodePtr> operands) {
    const std::optional<ValueType> type = comparison_type(operands);
    if (!type) return std::nullopt;
    for (const NodePtr& operand : operands) {
        if (!is_untyped_literal(*operand)) continue;
        const Result<std::int64_t> key = ordering_key(*type, operand->text);
        if (!key) return key.error();
    }
    return std::nullopt;
}

}  // namespace kivdb::expr
