// Template fields of a datetime: a keyword at each position (longest first, in capitals, in
// small letters, names also capitalised), an optional FM/TM prefix before it and a TH/th/SP
// suffix after it; anything else, text in double quotes among it, is copied.
#include "expr/functions/datetime_template.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "core/text_util.h"
#include "core/time_zone.h"
#include "expr/functions/julian_days.h"
#include "expr/functions/ordinal_suffix.h"
#include "expr/value_text.h"

namespace kivdb::fn {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                   "Thursday", "Friday", "Saturday"};
// December first: an interval's negative month counts back from it.
constexpr std::array<std::string_view, 12> kRomanMonths = {"XII", "XI", "X",  "IX",  "VIII", "VII",
                                                           "VI",  "V",  "IV", "III", "II",   "I"};

// What a field is written from: the parts, the modifiers around its keyword and the letter
// case the keyword was written in.
struct FieldInput {
    const TimestampParts& p;
    bool interval = false;
    bool fill = false;       // FM: no padding
    bool translate = false;  // TM: names unpadded
    TemplateLetters letters = TemplateLetters::Upper;
};

using FieldWriter = std::string (*)(const FieldInput&);

enum Trait : std::uint8_t {
    kOrdinal = 1,   // a number that takes the TH suffix
    kCalendar = 2,  // refused for an interval: it names a calendar day or zone
    kNamed = 4,     // also matched capitalised ("Month"); names follow the case
    kDigits = 8,    // digits without an ordinal: read as a number
};

struct Keyword {
    std::string_view upper;
    FieldWriter write;
    std::uint8_t traits = 0;
};

// printf's "%0*lld": the sign counts in the width.
std::string number(std::int64_t n, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, static_cast<long long>(n));
    return buf;
}

// A field zero-padded to `width` characters (a minus sign among them) unless FM.
std::string fixed(const FieldInput& in, std::int64_t n, int width) {
    return number(n, in.fill ? 0 : width);
}

// A field padded to `width` digits, one more when `sign_of` is negative, unless FM. A clock
// field, month or year is its own `sign_of`; an ISO year is padded by its calendar year's.
std::string padded(const FieldInput& in, std::int64_t n, int width, std::int64_t sign_of) {
    return fixed(in, n, sign_of >= 0 ? width : width + 1);
}

std::string padded(const FieldInput& in, std::int64_t n, int width) {
    return padded(in, n, width, n);
}

std::string plain(std::int64_t n) { return std::to_string(n); }

std::string cased(std::string_view word, TemplateLetters letters) {
    if (letters == TemplateLetters::Upper) return to_upper_ascii(word);
    if (letters == TemplateLetters::Lower) return to_lower_ascii(word);
    return std::string(word);
}

// A full name, blank-padded to nine characters unless FM or TM.
std::string full_name(const FieldInput& in, std::string_view name) {
    std::string out = cased(name, in.letters);
    if (!in.fill && !in.translate && out.size() < 9) out.append(9 - out.size(), ' ');
    return out;
}

std::int64_t julian(const TimestampParts& p) { return julian_day(p.year, p.month, p.day); }
std::int64_t weekday(const TimestampParts& p) { return julian_weekday(julian(p)); }

// An interval counts a month as 30 days.
std::int64_t day_of_year(const FieldInput& in) {
    const TimestampParts& p = in.p;
    if (in.interval) return (p.year * 12 + p.month) * 30 + p.day;
    return julian(p) - julian_day(p.year, 1, 1) + 1;
}

std::int64_t week_year(const TimestampParts& p) { return iso_year_of(p.year, p.month, p.day); }

std::string_view name_of_month(const FieldInput& in) {
    return kMonths[static_cast<std::size_t>(in.p.month - 1)];
}

std::string meridiem(const FieldInput& in, bool dotted) {
    const bool pm = in.p.hour % 24 >= 12;
    const std::string_view word = dotted ? (pm ? "P.M." : "A.M.") : (pm ? "PM" : "AM");
    return cased(word, in.letters);
}

std::string era(const FieldInput& in, bool dotted) {
    const bool bc = in.p.year <= 0;
    const std::string_view word = dotted ? (bc ? "B.C." : "A.D.") : (bc ? "BC" : "AD");
    return cased(word, in.letters);
}

// The last `digits` digits of a year, with its sign.
std::string year_tail(const FieldInput& in, std::int64_t year, int digits) {
    std::int64_t modulus = 1;
    for (int i = 0; i < digits; ++i) modulus *= 10;
    return padded(in, year % modulus, digits, in.p.year);
}

std::string thousands_year(std::int64_t year) {
    const std::int64_t thousands = year / 1000;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld,%03lld", static_cast<long long>(thousands),
                  static_cast<long long>(year - thousands * 1000));
    return buf;
}

std::string century(const FieldInput& in) {
    const std::int64_t year = in.p.year;
    const std::int64_t cc =
        in.interval ? year / 100 : (year > 0 ? (year - 1) / 100 + 1 : year / 100 - 1);
    return cc >= -99 && cc <= 99 ? padded(in, cc, 2) : plain(cc);
}

std::string roman_month(const FieldInput& in) {
    const TimestampParts& p = in.p;
    if (p.month == 0 && p.year == 0) return {};
    std::size_t at = 0;
    if (p.month == 0) {
        at = p.year >= 0 ? 0 : 11;
    } else if (p.month < 0) {
        at = static_cast<std::size_t>(-(p.month + 1));
    } else {
        at = static_cast<std::size_t>(12 - p.month);
    }
    std::string out = cased(kRomanMonths[at], in.letters);
    if (!in.fill && out.size() < 4) out.append(4 - out.size(), ' ');
    return out;
}

// A zoned timestamp's abbreviation in the session's zone ("IST"); none without a zone.
std::string zone_name(const FieldInput& in) {
    if (!in.p.offset) return {};
    const std::string name =
        session_time_zone().abbreviation_at(instant_micros_of(in.p) - kEpoch2000Micros);
    return in.letters == TemplateLetters::Lower ? to_lower_ascii(name) : name;
}

std::int64_t offset_of(const FieldInput& in) { return in.p.offset.value_or(0); }
char offset_sign(const FieldInput& in) { return offset_of(in) >= 0 ? '+' : '-'; }

std::string offset_hours(const FieldInput& in) {
    return offset_sign(in) + number(std::llabs(offset_of(in)) / 3'600, 2);
}

std::string offset_minutes(const FieldInput& in) {
    return number(std::llabs(offset_of(in)) % 3'600 / 60, 2);
}

// "+05:30", or "+02" on a whole hour.
std::string offset_text(const FieldInput& in) {
    const std::int64_t seconds = std::llabs(offset_of(in));
    std::string out = offset_sign(in) + number(seconds / 3'600, in.fill ? 0 : 2);
    if (seconds % 3'600 != 0) out += ":" + number(seconds % 3'600 / 60, 2);
    return out;
}

// The fraction of a second to `digits` places.
template <int digits>
std::string fraction(const FieldInput& in) {
    std::int64_t divisor = 1;
    for (int i = digits; i < 6; ++i) divisor *= 10;
    return number(in.p.micro / divisor, digits);
}

std::int64_t hour12(const TimestampParts& p) { return p.hour % 12 == 0 ? 12 : p.hour % 12; }

std::string seconds_of_day(const FieldInput& in) {
    return plain(in.p.hour * 3'600 + in.p.minute * 60 + in.p.second);
}

// One row a keyword; lower-case spellings match the same row.
constexpr std::array<Keyword, 54> kKeywords = {{
    {"A.D.", [](const FieldInput& in) { return era(in, true); }, kCalendar},
    {"B.C.", [](const FieldInput& in) { return era(in, true); }, kCalendar},
    {"AD", [](const FieldInput& in) { return era(in, false); }, kCalendar},
    {"BC", [](const FieldInput& in) { return era(in, false); }, kCalendar},
    {"A.M.", [](const FieldInput& in) { return meridiem(in, true); }},
    {"P.M.", [](const FieldInput& in) { return meridiem(in, true); }},
    {"AM", [](const FieldInput& in) { return meridiem(in, false); }},
    {"PM", [](const FieldInput& in) { return meridiem(in, false); }},
    {"HH", [](const FieldInput& in) { return padded(in, hour12(in.p), 2); }, kOrdinal},
    {"HH12", [](const FieldInput& in) { return padded(in, hour12(in.p), 2); }, kOrdinal},
    {"HH24", [](const FieldInput& in) { return padded(in, in.p.hour, 2); }, kOrdinal},
    {"MI", [](const FieldInput& in) { return padded(in, in.p.minute, 2); }, kOrdinal},
    {"SS", [](const FieldInput& in) { return padded(in, in.p.second, 2); }, kOrdinal},
    {"MS", &fraction<3>, kOrdinal},
    {"US", &fraction<6>, kOrdinal},
    {"FF1", &fraction<1>, kOrdinal},
    {"FF2", &fraction<2>, kOrdinal},
    {"FF3", &fraction<3>, kOrdinal},
    {"FF4", &fraction<4>, kOrdinal},
    {"FF5", &fraction<5>, kOrdinal},
    {"FF6", &fraction<6>, kOrdinal},
    {"SSSS", &seconds_of_day, kOrdinal},
    {"SSSSS", &seconds_of_day, kOrdinal},
    {"Y,YYY", [](const FieldInput& in) { return thousands_year(in.p.year); }, kOrdinal},
    {"YYYY", [](const FieldInput& in) { return padded(in, in.p.year, 4); }, kOrdinal},
    {"YYY", [](const FieldInput& in) { return year_tail(in, in.p.year, 3); }, kOrdinal},
    {"YY", [](const FieldInput& in) { return year_tail(in, in.p.year, 2); }, kOrdinal},
    {"Y", [](const FieldInput& in) { return year_tail(in, in.p.year, 1); }, kOrdinal},
    {"IYYY", [](const FieldInput& in) { return padded(in, week_year(in.p), 4, in.p.year); },
     kOrdinal},
    {"IYY", [](const FieldInput& in) { return year_tail(in, week_year(in.p), 3); }, kOrdinal},
    {"IY", [](const FieldInput& in) { return year_tail(in, week_year(in.p), 2); }, kOrdinal},
    {"I", [](const FieldInput& in) { return year_tail(in, week_year(in.p), 1); }, kOrdinal},
    {"MONTH", [](const FieldInput& in) { return full_name(in, name_of_month(in)); },
     kCalendar | kNamed},
    {"MON", [](const FieldInput& in) { return cased(name_of_month(in).substr(0, 3), in.letters); },
     kCalendar | kNamed},
    {"MM", [](const FieldInput& in) { return padded(in, in.p.month, 2); }, kOrdinal},
    {"DAY",
     [](const FieldInput& in) {
         return full_name(in, kDays[static_cast<std::size_t>(weekday(in.p))]);
     },
     kCalendar | kNamed},
    {"DY",
     [](const FieldInput& in) {
         return cased(kDays[static_cast<std::size_t>(weekday(in.p))].substr(0, 3), in.letters);
     },
     kCalendar | kNamed},
    {"DDD", [](const FieldInput& in) { return fixed(in, day_of_year(in), 3); }, kOrdinal},
    {"IDDD",
     [](const FieldInput& in) {
         return fixed(in, iso_day_of_year(in.p.year, in.p.month, in.p.day), 3);
     },
     kOrdinal},
    {"DD", [](const FieldInput& in) { return fixed(in, in.p.day, 2); }, kOrdinal},
    {"D", [](const FieldInput& in) { return plain(weekday(in.p) + 1); }, kOrdinal | kCalendar},
    {"ID",
     [](const FieldInput& in) {
         const std::int64_t d = weekday(in.p);
         return plain(d == 0 ? 7 : d);
     },
     kOrdinal | kCalendar},
    {"W", [](const FieldInput& in) { return plain((in.p.day - 1) / 7 + 1); }, kOrdinal},
    {"WW", [](const FieldInput& in) { return fixed(in, (day_of_year(in) - 1) / 7 + 1, 2); },
     kOrdinal},
    {"IW",
     [](const FieldInput& in) {
         return fixed(in, iso_week_of(in.p.year, in.p.month, in.p.day), 2);
     },
     kOrdinal},
    {"CC", &century, kOrdinal},
    {"J", [](const FieldInput& in) { return plain(julian(in.p)); }, kOrdinal},
    {"Q",
     [](const FieldInput& in) {
         return in.p.month == 0 ? std::string() : plain((in.p.month - 1) / 3 + 1);
     },
     kOrdinal},
    {"RM", &roman_month},
    {"TZ", &zone_name, kCalendar},
    {"TZH", &offset_hours, kCalendar},
    {"TZM", &offset_minutes, kCalendar | kDigits},
    {"OF", &offset_text, kCalendar},
    // Fixed format: a matter for reading only.
    {"FX", [](const FieldInput&) { return std::string(); }},
}};

bool all_lower(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// How `text` spells the keyword, if it begins with it: in capitals, in small letters, or (a
// name) capitalised.
std::optional<TemplateLetters> spelled(std::string_view text, const Keyword& k) {
    if (!istarts_with_ascii(text, k.upper)) return std::nullopt;
    const std::string_view head = text.substr(0, k.upper.size());
    if (head == k.upper) return TemplateLetters::Upper;
    if (all_lower(head)) return TemplateLetters::Lower;
    if ((k.traits & kNamed) && head[0] == k.upper[0] && all_lower(head.substr(1))) {
        return TemplateLetters::Capitalized;
    }
    return std::nullopt;
}

// The longest keyword `text` begins with: its row and spelling.
std::optional<std::pair<std::size_t, TemplateLetters>> keyword_at(std::string_view text) {
    std::optional<std::pair<std::size_t, TemplateLetters>> best;
    for (std::size_t k = 0; k < kKeywords.size(); ++k) {
        const auto letters = spelled(text, kKeywords[k]);
        if (letters && (!best || kKeywords[k].upper.size() > kKeywords[best->first].upper.size())) {
            best = std::pair{k, *letters};
        }
    }
    return best;
}

// A two-letter modifier in capitals or small letters at the start of `text`.
bool modifier_at(std::string_view text, std::string_view upper) {
    if (!istarts_with_ascii(text, upper)) return false;
    const std::string_view head = text.substr(0, upper.size());
    return head == upper || all_lower(head);
}

void add_literal(std::vector<TemplateNode>& nodes, char c, bool quoted) {
    TemplateNode n;
    n.literal = c;
    n.quoted = quoted;
    nodes.push_back(n);
}

// The nodes of a double-quoted text from `at` (on its opening quote); a backslash takes the
// character after it as it stands. Answers the position after the closing quote.
std::size_t read_quoted(std::string_view format, std::size_t at, std::vector<TemplateNode>& nodes) {
    for (++at; at < format.size(); ++at) {
        if (format[at] == '"') return at + 1;
        if (format[at] == '\\' && at + 1 < format.size()) ++at;
        add_literal(nodes, format[at], true);
    }
    return at;
}

// The modifiers before a keyword; answers how many characters they take.
std::size_t read_prefix(std::string_view rest, TemplateNode& n) {
    if (modifier_at(rest, "FM")) {
        n.fill = true;
    } else if (modifier_at(rest, "TM")) {
        n.translate = true;
    } else {
        return 0;
    }
    return 2;
}

std::size_t read_suffix(std::string_view rest, TemplateNode& n) {
    if (modifier_at(rest, "TH")) {
        n.ordinal = rest[0] == 'T' ? 2 : 1;
    } else if (!modifier_at(rest, "SP")) {
        return 0;
    }
    return 2;
}

}  // namespace

std::vector<TemplateNode> read_datetime_template(std::string_view format) {
    std::vector<TemplateNode> nodes;
    std::size_t i = 0;
    while (i < format.size()) {
        TemplateNode n;
        i += read_prefix(format.substr(i), n);
        if (i >= format.size()) break;
        if (const auto match = keyword_at(format.substr(i))) {
            n.keyword = kKeywords[match->first].upper;
            n.row = match->first;
            n.letters = match->second;
            i += n.keyword.size();
            i += read_suffix(format.substr(i), n);
            nodes.push_back(n);
        } else if (format[i] == '"') {
            i = read_quoted(format, i, nodes);
        } else {
            // Outside quotes a backslash is kept, except before a double quote.
            if (format[i] == '\\' && i + 1 < format.size() && format[i + 1] == '"') ++i;
            add_literal(nodes, format[i++], false);
        }
    }
    return nodes;
}

bool is_numeric_field(const TemplateNode& n) {
    return !n.keyword.empty() && (kKeywords[n.row].traits & (kOrdinal | kDigits));
}

std::string format_by_datetime_template(const TimestampParts& p, std::string_view format,
                                        bool interval) {
    std::string out;
    for (const TemplateNode& n : read_datetime_template(format)) {
        if (n.keyword.empty()) {
            out += n.literal;
            continue;
        }
        const Keyword& k = kKeywords[n.row];
        if (interval && (k.traits & kCalendar)) {
            return make_error_text("invalid format specification for an interval value");
        }
        const FieldInput in{p, interval, n.fill, n.translate, n.letters};
        const std::string field = k.write(in);
        out += field;
        if (n.ordinal && (k.traits & kOrdinal) && !field.empty()) {
            out += ordinal_suffix(field, n.ordinal == 2);
        }
    }
    return out;
}

}  // namespace kivdb::fn
