// Reading a text by a datetime template: each keyword takes its field from the text (a number,
// a name, AM/PM, a sign); separators and spaces in the template match one separator or space
// in the text or nothing, other characters skip one character, unless FX asks for each
// character in its place. The fields are then put together into a day and a clock.
#include "expr/functions/datetime_template_reading.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/text_util.h"
#include "expr/functions/datetime_template.h"
#include "expr/functions/julian_days.h"
#include "expr/value_text.h"

namespace kivdb::fn {
namespace {

// Turns a text into timestamp parts in two stages joined by one Fields record. Reader walks the
// template nodes with a single text position, looks up each keyword's row in a table and calls
// that row's handler, which moves the position and stores a number. Handlers report failure as a
// non-empty error text, which ends the reading. Once reading is done, read_by_datetime_template
// builds the clock, and day_of settles which of the day, week, month and year fields win. Range
// checks come last, on the assembled parts, so a handler may store a number that is refused later.
enum class DateMode : std::uint8_t { None, Gregorian, IsoWeek };

// The fields read so far; 0 stands for a field not given.
struct Fields {
    DateMode mode = DateMode::None;
    // pm is 1 for PM and 0 for AM. ddd holds DDD or IDDD, and ww holds WW or IW; mode tells which
    // counting applies. Since 0 means absent, a month read as "00" leaves January in place.
    std::int64_t hh = 0, pm = 0, mi = 0, ss = 0, ssss = 0, d = 0, dd = 0, ddd = 0, mm = 0, ms = 0;
    // bc is 1 for BC. yysz is the digit size of the year keyword last read, which year_of needs to
    // decide whether a century may complete the year.
    std::int64_t year = 0, bc = 0, ww = 0, w = 0, cc = 0, j = 0, us = 0, yysz = 0;
    bool clock12 = false;
    // tzsign is 1 or -1 once a zone field was read. It, and not the hours, marks a zone as given,
    // so "+00" still yields an offset of zero.
    std::int64_t tzsign = 0, tzh = 0, tzm = 0;
};

// The position plus one is the month number, here and in the short names; the row's arg of 1 adds
// it.
constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 12> kMonthsShort = {
    "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
// Sunday stands at 0, here and in the short names; weekday_name_field shifts the index to count
// from 1.
constexpr std::array<std::string_view, 7> kDays = {"sunday",   "monday", "tuesday", "wednesday",
                                                   "thursday", "friday", "saturday"};
constexpr std::array<std::string_view, 7> kDaysShort = {"sun", "mon", "tue", "wed",
                                                        "thu", "fri", "sat"};
// word() takes the first match, so a longer numeral must stand before its own beginnings: with "x"
// ahead of "xii", December would be read as October. The month is 12 minus the position.
constexpr std::array<std::string_view, 12> kRomanMonths = {"xii", "xi", "x",  "ix",  "viii", "vii",
                                                           "vi",  "v",  "iv", "iii", "ii",   "i"};
// The position is the stored flag, so the afternoon word must stay second; the era words follow
// the same rule with BC.
constexpr std::array<std::string_view, 2> kMeridiem = {"am", "pm"};
constexpr std::array<std::string_view, 2> kMeridiemDotted = {"a.m.", "p.m."};
constexpr std::array<std::string_view, 2> kEra = {"ad", "bc"};
constexpr std::array<std::string_view, 2> kEraDotted = {"a.d.", "b.c."};

// Keywords tied to one way of counting dates stand in this list or the next. DAY, DY, CC, J and Q
// are in neither, so they combine with both: "IYYY-IW DAY" is accepted.
constexpr std::array<std::string_view, 7> kIsoWeekKeys = {"IDDD", "ID", "IW", "IYYY",
                                                          "IYY",  "IY", "I"};
constexpr std::array<std::string_view, 14> kGregorianKeys = {
    "D", "DD", "DDD", "MM", "MONTH", "MON", "RM", "WW", "W", "Y,YYY", "YYYY", "YYY", "YY", "Y"};

// Quotes at most 20 bytes of the text, so a long input does not flood the message.
std::string invalid_value(std::string_view text, std::string_view key) {
    return make_error_text("invalid value \"" + std::string(text.substr(0, 20)) + "\" for \"" +
                           std::string(key) + "\"");
}

// Besides the blank, the range covers tab, line feed, vertical tab, form feed and carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A printable ASCII character that is neither a letter nor a digit.
bool is_separator(char c) {
    // Bytes of a multi-byte character fall outside the range whether char is signed or not, so
    // they never count as separators.
    return c > 0x20 && c < 0x7F && !is_ascii_alpha(c) && !is_ascii_digit(c);
}

// The bytes of the character `text` begins with.
std::size_t char_length(std::string_view text) { return first_utf8_chars(text, 1).size(); }

// Declared ahead because a row holds a pointer to a Reader method, while Reader's methods take
// rows.
class Reader;

// How one keyword is read: its handler, the field it fills, a width, year size or offset for
// the handler, and the words a name is one of.
struct FieldRow {
    std::string_view key;
    // Called with the row itself and the index of the node in the template; an empty answer means
    // success.
    std::string (Reader::*read)(const FieldRow&, std::size_t);
    // Null where the handler chooses the field itself or the number is dropped.
    std::int64_t Fields::*slot = nullptr;
    int arg = 0;
    std::span<const std::string_view> words = {};
};

class Reader {
  public:
    Reader(std::string_view text, std::vector<TemplateNode> nodes)
        : text_(text), nodes_(std::move(nodes)) {}

    // Stops without an error when the text runs out, leaving the remaining fields at 0; text left
    // after the last node is not looked at. A failing field ends the loop at once with its
    // message.
    Result<Fields> read() {
        for (std::size_t n = 0; n < nodes_.size() && s_ < text_.size(); ++n) {
            const TemplateNode& node = nodes_[n];
            const bool keyword = !node.keyword.empty();
            // Leading spaces are passed over before a keyword, and before a character only when it
            // opens the template. FX is excluded so that spaces directly before its place remain
            // for the strict reading it switches on.
            if (!fx_ && (keyword ? node.keyword != "FX" : n == 0)) {
                extra_skip_ += skip_spaces();
            }
            if (!keyword) {
                literal(node);
                continue;
            }
            if (auto failed = field(n); !failed.empty()) return Error{failed};
            // Assigned, not added: the count starts afresh after each field, so spaces from an
            // earlier gap cannot pay for characters in a later one.
            if (!fx_) extra_skip_ = skip_spaces();
        }
        return f_;
    }

  private:
    int skip_spaces() {
        int skipped = 0;
        while (s_ < text_.size() && is_space(text_[s_])) {
            ++s_;
            ++skipped;
        }
        return skipped;
    }

    void literal(const TemplateNode& node) {
        const char c = node.literal;
        if (!node.quoted && (is_space(c) || is_separator(c))) {
            if (fx_) {
                // Under FX a separator takes exactly one character of the text, whatever it is. A
                // whole UTF-8 character is skipped, so the position never lands in the middle of
                // one.
                s_ += char_length(text_.substr(s_));
                return;
            }
            // One space or separator of the template matches one in the text, or none.
            --extra_skip_;
            // The count drops by one for the template's character and rises again on a match. With
            // template "DD  MM" and text "05 06", the space after 05 was already skipped (count
            // 1); the two blanks then meet a digit and take nothing, leaving -1.
            if (is_space(text_[s_]) || is_separator(text_[s_])) {
                ++s_;
                ++extra_skip_;
            }
            return;
        }
        // Another character skips one of the text, unless spaces were skipped for it already.
        if (!fx_ && extra_skip_ > 0) {
            --extra_skip_;
        } else {
            // The two characters are not compared: a quoted T in the template passes over whatever
            // stands at that place.
            s_ += char_length(text_.substr(s_));
        }
    }

    // Lets a field be given twice only when the numbers agree: MM with 3 and MON with "Mar" pass,
    // MM with 3 and "Apr" conflict. A stored 0 counts as empty and is simply replaced.
    std::string set(std::int64_t& slot, std::int64_t value, std::string_view key) {
        if (slot != 0 && slot != value) {
            return make_error_text("conflicting values for \"" + std::string(key) +
                                   "\" field in formatting string");
        }
        slot = value;
        return {};
    }

    // The first keyword found in either list fixes the mode, and a later one from the other list
    // is refused, so YYYY with IW fails. Keywords in neither list leave the mode alone.
    std::string set_mode(std::string_view key) {
        DateMode mode = DateMode::None;
        for (std::string_view k : kIsoWeekKeys) mode = k == key ? DateMode::IsoWeek : mode;
        for (std::string_view k : kGregorianKeys) mode = k == key ? DateMode::Gregorian : mode;
        if (mode == DateMode::None) return {};
        if (f_.mode != DateMode::None && f_.mode != mode) {
            return make_error_text("invalid combination of date conventions");
        }
        f_.mode = mode;
        return {};
    }

    // Whether the field after node `n` cannot be a digit, so that node `n` may take as many
    // digits as there are.
    bool next_is_separator(std::size_t n) const {
        // A TH suffix stands between this number and the next, so the digits end by themselves.
        if (nodes_[n].ordinal) return true;
        if (n + 1 >= nodes_.size()) return true;
        const TemplateNode& next = nodes_[n + 1];
        // In "YYYYMMDD" the year is followed by a numeric field and so keeps to 4 characters, the
        // month to 2; DD comes last and may run on. TZH does not count as numeric, TZM does, which
        // is why "+0530" splits into 05 and 30 for TZHTZM.
        if (!next.keyword.empty()) return !is_numeric_field(next);
        return !is_ascii_digit(next.literal);
    }

    // An integer field `width` characters wide (any width in fill mode or before a
    // separator). Answers the characters taken, or -1 with `error` set.
    int integer(std::size_t n, int width, std::int64_t* slot, std::string& error) {
        const TemplateNode& node = nodes_[n];
        const std::size_t init = s_;
        skip_spaces();
        long value = 0;
        const std::string rest(text_.substr(s_));
        if (node.fill || next_is_separator(n)) {
            // Parsing starts again from the position before the spaces; strtol skips them itself,
            // and if it finds no number the position returns to init, which the test below
            // reports.
            const std::string from(text_.substr(init));
            char* end = nullptr;
            // strtol sets errno only on overflow and never clears it, so an old value would be
            // taken for a failure here.
            errno = 0;
            value = std::strtol(from.c_str(), &end, 10);
            s_ = init + static_cast<std::size_t>(end - from.c_str());
        } else {
            if (rest.size() < static_cast<std::size_t>(width)) {
                error = make_error_text("source string too short for \"" +
                                        std::string(node.keyword) + "\" formatting field");
                return -1;
            }
            const std::string copy = rest.substr(0, static_cast<std::size_t>(width));
            char* end = nullptr;
            errno = 0;
            value = std::strtol(copy.c_str(), &end, 10);
            const auto used = static_cast<int>(end - copy.c_str());
            // A fixed-width field must be filled: "1a" for MM followed by DD is an error, not
            // month 1. A minus sign takes up one of the characters.
            if (used > 0 && used < width) {
                error = invalid_value(copy, node.keyword);
                return -1;
            }
            s_ += static_cast<std::size_t>(used);
        }
        if (s_ == init) {
            error = invalid_value(rest, node.keyword);
            return -1;
        }
        // long may be wider than int, so the int limits are tested as well as strtol's own
        // overflow. Values within them keep the later sums in 64 bits far from overflowing.
        if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
            error = make_error_text("value for \"" + std::string(node.keyword) +
                                    "\" in source string is out of range");
            return -1;
        }
        // Without a slot, as for Q, the number is still checked but not stored.
        if (slot) error = set(*slot, value, node.keyword);
        skip_ordinal(node);
        return error.empty() ? static_cast<int>(s_ - init) : -1;
    }

    void skip_ordinal(const TemplateNode& node) {
        // Passes over two characters for "st", "nd", "rd" or "th" without comparing them, or fewer
        // if the text ends.
        for (int i = 0; node.ordinal && i < 2 && s_ < text_.size(); ++i) {
            s_ += char_length(text_.substr(s_));
        }
    }

    // The index of the first of `words` the text continues with, in any letter case.
    Result<int> word(std::span<const std::string_view> words, std::string_view key) {
        for (std::size_t i = 0; i < words.size(); ++i) {
            // The length test keeps a shortened piece at the end of the text from being compared
            // with a longer word.
            if (text_.size() - s_ >= words[i].size() &&
                iequals_ascii(text_.substr(s_, words[i].size()), words[i])) {
                s_ += words[i].size();
                return static_cast<int>(i);
            }
        }
        return Error{invalid_value(text_.substr(s_), key)};
    }

    // Fewer than four digits name the year nearest 2020.
    static std::int64_t nearest_2020(std::int64_t year) {
        // Examples: 24 becomes 2024, 95 becomes 1995, 300 becomes 2300 and 520 becomes 1520.
        // Four-digit years pass unchanged.
        if (year < 70) return year + 2000;
        if (year < 100) return year + 1900;
        if (year < 520) return year + 2000;
        if (year < 1000) return year + 1000;
        return year;
    }

    // --- one handler a kind of field; the table below names each keyword's ---------------

    std::string fixed_mode(const FieldRow&, std::size_t) {
        fx_ = true;
        return {};
    }

    std::string integer_field(const FieldRow& row, std::size_t n) {
        std::string error;
        // Without an arg the keyword's own length is the width, as with MI or DDD. Keywords longer
        // than their field need the arg: HH24 has four characters but two digits.
        const int width = row.arg ? row.arg : static_cast<int>(nodes_[n].keyword.size());
        integer(n, width, row.slot ? &(f_.*(row.slot)) : nullptr, error);
        return error;
    }

    std::string clock12_field(const FieldRow& row, std::size_t n) {
        f_.clock12 = true;
        return integer_field(row, n);
    }

    std::string named_field(const FieldRow& row, std::size_t n) {
        const auto found = word(row.words, nodes_[n].keyword);
        if (!found) return found.error();
        // The arg turns a position into the stored number: "march" is at 2 and is stored as 3. For
        // AM/PM and the era it is 0, so the position is the flag.
        return set(f_.*(row.slot), *found + row.arg, nodes_[n].keyword);
    }

    // The weekday is kept counted from 1 for Sunday, after its name is checked against a day
    // read before as the name's index (so a second name, or D then DAY, must agree so).
    std::string weekday_name_field(const FieldRow& row, std::size_t n) {
        const auto found = word(row.words, nodes_[n].keyword);
        if (!found) return found.error();
        std::string failed = set(f_.d, *found, nodes_[n].keyword);
        // Sunday's index 0 would look like no weekday to day_of, so the stored count runs from 1
        // to 7.
        ++f_.d;
        return failed;
    }

    std::string meridiem_field(const FieldRow& row, std::size_t n) {
        f_.clock12 = true;
        return named_field(row, n);
    }

    std::string roman_month_field(const FieldRow& row, std::size_t n) {
        const auto found = word(row.words, nodes_[n].keyword);
        if (!found) return found.error();
        return set(f_.mm, 12 - *found, nodes_[n].keyword);
    }

    // ID counts from Monday; the day is kept as D counts it, from Sunday.
    std::string iso_weekday_field(const FieldRow& row, std::size_t n) {
        std::string failed = integer_field(row, n);
        // Monday, 1, becomes 2; Sunday, 7, becomes 8 and wraps to 1.
        if (++f_.d > 7) f_.d = 1;
        return failed;
    }

    // A fraction read to `arg` digits at most, scaled to its unit (ms or us) by `scale`.
    std::string fraction_field(const FieldRow& row, std::size_t n) {
        std::string error;
        std::int64_t& slot = f_.*(row.slot);
        const int len = integer(n, row.arg, &slot, error);
        if (len < 0) return error;
        const int unit = row.slot == &Fields::ms ? 3 : 6;
        // Digits after a decimal point count from the left, so a short fraction is filled up with
        // zeros: "5" read by MS is 500 milliseconds, and "123" read by FF3 is 123000 microseconds.
        for (int i = len; i < unit; ++i) slot *= 10;
        return {};
    }

    std::string year_field(const FieldRow& row, std::size_t n) {
        std::string error;
        const int len = integer(n, static_cast<int>(nodes_[n].keyword.size()), &f_.year, error);
        if (len < 0) return error;
        // Only YYY, YY, Y and their ISO forms complete a short year; YYYY keeps "95" as the year
        // 95. Four digits read by YY, as in "2024" before a separator, also stand as they are.
        if (row.arg < 4 && len < 4) f_.year = nearest_2020(f_.year);
        f_.yysz = row.arg;
        return {};
    }

    std::string thousands_year_field(const FieldRow&, std::size_t n) {
        const std::string rest(text_.substr(s_));
        int millennia = 0, years = 0, used = 0;
        // %n does not count towards sscanf's result, so 2 means both numbers were read, and used
        // then holds the characters taken. "2,024" gives 2 and 24, hence 2024, with 5 characters
        // used.
        if (std::sscanf(rest.c_str(), "%d,%03d%n", &millennia, &years, &used) < 2) {
            return make_error_text("invalid input string for \"Y,YYY\"");
        }
        s_ += static_cast<std::size_t>(used);
        f_.yysz = 4;
        auto failed = set(f_.year, std::int64_t{millennia} * 1000 + years, nodes_[n].keyword);
        skip_ordinal(nodes_[n]);
        return failed;
    }

    std::string zone_hours_field(const FieldRow& row, std::size_t n) {
        if (s_ < text_.size() && (text_[s_] == '+' || text_[s_] == '-' || text_[s_] == ' ')) {
            f_.tzsign = text_[s_] == '-' ? -1 : 1;
            ++s_;
        } else {
            // A minus skipped as a separator before the field belongs to it.
            f_.tzsign = extra_skip_ > 0 && s_ > 0 && text_[s_ - 1] == '-' ? -1 : 1;
        }
        return integer_field(row, n);
    }

    std::string zone_minutes_field(const FieldRow& row, std::size_t n) {
        // Minutes alone still count as a zone, with a plus; a sign already set by TZH is kept.
        if (!f_.tzsign) f_.tzsign = 1;
        return integer_field(row, n);
    }

    std::string unreadable_field(const FieldRow&, std::size_t n) {
        return make_error_text("formatting field \"" + std::string(nodes_[n].keyword) +
                               "\" is only supported in to_char");
    }

    static const std::vector<FieldRow>& field_rows();

    std::string field(std::size_t n) {
        const std::string_view key = nodes_[n].keyword;
        // The mode is checked before the handler runs, so a mixed template fails before this
        // field's text is read.
        if (auto failed = set_mode(key); !failed.empty()) return failed;
        for (const FieldRow& row : field_rows()) {
            if (row.key == key) return (this->*row.read)(row, n);
        }
        // Reached only by a keyword without a row. One added to the formatter's table needs a row
        // here too, or it would take nothing from the text and raise no error.
        return {};
    }

    std::string_view text_;
    std::vector<TemplateNode> nodes_;
    std::size_t s_ = 0;
    bool fx_ = false;
    // Spaces and separators of the text skipped beyond those the template named.
    int extra_skip_ = 0;
    Fields f_;
};

// A member function, so that the rows can name Reader's private handlers. The table is built once,
// on first use, and its word spans point to the constant arrays above.
const std::vector<FieldRow>& Reader::field_rows() {
    static const std::vector<FieldRow> kRows = {
        {"FX", &Reader::fixed_mode},
        {"A.M.", &Reader::meridiem_field, &Fields::pm, 0, kMeridiemDotted},
        {"P.M.", &Reader::meridiem_field, &Fields::pm, 0, kMeridiemDotted},
        {"AM", &Reader::meridiem_field, &Fields::pm, 0, kMeridiem},
        {"PM", &Reader::meridiem_field, &Fields::pm, 0, kMeridiem},
        {"A.D.", &Reader::named_field, &Fields::bc, 0, kEraDotted},
        {"B.C.", &Reader::named_field, &Fields::bc, 0, kEraDotted},
        {"AD", &Reader::named_field, &Fields::bc, 0, kEra},
        {"BC", &Reader::named_field, &Fields::bc, 0, kEra},
        {"HH", &Reader::clock12_field, &Fields::hh, 2},
        {"HH12", &Reader::clock12_field, &Fields::hh, 2},
        {"HH24", &Reader::integer_field, &Fields::hh, 2},
        {"MI", &Reader::integer_field, &Fields::mi},
        {"SS", &Reader::integer_field, &Fields::ss},
        {"SSSS", &Reader::integer_field, &Fields::ssss},
        {"SSSSS", &Reader::integer_field, &Fields::ssss},
        {"MS", &Reader::fraction_field, &Fields::ms, 3},
        {"US", &Reader::fraction_field, &Fields::us, 6},
        {"FF1", &Reader::fraction_field, &Fields::us, 1},
        {"FF2", &Reader::fraction_field, &Fields::us, 2},
        {"FF3", &Reader::fraction_field, &Fields::us, 3},
        {"FF4", &Reader::fraction_field, &Fields::us, 4},
        {"FF5", &Reader::fraction_field, &Fields::us, 5},
        {"FF6", &Reader::fraction_field, &Fields::us, 6},
        {"TZ", &Reader::unreadable_field},
        {"OF", &Reader::unreadable_field},
        {"TZH", &Reader::zone_hours_field, &Fields::tzh, 2},
        {"TZM", &Reader::zone_minutes_field, &Fields::tzm, 2},
        {"MONTH", &Reader::named_field, &Fields::mm, 1, kMonths},
        {"MON", &Reader::named_field, &Fields::mm, 1, kMonthsShort},
        {"DAY", &Reader::weekday_name_field, nullptr, 0, kDays},
        {"DY", &Reader::weekday_name_field, nullptr, 0, kDaysShort},
        {"RM", &Reader::roman_month_field, nullptr, 0, kRomanMonths},
        {"MM", &Reader::integer_field, &Fields::mm},
        {"DDD", &Reader::integer_field, &Fields::ddd},
        {"IDDD", &Reader::integer_field, &Fields::ddd, 3},
        {"DD", &Reader::integer_field, &Fields::dd},
        {"D", &Reader::integer_field, &Fields::d},
        {"ID", &Reader::iso_weekday_field, &Fields::d, 1},
        {"W", &Reader::integer_field, &Fields::w},
        {"WW", &Reader::integer_field, &Fields::ww},
        {"IW", &Reader::integer_field, &Fields::ww},
        {"CC", &Reader::integer_field, &Fields::cc},
        {"J", &Reader::integer_field, &Fields::j},
        // A quarter is read and not kept: the month says more.
        {"Q", &Reader::integer_field},
        {"Y,YYY", &Reader::thousands_year_field},
        {"YYYY", &Reader::year_field, nullptr, 4},
        {"IYYY", &Reader::year_field, nullptr, 4},
        {"YYY", &Reader::year_field, nullptr, 3},
        {"IYY", &Reader::year_field, nullptr, 3},
        {"YY", &Reader::year_field, nullptr, 2},
        {"IY", &Reader::year_field, nullptr, 2},
        {"Y", &Reader::year_field, nullptr, 1},
        {"I", &Reader::year_field, nullptr, 1},
    };
    return kRows;
}

// A month or day that was not given falls on the first, so a year alone means 1 January.
struct Day {
    std::int64_t year = 0, month = 1, day = 1;
};

Day from_julian(std::int64_t julian) {
    // civil_from_days counts from 1 January 1970, so that day's Julian number is taken off first.
    const CivilDate c = civil_from_days(julian - julian_day(1970, 1, 1));
    return {c.year, c.month, c.day};
}

// The year the fields give: YYYY as it stands, or YY within the century CC.
std::int64_t year_of(const Fields& f) {
    if (f.year) {
        // Only a one- or two-digit year keyword lets the century decide; with YYY or YYYY the
        // century is ignored.
        if (f.cc && f.yysz <= 2) {
            const std::int64_t cc = f.bc ? -f.cc : f.cc;
            const std::int64_t yy = f.year % 100;
            // CC 20 with YY 95 gives 95 + 1900 = 1995. For BC, century 1 and year 5 give 0 - 5 + 1
            // = -4, which is 5 BC when 1 BC is counted as year 0.
            if (yy) return cc >= 0 ? yy + (cc - 1) * 100 : (cc + 1) * 100 - yy + 1;
            // The year ending in 00 closes its century: CC 20 with YY 00 is 2000. For BC, century
            // 1 gives -99, which is 100 BC.
            return cc * 100 + (cc >= 0 ? 0 : 1);
        }
        const std::int64_t y = f.bc ? -f.year : f.year;
        // There is no year zero in the BC count, so 1 BC becomes 0 and 44 BC becomes -43.
        return y < 0 ? y + 1 : y;
    }
    if (f.cc) {
        const std::int64_t cc = f.bc ? -f.cc : f.cc;
        // A century alone means its first year: 20 gives 1901, and 1 BC gives -99, that is 100 BC.
        return cc >= 0 ? (cc - 1) * 100 + 1 : cc * 100 + 1;
    }
    return 0;
}

// Applies the fields in a fixed order, each step overriding what earlier ones set: year, Julian
// day, week, day, month, then day of the year. It takes the fields by reference because weeks are
// rewritten as days. dated turns true once a field settles part of the date, and the caller checks
// month and day only then.
Result<Day> day_of(Fields& f, bool& dated) {
    Day d;
    d.year = year_of(f);
    dated = f.year || f.cc;
    if (f.j) {
        d = from_julian(f.j);
        dated = true;
    }
    if (f.ww) {
        if (f.mode == DateMode::IsoWeek) {
            std::int64_t julian = iso_year_start(d.year) + (f.ww - 1) * 7;
            // f.d counts from Sunday as 1, while the ISO week starts on Monday: Monday adds 0,
            // Sunday 6, no weekday gives the Monday. For 2024, IW 3 and ID 4, f.d is 5, so 14 + 3
            // days after 1 January give Thursday, 18 January.
            if (f.d) julian += f.d > 1 ? f.d - 2 : 6;
            d = from_julian(julian);
            dated = true;
        } else {
            // These weeks run from 1 January whatever its weekday: week 2 starts on day 8. The
            // result replaces any DDD and is resolved below.
            f.ddd = (f.ww - 1) * 7 + 1;
        }
    }
    // Weeks of the month start on days 1, 8, 15, 22 and 29, so W 3 stands for day 15 and replaces
    // a DD.
    if (f.w) f.dd = (f.w - 1) * 7 + 1;
    if (f.dd) {
        d.day = f.dd;
        dated = true;
    }
    if (f.mm) {
        d.month = f.mm;
        dated = true;
    }
    // Used only where month or day is still at its first value; a full date given by other fields
    // wins over the day of the year.
    if (f.ddd && (d.month <= 1 || d.day <= 1)) {
        // Year 0 also stands for 1 BC, so it counts as missing only when no BC was read.
        if (!d.year && !f.bc) {
            return Error{make_error_text("cannot calculate day of year without year information")};
        }
        dated = true;
        if (f.mode == DateMode::IsoWeek) {
            d = from_julian(iso_year_start(d.year) - 1 + f.ddd);
        } else {
            const MonthLengths lengths = month_lengths(d.year);
            // Day 60 of 2024 passes the 31 days before February but not the 60 before March, so it
            // is 31 + 29: 29 February. In 2023 only 59 days precede March, giving 1 March. The
            // search stops at December, so day 367 of 2024 becomes 32 December and fails the
            // caller's range check.
            int month = 1;
            while (month < 12 && f.ddd > days_before_month(month + 1, lengths)) ++month;
            const int before = days_before_month(month, lengths);
            if (d.month <= 1) d.month = month;
            if (d.day <= 1) d.day = f.ddd - before;
        }
    }
    return d;
}

std::string out_of_range(std::string_view text) {
    return make_error_text("date/time field value out of range: \"" + std::string(text) + "\"");
}

}  // namespace

Result<TimestampParts> read_by_datetime_template(std::string_view text, std::string_view format) {
    // The fields come back by value, so they outlive the temporary Reader.
    auto read = Reader(text, read_datetime_template(format)).read();
    if (!read) return Error{read.error()};
    Fields& f = *read;
    TimestampParts p;
    p.hour = p.minute = p.second = 0;
    // Seconds of the day give the base clock, which nonzero SS, MI and HH then replace part by
    // part: 3661 is 01:01:01. A count of 86400 gives hour 24 and is refused below.
    if (f.ssss) {
        p.hour = f.ssss / 3'600;
        p.minute = f.ssss % 3'600 / 60;
        p.second = f.ssss % 60;
    }
    if (f.ss) p.second = f.ss;
    if (f.mi) p.minute = f.mi;
    if (f.hh) p.hour = f.hh;
    // Must follow the merging above, as it tests the final hour: PM with HH24 and 15 is refused,
    // and so is AM with no hour. 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15.
    if (f.clock12) {
        if (p.hour < 1 || p.hour > 12) {
            return Error{make_error_text("hour \"" + std::to_string(p.hour) +
                                         "\" is invalid for the 12-hour clock")};
        }
        if (f.pm && p.hour < 12) p.hour += 12;
        if (!f.pm && p.hour == 12) p.hour = 0;
    }
    bool dated = false;
    auto day = day_of(f, dated);
    if (!day) return Error{day.error()};
    p.year = day->year;
    p.month = day->month;
    p.day = day->day;
    // The two fractions add up when both are read; a sum of a whole second or more is refused
    // below.
    p.micro = static_cast<std::int64_t>(f.ms) * 1000 + f.us;
    // The month is tested before it serves as an index into the month lengths, so the order of
    // these conditions matters.
    if (dated && (p.month < 1 || p.month > 12 || p.day < 1 ||
                  p.day > month_lengths(p.year)[static_cast<std::size_t>(p.month)])) {
        return Error{out_of_range(text)};
    }
    if (p.hour < 0 || p.hour >= 24 || p.minute < 0 || p.minute >= 60 || p.second < 0 ||
        p.second >= 60 || p.micro < 0 || p.micro >= 1'000'000) {
        return Error{out_of_range(text)};
    }
    // Year 0 stands for 1 BC and also for no year read, so a template of clock fields alone ends
    // here with an error.
    if (p.year < 1 || p.year > kMaxYear) {
        return Error{make_error_text("date out of range: \"" + std::string(text) + "\"")};
    }
    if (f.tzsign) {
        if (f.tzh < 0 || f.tzh > 15 || f.tzm < 0 || f.tzm >= 60) {
            return Error{make_error_text("time zone displacement out of range: \"" +
                                         std::string(text) + "\"")};
        }
        // The sign covers hours and minutes together: "-05:30" is -(18000 + 1800) = -19800
        // seconds. The hour and minute stay as written; only the offset records the zone.
        p.offset = f.tzsign * (f.tzh * 3'600 + f.tzm * 60);
    }
    return p;
}

}  // namespace kivdb::fn
