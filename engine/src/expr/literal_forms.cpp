// Typed literals.
#include "expr/literal_forms.h"

#include <algorithm>
#include <array>

#include "core/quoting.h"
#include "core/text_util.h"

namespace kivdb::expr {

namespace {

// INTERVAL '…' is read by the interval functions, which keep the interval form.
constexpr std::array<std::string_view, 12> kLiteralTypes = {"DATE",
                                                            "TIMESTAMP",
                                                            "TIMESTAMPTZ",
                                                            "TIMESTAMP WITHOUT TIME ZONE",
                                                            "TIMESTAMP WITH TIME ZONE",
                                                            "NUMERIC",
                                                            "DECIMAL",
                                                            "INTEGER",
                                                            "BIGINT",
                                                            "BOOLEAN",
                                                            "TEXT",
                                                            "TIME"};

// `type` must stand at the end of `upper` as a whole word: in "MYDATE", "MY_DATE" or "T.DATE" the
// character before DATE continues a name, so it does not count. The start == 0 test comes first
// because it guards the read of upper[start - 1].
bool ends_type_name(std::string_view upper, std::string_view type) {
    if (!upper.ends_with(type)) return false;
    const std::size_t start = upper.size() - type.size();
    return start == 0 || !(is_ascii_alpha(upper[start - 1]) || is_ascii_digit(upper[start - 1]) ||
                           upper[start - 1] == '_' || upper[start - 1] == '.');
}

}  // namespace

std::optional<std::size_t> typed_literal_type_start(std::string_view before) {
    // Only the end is trimmed, so an offset in `upper` is also an offset in `before`. For "SELECT
    // DATE " the trimmed text has 11 characters and DATE has 4, which gives 7.
    const std::string upper = to_upper_ascii(trim_end(before));
    std::optional<std::size_t> start;
    const auto consider = [&](std::string_view type) {
        if (!ends_type_name(upper, type)) return;
        const std::size_t at = upper.size() - type.size();
        // Should several names end here, the earliest start wins, so the order of the list does
        // not affect the result.
        if (!start || at < *start) start = at;
    };
    for (const std::string_view type : kLiteralTypes) consider(type);
    consider("INTERVAL");
    return start;
}

namespace {

// The "(p)" written after TIMESTAMP, TIME or INTERVAL in a typed literal (TIMESTAMP(3) WITH TIME
// ZONE '…'), taken out of `words`; "" when there is none, nothing when it is no precision.
std::optional<std::string> take_precision(std::string_view& words, std::string& rest) {
    const std::size_t open = words.find('(');
    if (open == std::string_view::npos) return std::string();
    const std::size_t close = words.find(')', open);
    const std::string_view digits =
        close == std::string_view::npos ? "" : trim(words.substr(open + 1, close - open - 1));
    // A missing ")" is refused here too, since it leaves `digits` empty. One or two digits pass:
    // "(3)" is taken, while "(10, 2)" refuses the whole literal.
    if (digits.empty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) {
        return std::nullopt;
    }
    // `words` goes on to view `rest`, so the caller's string must live as long as that view is
    // read. The inserted space keeps the words on either side apart.
    rest = std::string(words.substr(0, open)) + " " + std::string(words.substr(close + 1));
    words = rest;
    return "(" + std::string(digits) + ")";
}

// The cast type of a typed literal whose type carries a precision: TIMESTAMPTZ(p) for either
// zoned spelling, TIMESTAMP(p), TIME(p) and INTERVAL(p) as written; nothing for any other type.
std::optional<std::string> precise_type(std::string_view name, std::string_view precision) {
    if (name == "TIMESTAMP WITH TIME ZONE" || name == "TIMESTAMPTZ") {
        return "TIMESTAMPTZ" + std::string(precision);
    }
    if (name == "TIMESTAMP WITHOUT TIME ZONE" || name == "TIMESTAMP") {
        return "TIMESTAMP" + std::string(precision);
    }
    if (name == "TIME" || name == "INTERVAL") return std::string(name) + std::string(precision);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> typed_literal_as_cast(std::string_view text) {
    const std::size_t quote = text.find('\'');
    if (quote == std::string_view::npos || quote == 0) return std::nullopt;
    const std::string_view literal = text.substr(quote);
    // The decoded value serves only as a check; the casts below copy the literal as written, with
    // its quotes and doubled quotes.
    if (!read_quoted_literal(literal)) return std::nullopt;
    std::string_view words = trim(text.substr(0, quote));
    std::string without_precision;
    const std::optional<std::string> precision = take_precision(words, without_precision);
    if (!precision) return std::nullopt;
    std::string name;
    // Brings the name to the spelling of the list: "timestamp  with time zone" becomes "TIMESTAMP
    // WITH TIME ZONE". A digit, an underscore or any other character refuses the text.
    for (const char c : words) {
        if (is_ascii_alpha(c)) {
            name.push_back(ascii_upper(c));
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (!name.empty() && name.back() != ' ') name.push_back(' ');
        } else {
            return std::nullopt;
        }
    }
    // Taking out a precision at the end leaves "TIMESTAMP ", and the comparisons below are exact.
    if (!name.empty() && name.back() == ' ') name.pop_back();
    // A name with a precision is settled here and does not reach the list: NUMERIC(5) '1' gives
    // nullopt, while INTERVAL(3) '…' becomes '…'::INTERVAL(3).
    if (!precision->empty()) {
        const std::optional<std::string> type = precise_type(name, *precision);
        return type ? std::optional(std::string(literal) + "::" + *type) : std::nullopt;
    }
    for (std::string_view type : kLiteralTypes) {
        if (name == type) return std::string(literal) + "::" + name;
    }
    return std::nullopt;
}

}  // namespace kivdb::expr
