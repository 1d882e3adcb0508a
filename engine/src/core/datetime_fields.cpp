// Cutting date and time texts into fields, and the words they may hold.
#include "core/datetime_fields.h"

#include <array>

#include "core/text_util.h"

namespace kivdb::datetime {

namespace {

// The range from '\t' to '\r' takes in tab, newline, vertical tab, form feed and carriage return.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Bytes past ASCII fail one of the two bounds whether char is signed or unsigned, so cut_fields
// refuses them instead of skipping them as punctuation.
bool is_punct(char c) { return c > ' ' && c < 127 && !is_alnum(c); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Names must be in lower case, since find_token compares them exactly with text cut_fields has
// lowered. What the value means depends on the word: a month's number, a weekday counted from
// Sunday as 0, seconds for "dst", or an entry of the Reserved, Label or Meridian enums.
constexpr std::array kTokens = {
    Token{"-infinity", Word::Reserved, kEarly},
    Token{"ad", Word::Era, 0},
    Token{"allballs", Word::Reserved, kZulu},
    Token{"am", Word::Meridian, kAm},
    Token{"apr", Word::Month, 4},
    Token{"april", Word::Month, 4},
    Token{"at", Word::Ignore, 0},
    Token{"aug", Word::Month, 8},
    Token{"august", Word::Month, 8},
    Token{"bc", Word::Era, 1},
    Token{"d", Word::Units, kDay},
    Token{"dec", Word::Month, 12},
    Token{"december", Word::Month, 12},
    Token{"dow", Word::Units, kOther},
    Token{"doy", Word::Units, kOther},
    Token{"dst", Word::Dst, 3600},
    Token{"epoch", Word::Reserved, kEpoch},
    Token{"feb", Word::Month, 2},
    Token{"february", Word::Month, 2},
    Token{"fri", Word::Weekday, 5},
    Token{"friday", Word::Weekday, 5},
    Token{"h", Word::Units, kHour},
    Token{"infinity", Word::Reserved, kLate},
    Token{"isodow", Word::Units, kOther},
    Token{"isoyear", Word::Units, kOther},
    Token{"j", Word::Units, kJulian},
    Token{"jan", Word::Month, 1},
    Token{"january", Word::Month, 1},
    Token{"jd", Word::Units, kJulian},
    Token{"jul", Word::Month, 7},
    Token{"julian", Word::Units, kJulian},
    Token{"july", Word::Month, 7},
    Token{"jun", Word::Month, 6},
    Token{"june", Word::Month, 6},
    Token{"m", Word::Units, kMonth},
    Token{"mar", Word::Month, 3},
    Token{"march", Word::Month, 3},
    Token{"may", Word::Month, 5},
    Token{"mm", Word::Units, kMinute},
    Token{"mon", Word::Weekday, 1},
    Token{"monday", Word::Weekday, 1},
    Token{"nov", Word::Month, 11},
    Token{"november", Word::Month, 11},
    Token{"now", Word::Reserved, kNow},
    Token{"oct", Word::Month, 10},
    Token{"october", Word::Month, 10},
    Token{"on", Word::Ignore, 0},
    Token{"pm", Word::Meridian, kPm},
    Token{"s", Word::Units, kSecond},
    Token{"sat", Word::Weekday, 6},
    Token{"saturday", Word::Weekday, 6},
    Token{"sep", Word::Month, 9},
    Token{"sept", Word::Month, 9},
    Token{"september", Word::Month, 9},
    Token{"sun", Word::Weekday, 0},
    Token{"sunday", Word::Weekday, 0},
    Token{"t", Word::IsoTime, kTime},
    Token{"thu", Word::Weekday, 4},
    Token{"thur", Word::Weekday, 4},
    Token{"thurs", Word::Weekday, 4},
    Token{"thursday", Word::Weekday, 4},
    Token{"today", Word::Reserved, kToday},
    Token{"tomorrow", Word::Reserved, kTomorrow},
    Token{"tue", Word::Weekday, 2},
    Token{"tues", Word::Weekday, 2},
    Token{"tuesday", Word::Weekday, 2},
    Token{"wed", Word::Weekday, 3},
    Token{"wednesday", Word::Weekday, 3},
    Token{"weds", Word::Weekday, 3},
    Token{"y", Word::Units, kYear},
    Token{"yesterday", Word::Reserved, kYesterday},
};

}  // namespace

bool is_alnum(char c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
bool is_one_of(char c, std::string_view set) {
    // cut_fields reads '\0' for a position past the end of its text, so that byte must never match
    // a set.
    return c != '\0' && set.find(c) != std::string_view::npos;
}

// The pointer leads into the constant table, so callers may keep it and must not free it.
const Token* find_token(std::string_view lowered) {
    for (const Token& t : kTokens) {
        if (t.name == lowered) return &t;
    }
    return nullptr;
}

// Cuts `s` into fields as PostgreSQL does. Its work buffer holds `room` bytes, each field's
// terminator included; a text whose fields do not fit is refused.
Result<std::vector<Field>> cut_fields(std::string_view s, std::size_t room) {
    std::vector<Field> fields;
    std::size_t used = 0;
    std::size_t i = 0;
    // Reading past the end gives '\0', which is no digit, letter or delimiter, so the loops below
    // stop there without a bounds check of their own.
    const auto at = [&](std::size_t k) { return k < s.size() ? s[k] : '\0'; };
    while (i < s.size()) {
        if (is_space(s[i])) {
            ++i;
            continue;
        }
        // Checked before a field is begun, so with 25 fields cut, spaces may still follow but even
        // a comma is refused.
        if (fields.size() >= kMaxFields) return Error{};
        Field f;
        // Moves `i` on as it copies, so it may be called only when a byte is known to be left.
        const auto take = [&](bool lowered) { f.text += lowered ? lower(s[i++]) : s[i++]; };
        const char c = s[i];
        if (is_ascii_digit(c)) {
            while (is_ascii_digit(at(i))) take(false);
            if (at(i) == ':') {
                f.type = FieldType::Time;
                take(false);
                while (is_ascii_digit(at(i)) || at(i) == ':' || at(i) == '.') take(false);
            } else if (is_one_of(at(i), "-/.")) {
                // The first delimiter decides how the field goes on: "12.5" stays a number,
                // "2024-02" is a date, and a second point turns "29.02.2024" from a number into a
                // date.
                const char delim = at(i);
                take(false);
                if (is_ascii_digit(at(i))) {
                    f.type = delim == '.' ? FieldType::Number : FieldType::Date;
                    while (is_ascii_digit(at(i))) take(false);
                    if (at(i) == delim) {
                        f.type = FieldType::Date;
                        take(false);
                        while (is_ascii_digit(at(i)) || at(i) == delim) take(false);
                    }
                } else {
                    // A letter after the delimiter, as in "29-feb-2024". The rest is lowered so
                    // that find_token can match the month.
                    f.type = FieldType::Date;
                    while (is_alnum(at(i)) || at(i) == delim) take(true);
                }
            }
        } else if (c == '.') {
            take(false);
            while (is_ascii_digit(at(i))) take(false);
        } else if (is_ascii_alpha(c)) {
            f.type = FieldType::String;
            while (is_ascii_alpha(at(i))) take(true);
            // A word running on into punctuation or digits is a date ("feb.29.2024") or a zone
            // name ("europe/paris", "etc/gmt+5"), unless it is a word of its own ("t10:00").
            bool is_date = is_one_of(at(i), "-/.");
            // "t10:00" is cut into "t" and "10:00" because "t" is in the table, and "feb29" into
            // "feb" and "29"; "gmt" is not in it, so "gmt+5" stays one field.
            if (!is_date && (at(i) == '+' || is_ascii_digit(at(i)))) {
                is_date = find_token(f.text) == nullptr;
            }
            if (is_date) {
                f.type = FieldType::Date;
                do {
                    take(true);
                } while (is_one_of(at(i), "+-/_.:") || is_alnum(at(i)));
            }
        } else if (c == '+' || c == '-') {
            // Spaces between a sign and what it belongs to are dropped: "- 08" is cut as "-08".
            take(false);
            while (is_space(at(i))) ++i;
            if (is_ascii_digit(at(i))) {
                f.type = FieldType::Zone;
                take(false);
                while (is_ascii_digit(at(i)) || is_one_of(at(i), ":.-")) take(false);
            } else if (is_ascii_alpha(at(i))) {
                f.type = FieldType::Special;
                while (is_ascii_alpha(at(i))) take(true);
            } else {
                return Error{};
            }
        } else if (is_punct(c)) {
            // Other punctuation only separates fields, like the comma of "Feb 29, 2024".
            ++i;
            continue;
        } else {
            return Error{};
        }
        used += f.text.size();
        // The text is measured before its terminator is added: with a room of 128, one field of
        // 128 bytes passes, and a further field is then refused.
        if (used > room) return Error{};
        ++used;
        fields.push_back(std::move(f));
    }
    return fields;
}

}  // namespace kivdb::datetime
