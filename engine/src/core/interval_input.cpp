// Interval input: PostgreSQL's words ("1 day 2 hours ago", "3 4:05:06", "1-2") and, failing
// those, ISO 8601 durations ("P1Y2M3DT4H", "P0001-02-03T04:05:06"). Both follow PostgreSQL's
// reading step by step, so that a text reads to the same fields, or fails with the same error,
// as it does there: clients send interval texts written for PostgreSQL.
#include "core/interval_input.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <vector>

#include "core/date_codec.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

constexpr std::int64_t kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr std::int64_t kMicrosPerHour = 60 * kMicrosPerMinute;
constexpr std::int64_t kMonthsPerYear = 12;
constexpr int kDaysPerMonth = 30;

// Why a text is refused: it is in neither form, or a field leaves its width.
enum class Refusal : std::uint8_t { Syntax, FieldRange };
// What reading a piece gives: nothing when it read.
using Step = std::optional<Refusal>;

// The fields as PostgreSQL sums them while reading: years, months and days of 32 bits and
// microseconds of 64; a sum that leaves its width refuses the text.
struct Fields {
    std::int32_t years = 0;
    std::int32_t months = 0;
    std::int32_t days = 0;
    std::int64_t micros = 0;
};

bool fits_int32(std::int64_t v) {
    return v >= std::numeric_limits<std::int32_t>::min() &&
           v <= std::numeric_limits<std::int32_t>::max();
}

// A fraction (below 1 in size) of `scale` microseconds, rounded to the nearest microsecond.
bool add_fraction_micros(Fields& f, double fraction, std::int64_t scale) {
    if (fraction == 0) return true;
    fraction *= static_cast<double>(scale);
    auto micros = static_cast<std::int64_t>(fraction);
    fraction -= static_cast<double>(micros);
    if (fraction > 0.5) {
        ++micros;
    } else if (fraction < -0.5) {
        --micros;
    }
    return !__builtin_add_overflow(f.micros, micros, &f.micros);
}

// A fraction of `scale` days: whole days, the rest as time.
bool add_fraction_days(Fields& f, double fraction, int scale) {
    if (fraction == 0) return true;
    fraction *= scale;
    const auto days = static_cast<std::int32_t>(fraction);
    if (__builtin_add_overflow(f.days, days, &f.days)) return false;
    return add_fraction_micros(f, fraction - days, kMicrosPerDay);
}

// A fraction of `scale` years as whole months, rounded; nothing carries into days.
bool add_fraction_years(Fields& f, double fraction, int scale) {
    const auto months = static_cast<std::int32_t>(
        std::nearbyint(fraction * scale * static_cast<double>(kMonthsPerYear)));
    return !__builtin_add_overflow(f.months, months, &f.months);
}

bool add_micros(Fields& f, std::int64_t count, double fraction, std::int64_t scale) {
    std::int64_t micros = 0;
    if (__builtin_mul_overflow(count, scale, &micros) ||
        __builtin_add_overflow(f.micros, micros, &f.micros)) {
        return false;
    }
    return add_fraction_micros(f, fraction, scale);
}

bool add_days(Fields& f, std::int64_t count, int scale) {
    std::int32_t days = 0;
    return fits_int32(count) &&
           !__builtin_mul_overflow(static_cast<std::int32_t>(count), scale, &days) &&
           !__builtin_add_overflow(f.days, days, &f.days);
}

bool add_months(Fields& f, std::int64_t count) {
    return fits_int32(count) &&
           !__builtin_add_overflow(f.months, static_cast<std::int32_t>(count), &f.months);
}

bool add_years(Fields& f, std::int64_t count, int scale) {
    std::int32_t years = 0;
    return fits_int32(count) &&
           !__builtin_mul_overflow(static_cast<std::int32_t>(count), scale, &years) &&
           !__builtin_add_overflow(f.years, years, &f.years);
}

// Which field a unit counts in, and how many of that field's units it is worth.
enum class Field : std::uint8_t { Micros, Days, Months, Years };
struct Rule {
    Field field;
    std::int64_t scale;
};

constexpr Rule kHour = {Field::Micros, kMicrosPerHour};
constexpr Rule kMinute = {Field::Micros, kMicrosPerMinute};
constexpr Rule kSecond = {Field::Micros, kMicrosPerSecond};
constexpr Rule kDay = {Field::Days, 1};
constexpr Rule kWeek = {Field::Days, 7};
constexpr Rule kMonth = {Field::Months, 1};
constexpr Rule kYear = {Field::Years, 1};

// `count` and `fraction` (below 1 in size, of the same sign) of a unit.
bool add_count(Fields& f, Rule rule, std::int64_t count, double fraction) {
    const int scale = static_cast<int>(rule.scale);
    switch (rule.field) {
        case Field::Micros: return add_micros(f, count, fraction, rule.scale);
        case Field::Days: return add_days(f, count, scale) && add_fraction_days(f, fraction, scale);
        case Field::Months:
            return add_months(f, count) && add_fraction_days(f, fraction, kDaysPerMonth);
        case Field::Years:
            return add_years(f, count, scale) && add_fraction_years(f, fraction, scale);
    }
    return false;
}

// --- PostgreSQL's words ---------------------------------------------------------------------

enum class Unit : std::uint8_t {
    Microsecond,
    Millisecond,
    Second,
    Minute,
    Hour,
    Day,
    Week,
    Month,
    Year,
    Decade,
    Century,
    Millennium,
    Unset,       // no unit word read yet: a bare number counts seconds
    Numberless,  // a word no number may take: "ago", "quarter", "timezone"
};

// Indexed by Unit, up to Millennium.
constexpr std::array<Rule, 12> kUnitRules = {{
    {Field::Micros, 1},
    {Field::Micros, 1'000},
    kSecond,
    kMinute,
    kHour,
    kDay,
    kWeek,
    kMonth,
    kYear,
    {Field::Years, 10},
    {Field::Years, 100},
    {Field::Years, 1'000},
}};

constexpr std::uint32_t bit(Unit unit) { return 1U << static_cast<unsigned>(unit); }
constexpr std::uint32_t kSecondsBits =
    bit(Unit::Second) | bit(Unit::Millisecond) | bit(Unit::Microsecond);
constexpr std::uint32_t kClockBits = bit(Unit::Hour) | bit(Unit::Minute) | kSecondsBits;

struct UnitWord {
    std::string_view word;
    Unit unit;
};

// PostgreSQL's unit words. It compares at most ten letters, so "microsecon" stands for
// "microsecond(s)" and "millisecon" for "millisecond(s)".
constexpr UnitWord kUnitWords[] = {
    {"ago", Unit::Numberless},        {"c", Unit::Century},
    {"cent", Unit::Century},          {"centuries", Unit::Century},
    {"century", Unit::Century},       {"d", Unit::Day},
    {"day", Unit::Day},               {"days", Unit::Day},
    {"dec", Unit::Decade},            {"decade", Unit::Decade},
    {"decades", Unit::Decade},        {"decs", Unit::Decade},
    {"h", Unit::Hour},                {"hour", Unit::Hour},
    {"hours", Unit::Hour},            {"hr", Unit::Hour},
    {"hrs", Unit::Hour},              {"m", Unit::Minute},
    {"microsecon", Unit::Microsecond}, {"mil", Unit::Millennium},
    {"millennia", Unit::Millennium},  {"millennium", Unit::Millennium},
    {"millisecon", Unit::Millisecond}, {"mils", Unit::Millennium},
    {"min", Unit::Minute},            {"mins", Unit::Minute},
    {"minute", Unit::Minute},         {"minutes", Unit::Minute},
    {"mon", Unit::Month},             {"mons", Unit::Month},
    {"month", Unit::Month},           {"months", Unit::Month},
    {"ms", Unit::Millisecond},        {"msec", Unit::Millisecond},
    {"msecond", Unit::Millisecond},   {"mseconds", Unit::Millisecond},
    {"msecs", Unit::Millisecond},     {"qtr", Unit::Numberless},
    {"quarter", Unit::Numberless},    {"s", Unit::Second},
    {"sec", Unit::Second},            {"second", Unit::Second},
    {"seconds", Unit::Second},        {"secs", Unit::Second},
    {"timezone", Unit::Numberless},   {"us", Unit::Microsecond},
    {"usec", Unit::Microsecond},      {"usecond", Unit::Microsecond},
    {"useconds", Unit::Microsecond},  {"usecs", Unit::Microsecond},
    {"w", Unit::Week},                {"week", Unit::Week},
    {"weeks", Unit::Week},            {"y", Unit::Year},
    {"year", Unit::Year},             {"years", Unit::Year},
    {"yr", Unit::Year},               {"yrs", Unit::Year},
};

constexpr std::size_t kComparedLetters = 10;

std::optional<Unit> unit_named(std::string_view word) {
    word = word.substr(0, kComparedLetters);
    for (const UnitWord& u : kUnitWords) {
        if (u.word == word) return u.unit;
    }
    return std::nullopt;
}

// PostgreSQL's date words (months, week days, "epoch", the one-letter ISO fields ...): such a
// word stays a word when a number runs straight after it ("1h30m", "1d2h"), and only the units
// among them then read; any other word there makes the whole a date-like field.
constexpr std::string_view kDateWords[] = {
    "ad",      "allballs", "am",        "apr",       "april",    "at",       "aug",
    "august",  "bc",       "d",         "dec",       "december", "dow",      "doy",
    "dst",     "epoch",    "feb",       "february",  "fri",      "friday",   "h",
    "infinity", "isodow",  "isoyear",   "j",         "jan",      "january",  "jd",
    "jul",     "julian",   "july",      "jun",       "june",     "m",        "mar",
    "march",   "may",      "mm",        "mon",       "monday",   "nov",      "november",
    "now",     "oct",      "october",   "on",        "pm",       "s",        "sat",
    "saturday", "sep",     "sept",      "september", "sun",      "sunday",   "t",
    "thu",     "thur",     "thurs",     "thursday",  "today",    "tomorrow", "tue",
    "tues",    "tuesday",  "wed",       "wednesday", "weds",     "y",        "yesterday",
};

bool is_date_word(std::string_view word) {
    return std::find(std::begin(kDateWords), std::end(kDateWords), word) != std::end(kDateWords);
}

// The fields PostgreSQL cuts a text into: a number ("5", "1.5", ".5"), a date-like run
// ("1-2", or anything else it cannot read), a clock ("4:05:06"), a signed number or clock
// ("-1", "+02:03"), a word ("days", "ago").
enum class TokenKind : std::uint8_t { Number, Date, Clock, Signed, Word };
struct Token {
    TokenKind kind;
    std::string text;
};

// PostgreSQL cuts at most 25 fields into a work area of 256 bytes, each field followed by a
// terminator; a text that needs more is refused.
constexpr std::size_t kMaxTokens = 25;
constexpr std::size_t kWorkBytes = 256;

// White space and punctuation as the C library's classes have them.
bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_c_punct(char c) { return c > ' ' && c < 127 && !is_ascii_alpha(c) && !is_ascii_digit(c); }
bool is_c_alnum(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

class Cutter {
public:
    explicit Cutter(std::string_view text) : text_(text) {}

    // The fields, or nothing when the text cannot be cut into PostgreSQL's fields.
    std::optional<std::vector<Token>> cut() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (is_c_space(c)) {
                ++at_;
                continue;
            }
            if (tokens_.size() >= kMaxTokens) return std::nullopt;
            std::optional<TokenKind> kind;
            if (is_ascii_digit(c)) {
                kind = digits_first();
            } else if (c == '.') {
                kind = take(c) && take_while(is_ascii_digit) ? std::optional(TokenKind::Number)
                                                             : std::nullopt;
            } else if (is_ascii_alpha(c)) {
                kind = letters_first();
            } else if (c == '+' || c == '-') {
                kind = sign_first();
            } else if (is_c_punct(c)) {
                ++at_;  // a delimiter only
                continue;
            }
            if (!kind) return std::nullopt;
            tokens_.push_back({*kind, std::move(current_)});
            current_.clear();
            ++used_;  // the field's terminator
        }
        return std::move(tokens_);
    }

private:
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    bool take(char c) {
        if (used_ + 1 >= kWorkBytes) return false;
        current_ += ascii_lower(c);
        ++used_;
        ++at_;
        return true;
    }

    template <typename Pred>
    bool take_while(Pred pred) {
        while (at_ < text_.size() && pred(text_[at_])) {
            if (!take(text_[at_])) return false;
        }
        return true;
    }

    // "5", "4:05:06", "1-2", "1.5", "1.2.3", "1-x".
    std::optional<TokenKind> digits_first() {
        if (!take_while(is_ascii_digit)) return std::nullopt;
        const char next = peek();
        if (next == ':') {
            const bool ok =
                take_while([](char c) { return is_ascii_digit(c) || c == ':' || c == '.'; });
            return ok ? std::optional(TokenKind::Clock) : std::nullopt;
        }
        if (next != '-' && next != '/' && next != '.') return TokenKind::Number;
        const char delim = next;
        if (!take(delim)) return std::nullopt;
        if (!is_ascii_digit(peek())) {
            const bool ok = take_while([delim](char c) { return is_c_alnum(c) || c == delim; });
            return ok ? std::optional(TokenKind::Date) : std::nullopt;
        }
        if (!take_while(is_ascii_digit)) return std::nullopt;
        if (peek() != delim) return delim == '.' ? TokenKind::Number : TokenKind::Date;
        const bool ok = take_while([delim](char c) { return is_ascii_digit(c) || c == delim; });
        return ok ? std::optional(TokenKind::Date) : std::nullopt;
    }

    // A word, or a date-like run when what follows the letters makes one.
    std::optional<TokenKind> letters_first() {
        if (!take_while(is_ascii_alpha)) return std::nullopt;
        const char next = peek();
        const bool date = next == '-' || next == '/' || next == '.' ||
                          ((next == '+' || is_ascii_digit(next)) && !is_date_word(current_));
        if (!date) return TokenKind::Word;
        if (!take(next)) return std::nullopt;
        const bool ok = take_while([](char c) {
            return is_c_alnum(c) || c == '+' || c == '-' || c == '/' || c == '_' || c == '.' ||
                   c == ':';
        });
        return ok ? std::optional(TokenKind::Date) : std::nullopt;
    }

    // A sign, white space allowed after it, then digits (a signed number or clock) or letters.
    std::optional<TokenKind> sign_first() {
        if (!take(peek())) return std::nullopt;
        while (at_ < text_.size() && is_c_space(text_[at_])) ++at_;
        if (is_ascii_digit(peek())) {
            const bool ok = take_while([](char c) {
                return is_ascii_digit(c) || c == ':' || c == '.' || c == '-';
            });
            return ok ? std::optional(TokenKind::Signed) : std::nullopt;
        }
        if (is_ascii_alpha(peek())) {
            return take_while(is_ascii_alpha) ? std::optional(TokenKind::Word) : std::nullopt;
        }
        return std::nullopt;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t used_ = 0;
    std::string current_;
    std::vector<Token> tokens_;
};

// The C library's strtol at `pos`: white space, a sign, digits; `pos` moves past them, or stays
// when there are no digits (the value is then 0). False when the value leaves 64 bits.
bool read_c_integer(std::string_view text, std::size_t& pos, std::int64_t& value) {
    std::size_t at = pos;
    while (at < text.size() && is_c_space(text[at])) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    value = 0;
    if (at >= text.size() || !is_ascii_digit(text[at])) return true;
    bool fits = true;
    for (; at < text.size() && is_ascii_digit(text[at]); ++at) {
        const int digit = text[at] - '0';
        fits = fits && !__builtin_mul_overflow(value, 10, &value) &&
               !__builtin_sub_overflow(value, digit, &value);
    }
    // Summed negatively, so that the most negative value fits.
    if (fits && !negative) fits = !__builtin_mul_overflow(value, -1, &value);
    pos = at;
    return fits;
}

// A fraction written from its point ("." or ".25"): digits only after the point.
std::optional<double> fraction_of(std::string_view text) {
    if (text.empty() || text.front() != '.') return std::nullopt;
    for (char c : text.substr(1)) {
        if (!is_ascii_digit(c)) return std::nullopt;
    }
    if (text.size() == 1) return 0.0;
    const std::string digits(text);
    return std::strtod(digits.c_str(), nullptr);
}

// A clock in an interval, in microseconds: "H:M", "H:M:S[.f]", or "M:S.f" (a fraction makes
// two parts minutes and seconds).
Step read_clock(std::string_view text, std::int64_t& micros) {
    std::size_t pos = 0;
    std::int64_t hours = 0;
    if (!read_c_integer(text, pos, hours)) return Refusal::FieldRange;
    if (pos >= text.size() || text[pos] != ':') return Refusal::Syntax;
    ++pos;
    std::int64_t minutes = 0;
    std::int64_t seconds = 0;
    double fraction = 0;
    if (!read_c_integer(text, pos, minutes) || !fits_int32(minutes)) return Refusal::FieldRange;
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with('.')) {
        const std::optional<double> f = fraction_of(rest);
        if (!f) return Refusal::Syntax;
        fraction = *f;
        if (!fits_int32(hours)) return Refusal::FieldRange;
        seconds = minutes;
        minutes = hours;
        hours = 0;
    } else if (rest.starts_with(':')) {
        ++pos;
        if (!read_c_integer(text, pos, seconds) || !fits_int32(seconds)) return Refusal::FieldRange;
        const std::string_view tail = text.substr(pos);
        if (tail.starts_with('.')) {
            const std::optional<double> f = fraction_of(tail);
            if (!f) return Refusal::Syntax;
            fraction = *f;
        } else if (!tail.empty()) {
            return Refusal::Syntax;
        }
    } else if (!rest.empty()) {
        return Refusal::Syntax;
    }
    const double fraction_micros = std::nearbyint(fraction * static_cast<double>(kMicrosPerSecond));
    if (hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 60 ||
        fraction_micros < 0 || fraction_micros > static_cast<double>(kMicrosPerSecond)) {
        return Refusal::FieldRange;
    }
    micros = static_cast<std::int64_t>(fraction_micros);
    const std::array<std::pair<std::int64_t, std::int64_t>, 3> parts = {
        {{hours, kMicrosPerHour}, {minutes, kMicrosPerMinute}, {seconds, kMicrosPerSecond}}};
    for (const auto& [count, scale] : parts) {
        std::int64_t part = 0;
        if (__builtin_mul_overflow(count, scale, &part) ||
            __builtin_add_overflow(micros, part, &micros)) {
            return Refusal::FieldRange;
        }
    }
    return std::nullopt;
}

// The reading of the fields, from the last to the first so that a unit is met before its
// number.
struct WordsReading {
    Fields fields;
    std::uint32_t seen = 0;  // the units read so far, as bits: each may be given once
    Unit unit = Unit::Unset;
    bool ago = false;
};

// What a field read gives: a refusal, or the units it gave (none for a word).
struct FieldRead {
    Step step;
    std::uint32_t units = 0;
};

// A clock sets the time (it does not add to it) and makes a number before it count days.
FieldRead read_clock_field(std::string_view text, bool negative, WordsReading& r) {
    std::int64_t micros = 0;
    if (Step step = read_clock(text, micros)) return {step};
    if (negative && micros == std::numeric_limits<std::int64_t>::min()) {
        return {Refusal::FieldRange};
    }
    r.fields.micros = negative ? -micros : micros;
    r.unit = Unit::Day;
    return {std::nullopt, kClockBits};
}

// A number, "Y-M" years and months, or a number with a fraction, in the unit read after it.
FieldRead read_number_field(std::string_view text, WordsReading& r) {
    if (r.unit == Unit::Unset) r.unit = Unit::Second;
    std::size_t pos = 0;
    std::int64_t count = 0;
    if (!read_c_integer(text, pos, count)) return {Refusal::FieldRange};
    const bool negative = text.starts_with('-');
    double fraction = 0;
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with('-')) {
        std::size_t after = pos + 1;
        std::int64_t months = 0;
        if (!read_c_integer(text, after, months) || !fits_int32(months) || months < 0 ||
            months >= kMonthsPerYear) {
            return {Refusal::FieldRange};
        }
        if (after != text.size()) return {Refusal::Syntax};
        r.unit = Unit::Month;
        if (__builtin_mul_overflow(count, kMonthsPerYear, &count) ||
            __builtin_add_overflow(count, negative ? -months : months, &count)) {
            return {Refusal::FieldRange};
        }
    } else if (rest.starts_with('.')) {
        const std::optional<double> f = fraction_of(rest);
        if (!f) return {Refusal::Syntax};
        fraction = negative ? -*f : *f;
    } else if (!rest.empty()) {
        return {Refusal::Syntax};
    }
    if (r.unit == Unit::Numberless) return {Refusal::Syntax};
    const Unit unit = r.unit;
    if (!add_count(r.fields, kUnitRules[static_cast<std::size_t>(unit)], count, fraction)) {
        return {Refusal::FieldRange};
    }
    if (unit == Unit::Hour) r.unit = Unit::Day;
    return {std::nullopt, unit == Unit::Second && fraction != 0 ? kSecondsBits : bit(unit)};
}

FieldRead read_word_field(std::string_view word, WordsReading& r) {
    const std::optional<Unit> unit = unit_named(word);
    if (!unit) return {Refusal::Syntax};
    r.ago = r.ago || word == "ago";
    r.unit = *unit;
    return {};
}

FieldRead read_field(const Token& token, WordsReading& r) {
    switch (token.kind) {
        case TokenKind::Clock: return read_clock_field(token.text, false, r);
        case TokenKind::Signed:
            // A signed clock ("+02:03"); else a signed number.
            if (token.text.find(':') != std::string::npos) {
                WordsReading tried = r;
                const FieldRead clock = read_clock_field(std::string_view(token.text).substr(1),
                                                         token.text.front() == '-', tried);
                if (!clock.step) {
                    r = tried;
                    return clock;
                }
            }
            return read_number_field(token.text, r);
        case TokenKind::Date:
        case TokenKind::Number: return read_number_field(token.text, r);
        case TokenKind::Word: return read_word_field(token.text, r);
    }
    return {Refusal::Syntax};
}

bool negate(Fields& f) {
    if (f.micros == std::numeric_limits<std::int64_t>::min() ||
        f.days == std::numeric_limits<std::int32_t>::min() ||
        f.months == std::numeric_limits<std::int32_t>::min() ||
        f.years == std::numeric_limits<std::int32_t>::min()) {
        return false;
    }
    f = {-f.years, -f.months, -f.days, -f.micros};
    return true;
}

Step read_words(std::string_view text, Fields& out) {
    const std::optional<std::vector<Token>> tokens = Cutter(text).cut();
    if (!tokens) return Refusal::Syntax;
    WordsReading r;
    for (auto it = tokens->rbegin(); it != tokens->rend(); ++it) {
        const FieldRead field = read_field(*it, r);
        if (field.step) return field.step;
        if ((r.seen & field.units) != 0) return Refusal::Syntax;
        r.seen |= field.units;
    }
    if (r.seen == 0) return Refusal::Syntax;
    if (r.ago && !negate(r.fields)) return Refusal::FieldRange;
    out = r.fields;
    return std::nullopt;
}

// --- ISO 8601 -------------------------------------------------------------------------------

// A number as the C library's strtod reads it (exponents too), up to 10^15 in size, split into
// its whole part and the fraction of the same sign.
Step read_iso_number(std::string_view text, std::size_t& pos, std::int64_t& whole,
                     double& fraction) {
    if (pos >= text.size()) return Refusal::Syntax;
    const char first = text[pos];
    if (!is_ascii_digit(first) && first != '-' && first != '.') return Refusal::Syntax;
    const std::string rest(text.substr(pos));
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str() || errno != 0) return Refusal::Syntax;
    if (std::isnan(value) || value < -1.0e15 || value > 1.0e15) return Refusal::FieldRange;
    whole = value >= 0 ? static_cast<std::int64_t>(std::floor(value))
                       : -static_cast<std::int64_t>(std::floor(-value));
    fraction = value - static_cast<double>(whole);
    pos += static_cast<std::size_t>(end - rest.c_str());
    return std::nullopt;
}

std::size_t integer_width(std::string_view number) {
    if (number.starts_with('-')) number.remove_prefix(1);
    std::size_t width = 0;
    while (width < number.size() && is_ascii_digit(number[width])) ++width;
    return width;
}

struct IsoReading {
    std::string_view text;
    std::size_t pos = 1;  // past the "P"
    bool date_part = true;
    bool have_field = false;
    Fields fields;
};

Step add_iso(IsoReading& r, Rule rule, std::int64_t whole, double fraction) {
    if (!add_count(r.fields, rule, whole, fraction)) return Refusal::FieldRange;
    return std::nullopt;
}

// The next number of an alternative-format run, in `rule`'s unit.
Step add_next_iso(IsoReading& r, Rule rule) {
    std::int64_t whole = 0;
    double fraction = 0;
    if (Step step = read_iso_number(r.text, r.pos, whole, fraction)) return step;
    return add_iso(r, rule, whole, fraction);
}

bool at_end(const IsoReading& r) { return r.pos >= r.text.size(); }

// Goes on with the time part after a date part that ends in "T".
void start_time_part(IsoReading& r) {
    r.date_part = false;
    r.have_field = false;
}

// What ends a read: a refusal, the end of the text, or nothing to go on.
enum class Flow : std::uint8_t { Next, Done };
struct IsoStep {
    Step step;
    Flow flow = Flow::Next;
};

// "YYYY-MM-DD" after the "P" (its years already read), up to the end or a "T".
IsoStep read_iso_extended_date(IsoReading& r) {
    if (Step step = add_next_iso(r, kMonth)) return {step};
    if (at_end(r)) return {std::nullopt, Flow::Done};
    if (r.text[r.pos] == 'T') return {};
    if (r.text[r.pos] != '-') return {Refusal::Syntax};
    ++r.pos;
    if (Step step = add_next_iso(r, kDay)) return {step};
    if (at_end(r)) return {std::nullopt, Flow::Done};
    if (r.text[r.pos] == 'T') return {};
    return {Refusal::Syntax};
}

IsoStep read_iso_date_field(IsoReading& r, std::size_t start, char unit, std::int64_t whole,
                            double fraction) {
    switch (unit) {
        case 'Y': return {add_iso(r, kYear, whole, fraction)};
        case 'M': return {add_iso(r, kMonth, whole, fraction)};
        case 'W': return {add_iso(r, kWeek, whole, fraction)};
        case 'D': return {add_iso(r, kDay, whole, fraction)};
        case 'T':
        case '\0':
            if (integer_width(r.text.substr(start)) == 8 && !r.have_field) {
                // "YYYYMMDD", the basic alternative format.
                if (!add_years(r.fields, whole / 10000, 1) ||
                    !add_months(r.fields, (whole / 100) % 100) ||
                    !add_days(r.fields, whole % 100, 1) ||
                    !add_fraction_micros(r.fields, fraction, kMicrosPerDay)) {
                    return {Refusal::FieldRange};
                }
                if (unit == '\0') return {std::nullopt, Flow::Done};
                start_time_part(r);
                return {};
            }
            [[fallthrough]];
        case '-':
            // "YYYY-MM-DD", the extended alternative format.
            if (r.have_field) return {Refusal::Syntax};
            if (Step step = add_iso(r, kYear, whole, fraction)) return {step};
            if (unit == '\0') return {std::nullopt, Flow::Done};
            if (unit == 'T') {
                start_time_part(r);
                return {};
            }
            return read_iso_extended_date(r);
        default: return {Refusal::Syntax};
    }
}

// "HH:MM:SS" after the "T" (its hours already read), up to the end.
IsoStep read_iso_extended_time(IsoReading& r) {
    if (Step step = add_next_iso(r, kMinute)) return {step};
    if (at_end(r)) return {std::nullopt, Flow::Done};
    if (r.text[r.pos] != ':') return {Refusal::Syntax};
    ++r.pos;
    if (Step step = add_next_iso(r, kSecond)) return {step};
    if (at_end(r)) return {std::nullopt, Flow::Done};
    return {Refusal::Syntax};
}

IsoStep read_iso_time_field(IsoReading& r, std::size_t start, char unit, std::int64_t whole,
                            double fraction) {
    switch (unit) {
        case 'H': return {add_iso(r, kHour, whole, fraction)};
        case 'M': return {add_iso(r, kMinute, whole, fraction)};
        case 'S': return {add_iso(r, kSecond, whole, fraction)};
        case '\0':
            if (integer_width(r.text.substr(start)) == 6 && !r.have_field) {
                // "HHMMSS", the basic alternative format; its fraction counts microseconds.
                if (!add_micros(r.fields, whole / 10000, 0, kMicrosPerHour) ||
                    !add_micros(r.fields, (whole / 100) % 100, 0, kMicrosPerMinute) ||
                    !add_micros(r.fields, whole % 100, 0, kMicrosPerSecond) ||
                    !add_fraction_micros(r.fields, fraction, 1)) {
                    return {Refusal::FieldRange};
                }
                return {std::nullopt, Flow::Done};
            }
            [[fallthrough]];
        case ':':
            // "HH:MM:SS", the extended alternative format.
            if (r.have_field) return {Refusal::Syntax};
            if (Step step = add_iso(r, kHour, whole, fraction)) return {step};
            if (unit == '\0') return {std::nullopt, Flow::Done};
            return read_iso_extended_time(r);
        default: return {Refusal::Syntax};
    }
}

Step read_iso(std::string_view text, Fields& out) {
    if (text.size() < 2 || text.front() != 'P') return Refusal::Syntax;
    IsoReading r;
    r.text = text;
    while (!at_end(r)) {
        if (text[r.pos] == 'T') {
            start_time_part(r);
            ++r.pos;
            continue;
        }
        const std::size_t start = r.pos;
        std::int64_t whole = 0;
        double fraction = 0;
        if (Step step = read_iso_number(text, r.pos, whole, fraction)) return step;
        const char unit = at_end(r) ? '\0' : text[r.pos++];
        const bool date_part = r.date_part;
        const IsoStep field = date_part ? read_iso_date_field(r, start, unit, whole, fraction)
                                        : read_iso_time_field(r, start, unit, whole, fraction);
        if (field.step) return field.step;
        if (field.flow == Flow::Done) break;
        // A field with its designator; an alternative-format run went on by itself.
        const bool designated = std::string_view(date_part ? "YMWD" : "HMS").find(unit) !=
                                std::string_view::npos;
        if (designated) r.have_field = true;
    }
    out = r.fields;
    return std::nullopt;
}

std::string refusal_text(Refusal refusal, std::string_view text) {
    const char* what = refusal == Refusal::Syntax ? "invalid input syntax for type interval: \""
                                                  : "interval field value out of range: \"";
    return what + std::string(text) + "\"";
}

}  // namespace

Result<IntervalParts> read_interval(std::string_view text) {
    Fields fields;
    Step step = read_words(text, fields);
    if (step == Refusal::Syntax) step = read_iso(text, fields);
    if (step) return Error{refusal_text(*step, text)};
    const std::int64_t months = std::int64_t{fields.years} * kMonthsPerYear + fields.months;
    if (!fits_int32(months)) return Error{"interval out of range"};
    const IntervalParts parts{months, fields.days, fields.micros};
    if (std::optional<std::string> refused = interval_range_error(parts)) return Error{*refused};
    return parts;
}

std::optional<std::string> interval_input_error(std::string_view text) {
    Result<IntervalParts> read = read_interval(text);
    if (read) return std::nullopt;
    return read.error();
}

IntervalParts parse_interval(std::string_view text) {
    Result<IntervalParts> read = read_interval(text);
    return read ? *read : IntervalParts{};
}

}  // namespace kivdb
