// The INTERVAL literal: INTERVAL '2 hours' as the interval value text of its fields.
#include <cstdint>

#include "core/interval_input.h"
#include "core/number_text.h"
#include "core/quoting.h"
#include "core/text_util.h"
#include "expr/datetime_core.h"
#include "expr/functions/function_table.h"
#include "expr/value_text.h"

namespace kivdb {
namespace {

// How much of the interval a field qualifier keeps, from the year down.
enum class Kept : std::uint8_t { Years, Months, Days, Hours, Minutes, Seconds };

// INTERVAL '…' <fields>: the unit a bare number counts, and what is kept.
struct Qualifier {
    std::string_view words;
    std::string_view bare_unit;
    Kept kept;
};

constexpr Qualifier kQualifiers[] = {
    {"YEAR", "year", Kept::Years},
    {"MONTH", "month", Kept::Months},
    {"DAY", "day", Kept::Days},
    {"HOUR", "hour", Kept::Hours},
    {"MINUTE", "minute", Kept::Minutes},
    {"SECOND", "second", Kept::Seconds},
    {"YEAR TO MONTH", "month", Kept::Months},
    {"DAY TO HOUR", "hour", Kept::Hours},
    {"DAY TO MINUTE", "minute", Kept::Minutes},
    {"DAY TO SECOND", "second", Kept::Seconds},
    {"HOUR TO MINUTE", "minute", Kept::Minutes},
    {"HOUR TO SECOND", "second", Kept::Seconds},
    {"MINUTE TO SECOND", "second", Kept::Seconds},
};

// The qualifier `field` spells, its words parted by any white space; null for none.
const Qualifier* find_qualifier(std::string_view field) {
    std::string words;
    for (std::size_t i = 0; i < field.size();) {
        if (const std::size_t blank = whitespace_length_at(field, i); blank > 0) {
            words.push_back(' ');
            i += blank;
        } else {
            words.push_back(ascii_upper(field[i++]));
        }
    }
    for (const Qualifier& q : kQualifiers) {
        if (words == q.words) return &q;
    }
    return nullptr;
}

// The fields below the qualifier's last one dropped, toward zero, as PostgreSQL drops them.
IntervalParts kept_fields(IntervalParts v, Kept kept) {
    constexpr std::int64_t kMicrosPerHour = 3'600'000'000;
    constexpr std::int64_t kMicrosPerMinute = 60'000'000;
    switch (kept) {
        case Kept::Years:
            return {v.months / 12 * 12, 0, 0};
        case Kept::Months:
            return {v.months, 0, 0};
        case Kept::Days:
            return {v.months, v.days, 0};
        case Kept::Hours:
            return {v.months, v.days, v.micros / kMicrosPerHour * kMicrosPerHour};
        case Kept::Minutes:
            return {v.months, v.days, v.micros / kMicrosPerMinute * kMicrosPerMinute};
        case Kept::Seconds:
            return v;
    }
    return v;
}

// The literal read under its qualifier: a bare number counts the last field's unit.
std::string qualified_interval(const std::string& literal, std::string_view field) {
    const Qualifier* qualifier = find_qualifier(field);
    if (qualifier == nullptr) {
        return make_error_text("syntax error at or near \"" + std::string(field) + "\"");
    }
    const bool bare = parse_float_literal(trim(literal)).has_value();
    const Result<IntervalParts> read =
        read_interval(bare ? literal + " " + std::string(qualifier->bare_unit) : literal);
    if (!read) return make_error_text(read.error());
    return interval_text(kept_fields(*read, qualifier->kept));
}

// The quoted text after the word, its doubled quotes read as one; field words after it
// (INTERVAL '3' DAY, INTERVAL '1-2' YEAR TO MONTH) qualify it.
std::string fn_interval_literal(const CallArgs& args) {
    const std::string_view rest = trim(args.source().substr(8));
    const std::size_t close = rest.rfind('\'');
    if (close == std::string_view::npos) return interval_literal_text(rest);
    const std::optional<std::string> literal = read_quoted_literal(rest.substr(0, close + 1));
    if (!literal) return interval_literal_text(rest);
    const std::string_view field = trim(rest.substr(close + 1));
    if (field.empty()) return interval_literal_text(*literal);
    return qualified_interval(*literal, field);
}

// Everything after the word is the literal: an expression that begins with INTERVAL is
// never arithmetic at its top level.
constexpr FunctionDef kRows[] = {
    {"INTERVAL ", 0, 0, 0, FunctionForm::Prefix, &fn_interval_literal, returns("text", "interval")},
    {"INTERVAL'", 0, 0, 0, FunctionForm::Prefix, &fn_interval_literal, returns("text", "interval")},
};

}  // namespace

std::span<const FunctionDef> interval_functions() { return kRows; }

}  // namespace kivdb
