// Number templates: the template is read into nodes and a layout (digit positions before and
// after the point, where the sign goes, fill mode), then the rounded number is walked through
// the nodes position by position, as PostgreSQL's formatter does it, padding, signs, brackets
// and '#' overflow included.
#include "expr/functions/number_template.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/number_text.h"
#include "core/result.h"
#include "core/text_util.h"
#include "expr/functions/decimal_text.h"
#include "expr/functions/ordinal_suffix.h"
#include "expr/value_text.h"

namespace kivdb::fn {
namespace {

// Writes a number by a template and reads one back by the same kind of template. Both entry points
// at the end turn the template into nodes and then a Layout, or stop with a refusal. For writing,
// a prepare function chosen by the keywords and number kind yields digits and sign apart, and
// Writer walks the nodes over them. Preparation may change the Layout (V widens pre, floats
// shorten post), so it must run before Writer is built. For reading, NumberReader collects digits,
// which are then checked, rounded and unshifted. Refusals and errors come back as text in place of
// the result.
enum class Key : std::uint8_t {
    Comma,
    Point,
    Zero,
    Nine,
    Blank,
    C,  // currency: accepted, writes nothing
    D,
    Eeee,
    Fm,
    G,
    L,
    Mi,
    Pl,
    Pr,
    Rn,
    Sg,
    Sp,
    S,
    Th,
    V
};

struct KeyRow {
    std::string_view upper;
    Key key;
};

// Matched in capitals or small letters, longest first where two begin alike.
constexpr std::array<KeyRow, 20> kKeys = {{
    {",", Key::Comma}, {".", Key::Point}, {"0", Key::Zero},    {"9", Key::Nine}, {"B", Key::Blank},
    {"C", Key::C},     {"D", Key::D},     {"EEEE", Key::Eeee}, {"FM", Key::Fm},  {"G", Key::G},
    {"L", Key::L},     {"MI", Key::Mi},   {"PL", Key::Pl},     {"PR", Key::Pr},  {"RN", Key::Rn},
    {"SG", Key::Sg},   {"SP", Key::Sp},   {"S", Key::S},       {"TH", Key::Th},  {"V", Key::V},
}};

// One element of a template: a keyword (in small letters or not), or text copied as it is.
struct Node {
    // Empty for copied text, in which case literal holds its one byte.
    std::optional<Key> key;
    // Matters for RN and TH alone, which write small letters when it is set.
    bool lower = false;
    char literal = 0;
};

// Where the S keyword puts the sign. Before is provisional until Writer has seen the whole count
// of digit positions.
enum class SignPlace { None, Before, After };

// What the keywords of a template add up to.
struct Layout {
    // The 9s after a V are counted in multi and are added here by prepare_plain.
    int pre = 0;    // digit positions before the point
    int post = 0;   // and after it
    int multi = 0;  // digits shifted by V
    // Counted from 1, the position of the first '0' before the point: "990" gives 3. Writer lowers
    // it by one to compare it with its own count from 0.
    int zero_start = 0;
    // Digit positions up to and including the last '0', on both sides of the point: "990.90" gives
    // 5.
    int zero_end = 0;
    // Digit positions seen before S. When it equals the final pre, S stood behind the integer
    // digits: "999S" gives 3 and 3, "S999" gives 0 and 3.
    int pre_lsign_num = 0;
    SignPlace lsign = SignPlace::None;
    bool decimal = false, zero = false, blank = false, fill = false, locale_sign = false,
         bracket = false, minus = false, plus = false, roman = false, shift = false, eeee = false;
};

// Finds the longest keyword at the start of text, or nothing, in which case the caller copies the
// character.
std::optional<KeyRow> key_at(std::string_view text) {
    std::optional<KeyRow> best;
    for (const KeyRow& row : kKeys) {
        if (!istarts_with_ascii(text, row.upper)) continue;
        // In capitals or in small letters, not mixed.
        const std::string_view head = text.substr(0, row.upper.size());
        const bool lower =
            std::none_of(head.begin(), head.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
        // A mixed spelling drops this row but may still match a shorter one: "Sp" is not SP, so it
        // reads as the sign S followed by a plain 'p'.
        if (head != row.upper && !lower) continue;
        if (!best || row.upper.size() > best->upper.size()) best = row;
    }
    return best;
}

// Never fails: what is neither a keyword nor a quoted text becomes literal nodes, one for each
// byte.
std::vector<Node> read_nodes(std::string_view format) {
    std::vector<Node> nodes;
    std::size_t i = 0;
    while (i < format.size()) {
        if (const auto row = key_at(format.substr(i))) {
            nodes.push_back({row->key, is_ascii_alpha(format[i]) && format[i] >= 'a'});
            i += row->upper.size();
        } else if (format[i] == '"') {
            // Keywords lose their meaning between double quotes. Without a closing quote the text
            // runs to the end of the template.
            for (++i; i < format.size() && format[i] != '"'; ++i) {
                // Inside quotes a backslash makes the next character plain, so an escaped quote
                // does not end the text.
                if (format[i] == '\\' && i + 1 < format.size()) ++i;
                nodes.push_back({std::nullopt, false, format[i]});
            }
            // Steps over the closing quote. After an unclosed one, i ends past the size, which the
            // loop condition allows for.
            ++i;
        } else {
            // Outside quotes a backslash escapes only a double quote; before anything else it is
            // copied itself.
            if (format[i] == '\\' && i + 1 < format.size() && format[i + 1] == '"') ++i;
            nodes.push_back({std::nullopt, false, format[i++]});
        }
    }
    return nodes;
}

std::string refusal(std::string_view message) { return make_error_text(std::string(message)); }

// Adds one keyword to the layout, or answers why the template is refused.
std::optional<std::string> add_key(Layout& f, Key key) {
    // Plain text after EEEE does not come through here and so is not refused.
    if (f.eeee && key != Key::Eeee) return refusal("\"EEEE\" must be the last pattern used");
    switch (key) {
        case Key::Nine:
            if (f.bracket) return refusal("\"9\" must be ahead of \"PR\"");
            if (f.shift) {
                // With "99V99" pre stays 2 and multi becomes 2.
                ++f.multi;
            } else {
                ++(f.decimal ? f.post : f.pre);
            }
            break;
        case Key::Zero:
            if (f.bracket) return refusal("\"0\" must be ahead of \"PR\"");
            // Only a '0' before the point forces the digits after it; one after the point
            // still keeps its digit in fill mode (zero_end).
            if (!f.zero && !f.decimal) {
                f.zero = true;
                f.zero_start = f.pre + 1;
            }
            ++(f.decimal ? f.post : f.pre);
            f.zero_end = f.pre + f.post;
            break;
        case Key::Blank:
            // B counts only ahead of the digits. The flag has no effect on the written text; it
            // makes a later EEEE refuse.
            if (f.pre == 0 && f.post == 0 && !f.zero) f.blank = true;
            break;
        case Key::D:
        case Key::Point:
            if (f.decimal) return refusal("multiple decimal points");
            if (f.shift) return refusal("cannot use \"V\" and decimal point together");
            f.decimal = true;
            break;
        case Key::Fm:
            f.fill = true;
            break;
        case Key::S:
            if (f.locale_sign) return refusal("cannot use \"S\" twice");
            if (f.plus || f.minus || f.bracket)
                return refusal("cannot use \"S\" and \"PL\"/\"MI\"/\"SG\"/\"PR\" together");
            // Before the point it is not yet known whether more digits follow, so the count so far
            // is noted and Writer settles the side. After the point the sign can only trail.
            if (!f.decimal) {
                f.lsign = SignPlace::Before;
                f.pre_lsign_num = f.pre;
            } else if (f.lsign == SignPlace::None) {
                f.lsign = SignPlace::After;
            }
            f.locale_sign = true;
            break;
        case Key::Mi:
        case Key::Pl:
        case Key::Sg:
            if (f.locale_sign) {
                return refusal(key == Key::Mi   ? "cannot use \"S\" and \"MI\" together"
                               : key == Key::Pl ? "cannot use \"S\" and \"PL\" together"
                                                : "cannot use \"S\" and \"SG\" together");
            }
            // MI sets minus, PL sets plus and SG sets both. Writer tells PL alone from the others
            // by this pair.
            f.minus = f.minus || key != Key::Pl;
            f.plus = f.plus || key != Key::Mi;
            break;
        case Key::Pr:
            if (f.locale_sign || f.plus || f.minus)
                return refusal("cannot use \"PR\" and \"S\"/\"PL\"/\"MI\"/\"SG\" together");
            // Set for the digit cases above as well, which refuse any digit position after PR.
            f.bracket = true;
            break;
        case Key::Rn:
            f.roman = true;
            break;
        case Key::V:
            // The Point case makes the same test the other way round, so the order of the two does
            // not matter.
            if (f.decimal) return refusal("cannot use \"V\" and decimal point together");
            f.shift = true;
            break;
        case Key::Eeee:
            if (f.eeee) return refusal("cannot use \"EEEE\" twice");
            // EEEE text does not go through Writer, which is where signs, brackets and fill mode
            // are carried out.
            if (f.blank || f.fill || f.locale_sign || f.bracket || f.minus || f.plus || f.roman ||
                f.shift) {
                return refusal("\"EEEE\" is incompatible with other formats");
            }
            f.eeee = true;
            break;
        default:
            break;
    }
    return std::nullopt;
}

// The first refusal wins and leaves f partly filled, so callers must not use the layout after one.
// An empty result means success.
std::optional<std::string> read_layout(const std::vector<Node>& nodes, Layout& f) {
    for (const Node& n : nodes) {
        if (!n.key) continue;
        if (auto refused = add_key(f, *n.key)) return refused;
    }
    return std::nullopt;
}

// --- the number before the template ---------------------------------------------------------

// The digits a template fills: unsigned, '#' over every position when the integer part does
// not fit, the sign apart; and how many positions before it stay blank.
struct Prepared {
    // Not necessarily digits: it can also hold "NaN", "Infinity", '#' signs or Roman letters. In
    // scientific form the sign is part of it.
    std::string number;
    char sign = '+';
    // Writer turns these positions into blanks, or into zeros from a '0' position on.
    int pre_spaces = 0;
};

// Places the unsigned `digits` ("123.45") in `pre` positions before the point.
void fit(Prepared& out, const Layout& f) {
    const std::size_t point = out.number.find('.');
    // A lone 0 before the point counts as a digit, so "0.5" has length 1.
    const int pre_len = static_cast<int>(point == std::string::npos ? out.number.size() : point);
    if (pre_len < f.pre) {
        // 12 in "9999" leaves two positions blank.
        out.pre_spaces = f.pre - pre_len;
    } else if (pre_len > f.pre) {
        // 123.4 in "99.9" becomes "##.#". The point is set even when post is 0; for "99" the walk
        // ends before reaching it.
        out.number.assign(static_cast<std::size_t>(f.pre + f.post + 1), '#');
        out.number[static_cast<std::size_t>(f.pre)] = '.';
    }
}

// Splits the minus off so that fit counts digits alone and Writer can place the sign wherever the
// template wants it.
void take_sign(Prepared& out, std::string text) {
    if (!text.empty() && text.front() == '-') {
        out.sign = '-';
        text.erase(0, 1);
    }
    out.number = std::move(text);
}

// A decimal rounded half away from zero to `places` decimals, however many: past the most a
// rounding takes, the digits are written out with zeros.
std::string rounded(std::string_view decimal, int places) {
    std::string out =
        round_decimal(decimal, std::min(places, kMaxRoundPlaces), RoundMode::HalfAwayFromZero);
    if (places > kMaxRoundPlaces)
        out.append(static_cast<std::size_t>(places - kMaxRoundPlaces), '0');
    return out;
}

// A decimal text without a minus on zero.
std::string without_negative_zero(std::string text) {
    // Text made up of '-', '0' and '.' alone is zero: "-0.00" loses its minus, "-0.01" keeps it.
    if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

// Moves the point of a positional decimal text `places` to the right (left when negative).
std::string shifted(std::string_view decimal, int places) {
    const std::string sign = decimal.starts_with('-') ? "-" : "";
    std::string digits(decimal.substr(sign.size()));
    std::size_t point = digits.find('.');
    if (point == std::string::npos) {
        point = digits.size();
    } else {
        digits.erase(point, 1);
    }
    auto moved = static_cast<std::ptrdiff_t>(point) + places;
    // Keeps at least one digit before the point. For "12.5" and -3, moved is -1, so two zeros go
    // in front: "00125", cut after the first digit.
    if (moved < 1) {
        digits.insert(0, static_cast<std::size_t>(1 - moved), '0');
        moved = 1;
    }
    // The point went past the last digit, so zeros fill the gap.
    if (static_cast<std::size_t>(moved) > digits.size())
        digits.resize(static_cast<std::size_t>(moved), '0');
    const std::string whole = digits.substr(0, static_cast<std::size_t>(moved));
    const std::string frac = digits.substr(static_cast<std::size_t>(moved));
    return sign + whole + (frac.empty() ? "" : "." + frac);
}

// The '#' text of a value EEEE cannot write (NaN, infinity): a blank for the sign, then
// '#' for the digits, the point, "e", the exponent's sign and two exponent digits.
std::string hashed_scientific(const Layout& f) {
    // The 6 is the blank, the point, the 'e', the exponent's sign and two digits. "9.99EEEE" has
    // pre 1 and post 2, which gives nine characters: " #.######".
    std::string out(static_cast<std::size_t>(f.pre + f.post + 6), '#');
    out[0] = ' ';
    out[static_cast<std::size_t>(f.pre + 1)] = '.';
    return out;
}

// A decimal in scientific form with `places` decimals: "1.23e+02", "-5.0e-01".
std::string decimal_scientific(std::string_view decimal, int places) {
    const bool negative = decimal.starts_with('-');
    std::string digits;
    int point = -1;
    for (char c : decimal.substr(negative ? 1 : 0)) {
        if (c == '.') {
            point = static_cast<int>(digits.size());
        } else {
            digits += c;
        }
    }
    if (point < 0) point = static_cast<int>(digits.size());
    const std::size_t first = digits.find_first_not_of('0');
    int exponent = 0;
    // Stands for zero, which has no leading digit to scale by and keeps exponent 0.
    std::string mantissa = "0";
    if (first != std::string::npos) {
        exponent = point - static_cast<int>(first) - 1;
        mantissa = digits.substr(first, 1) + "." + digits.substr(first + 1);
    }
    // The exponent is the unrounded value's: 9.999 to two places is "10.00e+00".
    const std::string digits_shown = rounded(mantissa, places);
    char tail[16];
    std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return (negative ? "-" : "") + digits_shown + tail;
}

std::string printed_scientific(double v, int places) {
    // The 32 extra bytes cover the sign, the first digit, the point, an exponent of up to three
    // digits and the closing NUL.
    std::string out(static_cast<std::size_t>(places) + 32, '\0');
    out.resize(static_cast<std::size_t>(std::snprintf(out.data(), out.size(), "%+.*e", places, v)));
    // The forced plus becomes a blank, so positive and negative numbers take the same width.
    if (out.front() == '+') out.front() = ' ';
    return out;
}

std::string float_text(double v, int places) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    // A double has at most 309 digits before the point, and prepare_float limits places to 14, so
    // the text fits with room to spare.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", places, v);
    return buf;
}

// Numeric and BigInt are formatted from their decimal text, the other kinds through a double.
// Values without a finite form get the '#' text, so no error is returned from here.
Result<Prepared> prepare_scientific(std::string_view value, NumberKind kind, const Layout& f) {
    Prepared out;
    if (kind == NumberKind::Numeric || kind == NumberKind::BigInt) {
        const auto decimal = positional_decimal(value);
        if (!decimal) {
            out.number = hashed_scientific(f);
            return out;
        }
        out.number = decimal_scientific(*decimal, f.post);
        // The blank takes the place a minus would have, as in printed_scientific.
        if (!out.number.starts_with('-')) out.number.insert(0, " ");
        return out;
    }
    const auto v = parse_float_literal(value);
    const double d = v ? *v : NAN;
    out.number = std::isfinite(d) ? printed_scientific(d, f.post) : hashed_scientific(f);
    return out;
}

// A double's digits: no more than `max_digits` significant ones.
Prepared prepare_float(double v, Layout& f, int max_digits) {
    if (f.shift) v *= std::pow(10.0, f.multi);
    // Measured on the absolute value rounded to an integer, so a sign is not counted as a digit.
    const int pre_len = static_cast<int>(float_text(std::fabs(v), 0).size());
    if (pre_len >= max_digits) {
        f.post = 0;
    } else if (pre_len + f.post > max_digits) {
        f.post = max_digits - pre_len;
    }
    Prepared out;
    take_sign(out, float_text(v, f.post));
    return out;
}

Result<Prepared> prepare_plain(std::string_view value, NumberKind kind, Layout& f) {
    // Has to come before fit, which measures the shifted number against the widened count.
    if (f.shift) f.pre += f.multi;
    if (kind == NumberKind::Double || kind == NumberKind::Real) {
        const auto v = parse_float_literal(value);
        // Unreadable text is treated as NaN rather than refused.
        Prepared out = prepare_float(v ? *v : NAN, f, kind == NumberKind::Real ? 6 : 15);
        fit(out, f);
        return out;
    }
    Prepared out;
    const auto decimal = positional_decimal(value);
    if (!decimal) {
        // Goes through fit like digits: three positions hold it exactly, four leave one blank and
        // two turn it into '#'.
        out.number = "NaN";
    } else {
        const std::string moved = f.shift ? shifted(*decimal, f.multi) : *decimal;
        // The shift comes before the rounding, or the digits V asks for would be lost: 12.345 in
        // "99V99" is moved to 1234.5 and rounds to 1235.
        take_sign(out, without_negative_zero(rounded(moved, f.post)));
    }
    fit(out, f);
    return out;
}

// Roman numerals of the number rounded to an integer; outside 1 to 3999, fifteen '#'. A
// numeric beyond the integers (or NaN) is refused; a double past them falls outside anyway.
Result<Prepared> prepare_roman(std::string_view value, NumberKind kind) {
    // Must stay in falling order with the subtractive pairs in their places, because the loop
    // below takes the largest amount that fits: 1994 gives M, CM, XC, IV.
    static constexpr std::array<std::pair<int, std::string_view>, 13> kNumerals = {{{1000, "M"},
                                                                                    {900, "CM"},
                                                                                    {500, "D"},
                                                                                    {400, "CD"},
                                                                                    {100, "C"},
                                                                                    {90, "XC"},
                                                                                    {50, "L"},
                                                                                    {40, "XL"},
                                                                                    {10, "X"},
                                                                                    {9, "IX"},
                                                                                    {5, "V"},
                                                                                    {4, "IV"},
                                                                                    {1, "I"}}};
    const bool exact =
        kind == NumberKind::Numeric || kind == NumberKind::Integer || kind == NumberKind::BigInt;
    const auto decimal = positional_decimal(value);
    if (!decimal && exact) return Error{make_error_text("cannot convert NaN to integer")};
    // A floating value with no decimal form becomes 0, which is below 1 and so ends as '#'.
    const std::string whole = decimal ? rounded(*decimal, 0) : std::string("0");
    const auto n = parse_float_literal(whole);
    // The limit is the largest 32-bit signed integer, tested on the rounded value.
    if (exact && (!n || std::fabs(*n) > 2147483647.0)) {
        return Error{make_error_text("integer out of range")};
    }
    Prepared out;
    if (!n || *n < 1 || *n > 3999) {
        out.number.assign(15, '#');
        return out;
    }
    for (auto left = static_cast<int>(*n); const auto& [amount, letters] : kNumerals) {
        for (; left >= amount; left -= amount) out.number += letters;
    }
    return out;
}

// --- writing --------------------------------------------------------------------------------

// The walk of the template over the prepared number. A position past the number's end writes
// a NUL, as the formatter it follows does: the text ends there.
class Writer {
  public:
    // Keeps a reference to the Layout and changes it, so the Layout must outlive the Writer and
    // not be reused for another number.
    Writer(Layout& f, Prepared p) : f_(f), number_(std::move(p.number)), sign_(p.sign) {
        pre_spaces_ = p.pre_spaces;
        if (f_.roman) {
            const bool fill = f_.fill;
            // With RN the digit positions write nothing, so the whole layout except fill mode is
            // dropped.
            f_ = Layout{};
            f_.fill = fill;
            f_.roman = true;
            pre_spaces_ = 0;
            // Matches neither sign, so MI and PL write a blank, or nothing in fill mode.
            sign_ = 0;
        }
        if (f_.plus || f_.minus) {
            // With MI or SG the sign is written at that keyword, so it counts as done. With PL
            // alone it does not: PL shows just a plus, and a minus still has to go before the
            // digits.
            sign_wrote_ = !(f_.plus && !f_.minus);
        } else {
            // In fill mode a number that is not negative gets neither brackets nor the blanks in
            // their place.
            if (sign_ != '-' && f_.fill) f_.bracket = false;
            sign_wrote_ = sign_ == '+' && f_.fill && !f_.locale_sign;
            // S stood behind the last integer digit, so the sign follows the number instead of
            // leading it.
            if (f_.lsign == SignPlace::Before && f_.pre == f_.pre_lsign_num)
                f_.lsign = SignPlace::After;
        }
        // One less than the digit positions; write_position adds the one back, and another for the
        // point.
        num_count_ = f_.post + f_.pre - 1;
        if (f_.fill && f_.decimal) find_last_relevant();
        if (f_.zero_start) --f_.zero_start;
    }

    std::string write(const std::vector<Node>& nodes) {
        for (const Node& n : nodes) {
            if (!n.key) {
                out_ += n.literal;
            } else {
                write_key(*n.key, n.lower);
            }
        }
        // An error found during the walk replaces everything written so far.
        if (!error_.empty()) return error_;
        return out_.substr(0, out_.find('\0'));
    }

  private:
    char at(std::size_t i) const { return i < number_.size() ? number_[i] : '\0'; }

    // In fill mode the digits after the point stop at the last one that is not zero (or the
    // last a '0' position keeps).
    void find_last_relevant() {
        const std::size_t point = number_.find('.');
        if (point == std::string::npos) return;
        // Starting at the point means that with all decimals zero the point itself is the last
        // relevant character, which relevant_is_point tests.
        std::size_t last = point;
        for (std::size_t i = point + 1; i < number_.size(); ++i) {
            if (number_[i] != '0') last = i;
        }
        last_relevant_ = last;
        // Turns the last '0' position into an index of number_: the point adds one and counting
        // from 0 takes one away. For 12.00 in "FM999.09", zero_end 4 less one blank gives index 3,
        // so one decimal stays: "12.0".
        if (f_.zero_end > pre_spaces_) {
            const std::size_t last_zero = std::min<std::size_t>(
                number_.size() - 1, static_cast<std::size_t>(f_.zero_end - pre_spaces_));
            if (last < last_zero) last_relevant_ = last_zero;
        }
    }

    bool relevant_is_point() const { return last_relevant_ && at(*last_relevant_) == '.'; }

    // True while standing on a lone leading 0 that the template does not force and that has
    // decimals after it. 0.5 in "9.99" is then written ".50" behind blanks.
    bool predecimal_space() const {
        return !f_.zero && number_p_ == 0 && at(0) == '0' && f_.post != 0;
    }

    // Called until sign_wrote_ is set. With a trailing S it writes nothing, and write_position
    // adds the sign at the end.
    void write_sign_before() {
        if (f_.locale_sign) {
            if (f_.lsign == SignPlace::Before) {
                out_ += sign_ == '-' ? '-' : '+';
                sign_wrote_ = true;
            }
        } else if (f_.bracket) {
            out_ += sign_ == '+' ? ' ' : '<';
            sign_wrote_ = true;
        } else if (sign_ == '+') {
            if (!f_.fill) out_ += ' ';
            sign_wrote_ = true;
        } else if (sign_ == '-') {
            out_ += '-';
            sign_wrote_ = true;
        }
    }

    void write_digit(Key key) {
        const char c = at(number_p_);
        if (c == '.') {
            // The point stays in fill mode even when every decimal after it is dropped: 5.00 in
            // "FM9.99" gives "5.".
            if (!relevant_is_point() || f_.fill) out_ += '.';
        } else if (last_relevant_ && number_p_ > *last_relevant_ && key != Key::Zero) {
            // past the last digit that matters in fill mode
        } else if (predecimal_space()) {
            if (!f_.fill) {
                out_ += ' ';
            } else if (relevant_is_point()) {
                out_ += '0';
            }
        } else {
            out_ += c;
            num_in_ = true;
        }
        // At the end of the number the index stays put, so further positions keep getting the NUL.
        if (c) ++number_p_;
    }

    void write_position(Key key) {
        if (f_.roman) return;
        num_in_ = false;
        // The sign waits for the first position that shows a digit or a forced zero, so it touches
        // the number: -12 gives "  -12" in "9999" and "-0012" in "0999". It also waits past a
        // dropped leading 0, so -0.5 in "9.99" gives " -.50".
        if (!sign_wrote_ && (num_curr_ >= pre_spaces_ || (f_.zero && f_.zero_start == num_curr_)) &&
            (!predecimal_space() || relevant_is_point())) {
            write_sign_before();
        }
        // Positions left of the number are blanks up to the first '0' of the template, and zeros
        // from there on.
        if (num_curr_ < pre_spaces_ && (f_.zero_start > num_curr_ || !f_.zero)) {
            if (!f_.fill) out_ += ' ';
        } else if (f_.zero && num_curr_ < pre_spaces_ && f_.zero_start <= num_curr_) {
            out_ += '0';
            num_in_ = true;
        } else {
            write_digit(key);
        }
        // The count of positions with the point included: "999.99" gives 4 + 1 + 1 = 6, which is
        // met at num_curr_ 5.
        int end = num_count_ + 1 + (f_.decimal ? 1 : 0);
        if (last_relevant_ && *last_relevant_ == number_p_) end = num_curr_;
        if (num_curr_ + 1 == end) {
            // Closes a bracket only if the opening side was written. A number that is not negative
            // gets a blank on both sides.
            if (sign_wrote_ && f_.bracket) {
                out_ += sign_ == '+' ? ' ' : '>';
            } else if (f_.locale_sign && f_.lsign == SignPlace::After) {
                out_ += sign_ == '-' ? '-' : '+';
            }
        }
        ++num_curr_;
    }

    // MI and PL: the sign when it is `shown`, else a blank unless the fill mode drops it.
    void write_sign_if(char shown) {
        if (sign_ == shown) {
            out_ += shown;
        } else if (!f_.fill) {
            out_ += ' ';
        }
    }

    void write_key(Key key, bool lower) {
        switch (key) {
            case Key::Nine:
            case Key::Zero:
            case Key::Point:
            case Key::D:
                write_position(key);
                break;
            case Key::Comma:
            case Key::G:
                // A separator shows only once a digit has been written. 12 in "9,999" gets a blank
                // instead of the comma, which keeps columns aligned.
                if (num_in_) {
                    out_ += ',';
                } else if (!f_.fill) {
                    out_ += ' ';
                }
                break;
            case Key::L:
                out_ += ' ';
                break;
            case Key::Rn: {
                std::string roman = lower ? to_lower_ascii(number_) : number_;
                // Fifteen is the length of the longest numeral in range, MMMDCCCLXXXVIII for 3888.
                if (!f_.fill && roman.size() < 15) roman.insert(0, 15 - roman.size(), ' ');
                out_ += roman;
                break;
            }
            case Key::Th:
                // Roman numerals, overflowed or negative numbers and templates with a point get no
                // ordinal ending.
                if (f_.roman || at(0) == '#' || sign_ == '-' || f_.decimal) break;
                if (number_.empty() || !is_ascii_digit(number_.back())) {
                    // Reached by "NaN", for example. The walk goes on, and write answers this text
                    // at its end.
                    error_ = make_error_text("\"" + number_ + "\" is not a number");
                }
                out_ += ordinal_suffix(number_, !lower);
                break;
            case Key::Mi:
                write_sign_if('-');
                break;
            case Key::Pl:
                write_sign_if('+');
                break;
            case Key::Sg:
                out_ += sign_;
                break;
            // S and PR write nothing at their own place, since write_position puts out their signs
            // along with the digits.
            default:
                break;
        }
    }

    Layout& f_;
    std::string number_;
    char sign_ = '+';
    int pre_spaces_ = 0;
    // Also true when no sign is due or a keyword such as MI will write it, so it means that
    // write_position has nothing left to add in front.
    bool sign_wrote_ = false;
    // Whether the latest digit position wrote a digit or a forced zero; the separators go by it.
    bool num_in_ = false;
    // Counts template positions, the point included, while number_p_ moves only when a character
    // of the number is used. The blanks in front make the two drift apart.
    int num_curr_ = 0;
    int num_count_ = 0;
    std::size_t number_p_ = 0;
    std::optional<std::size_t> last_relevant_;
    std::string out_;
    std::string error_;
};

// --- reading ---------------------------------------------------------------------------------

// TO_NUMBER's walk: digit positions take digits (and a sign before the first, a point where
// the template has one), other keywords take their sign or skip what they stand for, and other
// template characters skip one character of the text.
class NumberReader {
  public:
    // Both the layout and the text are referenced, not copied, and must outlive the reader.
    NumberReader(const Layout& f, std::string_view text) : f_(f), in_(text) {}

    // The digits read with their sign in front (' ' when none was read).
    std::string read(const std::vector<Node>& nodes) {
        for (const Node& n : nodes) {
            // The walk ends with the text, so template positions left over are not an error.
            if (p_ >= in_.size()) break;
            if (!n.key) {
                // A literal node skips a whole UTF-8 character whatever it is; it is not compared
                // with the template.
                p_ += first_utf8_chars(in_.substr(p_), 1).size();
                continue;
            }
            if (step(*n.key)) ++p_;
        }
        // A point without decimals is dropped: "12." is read as "12".
        if (number_.size() > 1 && number_.back() == '.') number_.pop_back();
        return number_;
    }

    int read_post() const { return read_post_; }

  private:
    char here() const { return p_ < in_.size() ? in_[p_] : '\0'; }

    // Skips up to `n` characters that are not part of a number.
    void skip_non_data(int n) {
        // Stops early at a digit, point, comma or sign, so a missing currency symbol or ordinal
        // ending does not cost part of the number.
        for (; n > 0 && p_ < in_.size(); --n) {
            if (std::string_view("0123456789.,+-").find(in_[p_]) != std::string_view::npos) break;
            p_ += first_utf8_chars(in_.substr(p_), 1).size();
        }
    }

    void read_sign_before(Key key) {
        // Applies while the sign slot is empty and no digit has been read.
        if (number_[0] != ' ' || (key != Key::Zero && key != Key::Nine) ||
            read_pre_ + read_post_ != 0) {
            return;
        }
        if (f_.locale_sign && f_.lsign == SignPlace::Before) {
            if (here() == '-' || here() == '+') number_[0] = in_[p_++];
        } else if (here() == '-' || (f_.bracket && here() == '<')) {
            number_[0] = '-';
            ++p_;
        } else if (here() == '+') {
            number_[0] = '+';
            ++p_;
        }
    }

    void read_sign_after(bool read_now) {
        if (number_[0] != ' ' || read_pre_ + read_post_ == 0) return;
        // p_ is still on the digit just read, so the sign is looked for one character ahead. "12-"
        // by "99S" finds it at the 2; p_ moves onto it, and the step in read passes it.
        if (f_.locale_sign && read_now && p_ + 1 < in_.size() && !is_ascii_digit(in_[p_ + 1])) {
            const char next = in_[p_ + 1];
            if (next == '-' || next == '+') {
                ++p_;
                number_[0] = next;
            }
        } else if (!read_now && !f_.locale_sign && (f_.plus || f_.minus)) {
            // Handles a digit position that meets the sign because the number is shorter than the
            // template: "5-" by "99MI" takes the minus at the second 9 and gives "-5".
            if (here() == '-' || here() == '+') number_[0] = here();
        }
    }

    void read_position(Key key) {
        if (p_ >= in_.size()) return;
        // Passes at most one blank for a position, such as the padding the writer puts in front.
        if (here() == ' ') ++p_;
        if (p_ >= in_.size()) return;
        read_sign_before(key);
        if (p_ >= in_.size()) return;
        bool read_now = false;
        if (is_ascii_digit(here())) {
            // With the template's decimals used up, a further digit is passed over without being
            // stored.
            if (read_dec_ && read_post_ == f_.post) return;
            number_ += here();
            ++(read_dec_ ? read_post_ : read_pre_);
            read_now = true;
        } else if (f_.decimal && !read_dec_ && here() == '.') {
            number_ += '.';
            read_dec_ = true;
            read_now = true;
        }
        if (p_ >= in_.size()) return;
        read_sign_after(read_now);
    }

    // One keyword; answers whether the text moves on by one character after it.
    bool step(Key key) {
        switch (key) {
            case Key::Nine:
            case Key::Zero:
            case Key::Point:
            case Key::D:
                read_position(key);
                // Moves on even when the character was not used, so an unexpected one costs a
                // single position.
                return true;
            case Key::Comma:
                // Passes one character without looking at it, whereas G below does so only for a
                // real comma.
                return !f_.fill;
            case Key::G:
                return !f_.fill && here() == ',';
            case Key::L:
                skip_non_data(1);
                return false;
            case Key::Th:
                if (f_.decimal) return false;
                skip_non_data(2);
                return false;
            case Key::Mi:
            case Key::Pl:
            case Key::Sg: {
                // MI accepts a minus, PL a plus and SG either. Unlike the sign readers above, this
                // replaces a sign already taken.
                const bool minus = here() == '-' && key != Key::Pl;
                const bool plus = here() == '+' && key != Key::Mi;
                if (minus || plus) {
                    number_[0] = here();
                    return true;
                }
                skip_non_data(1);
                return false;
            }
            default:
                return false;
        }
    }

    const Layout& f_;
    std::string_view in_;
    std::size_t p_ = 0;
    // The first character is the sign's slot, blank until one is found, so number_[0] can be read
    // and set at any time.
    std::string number_ = " ";
    bool read_dec_ = false;
    int read_pre_ = 0;
    int read_post_ = 0;
};

// Moves the point of a decimal text `places` to the left, to `scale` decimals.
std::string unshifted(const std::string& decimal, int places, int scale) {
    // A negative count makes shifted move the point left: "1234" by 2 gives "12.34".
    std::string moved = shifted(decimal, -places);
    return rounded(moved, scale);
}

}  // namespace

std::string format_by_number_template(std::string_view value, NumberKind kind,
                                      std::string_view format) {
    const std::vector<Node> nodes = read_nodes(format);
    Layout f;
    if (auto refused = read_layout(nodes, f)) return *refused;
    // The prepare functions get the number without blanks around it.
    const std::string_view number = trim(value);
    // RN and EEEE exclude each other in add_key, so the order of the first two tests does not
    // matter. Only prepare_plain may change f.
    Result<Prepared> prepared = f.roman  ? prepare_roman(number, kind)
                                : f.eeee ? prepare_scientific(number, kind, f)
                                         : prepare_plain(number, kind, f);
    if (!prepared) return prepared.error();
    // The scientific text is already complete; the nodes are not walked, so literals in the
    // template are not written.
    if (f.eeee) return prepared->number;
    return Writer(f, std::move(*prepared)).write(nodes);
}

std::string read_by_number_template(std::string_view text, std::string_view format) {
    const std::vector<Node> nodes = read_nodes(format);
    Layout f;
    if (auto refused = read_layout(nodes, f)) return *refused;
    if (f.roman) return refusal("\"RN\" not supported for input");
    if (f.eeee) return refusal("\"EEEE\" not supported for input");
    NumberReader reader(f, text);
    const std::string digits = reader.read(nodes);
    // Drops the sign slot, which is present even when nothing was read.
    const std::string_view body = trim(std::string_view(digits).substr(1));
    const auto decimal = body.empty() || body == "." ? std::nullopt : positional_decimal(body);
    // The character test keeps out forms that are not plain digits with a point, whatever the
    // decimal reader accepts.
    if (!decimal || body.find_first_not_of("0123456789.") != std::string_view::npos) {
        return make_error_text("invalid input syntax for type numeric: \"" + digits + "\"");
    }
    const int scale = reader.read_post();
    // Only the decimals really read count as scale, so precision - scale below comes down to pre +
    // multi.
    const int precision = f.pre + f.multi + scale;
    std::string value = rounded(*decimal, scale);
    const std::string_view whole = std::string_view(value).substr(0, value.find('.'));
    // Leading zeros do not count against the template: "007" has one integer digit.
    const std::size_t first = whole.find_first_not_of('0');
    const int whole_digits =
        first == std::string_view::npos ? 0 : static_cast<int>(whole.size() - first);
    if (whole_digits > precision - scale) return make_error_text("numeric field overflow");
    // The sign returns before the shift, since shifted carries a leading minus along. A plus is
    // dropped.
    if (digits[0] == '-') value.insert(0, "-");
    // "1234" by "99V99" is divided by 100 to 12.34 and carried to at least 16 decimals.
    if (f.shift) value = unshifted(value, f.multi, std::max(16, f.multi + scale));
    return without_negative_zero(value);
}

}  // namespace kivdb::fn
