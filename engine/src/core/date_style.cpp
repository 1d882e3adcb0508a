// Reading and naming DateStyle values.
#include "core/date_style.h"

#include <array>
#include <vector>

#include "core/error_fields.h"
#include "core/text_util.h"
#include "core/time_zone.h"

namespace kivdb {

namespace {

struct OutputName {
    DateOutput output;
    std::string_view word;  // as SHOW writes it
};
// Read in both directions: output_of_token finds the output of a word, date_style_text the word of
// an output. An output without an entry would print as an empty word.
constexpr std::array<OutputName, 4> kOutputs = {{{DateOutput::ISO, "ISO"},
                                                 {DateOutput::SQL, "SQL"},
                                                 {DateOutput::Postgres, "Postgres"},
                                                 {DateOutput::German, "German"}}};

// An order's spellings: the whole word, or a prefix that names it ("EURO…", "NONEURO…").
struct OrderWord {
    std::string_view word;
    bool prefix;
    DateOrder order;
};
// A prefix entry also takes longer words, so "European" means DMY, while "USA" matches nothing
// because "US" must be the whole word. "NONEURO" does not start with "EURO", so the two prefixes
// cannot shadow each other.
constexpr std::array<OrderWord, 6> kOrderWords = {{{"YMD", false, DateOrder::YMD},
                                                   {"DMY", false, DateOrder::DMY},
                                                   {"EURO", true, DateOrder::DMY},
                                                   {"MDY", false, DateOrder::MDY},
                                                   {"US", false, DateOrder::MDY},
                                                   {"NONEURO", true, DateOrder::MDY}}};

std::optional<DateOrder> order_of_token(std::string_view token) {
    for (const OrderWord& w : kOrderWords) {
        const bool named =
            w.prefix ? istarts_with_ascii(token, w.word) : iequals_ascii(token, w.word);
        if (named) return w.order;
    }
    return std::nullopt;
}

std::optional<DateOutput> output_of_token(std::string_view token) {
    for (const OutputName& o : kOutputs) {
        if (iequals_ascii(token, o.word)) return o.output;
    }
    return std::nullopt;
}

// Quotes the whole setting in the message; the entry at fault, if one is named, goes in the
// detail.
std::string invalid(std::string_view value, std::string_view detail) {
    return with_detail("invalid value for parameter \"DateStyle\": \"" + std::string(value) + "\"",
                       detail);
}

// The list's entries, cut at commas and trimmed; a double-quoted entry is taken as written,
// a bare one lower-cased as PostgreSQL reads names. Nothing when an entry is empty.
std::optional<std::vector<std::string>> list_entries(std::string_view value) {
    std::vector<std::string> out;
    // A blank value is a valid empty list, not a syntax error, so read_date_style then returns the
    // current style unchanged.
    if (trim(value).empty()) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        const std::string_view entry =
            trim(value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
        // Rejects a doubled comma and also a trailing one: "ISO," leaves an empty last entry.
        if (entry.empty()) return std::nullopt;
        // The size test keeps a lone quote from serving as both the opening and the closing one.
        if (entry.size() >= 2 && entry.front() == '"' && entry.back() == '"') {
            out.emplace_back(entry.substr(1, entry.size() - 2));
        } else if (entry.find_first_of(" \t\"") != std::string_view::npos) {
            // A blank or stray quote inside a bare entry is a syntax error, so "ISO DMY" without a
            // comma fails here.
            return std::nullopt;
        } else {
            out.push_back(to_lower_ascii(entry));
        }
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

}  // namespace

std::string_view date_order_word(DateOrder order) {
    switch (order) {
        case DateOrder::DMY:
            return "DMY";
        case DateOrder::YMD:
            return "YMD";
        case DateOrder::MDY:
            break;
    }
    return "MDY";
}

// Takes just the three full words, in any case; spellings such as "US" or "EURO" are left to
// order_of_token.
std::optional<DateOrder> date_order_of_word(std::string_view word) {
    for (const DateOrder order : {DateOrder::MDY, DateOrder::DMY, DateOrder::YMD}) {
        if (iequals_ascii(word, date_order_word(order))) return order;
    }
    return std::nullopt;
}

// Gives text such as "SQL, DMY", which read_date_style reads back to the same style.
std::string date_style_text(DateStyle style) {
    std::string out;
    for (const OutputName& o : kOutputs) {
        if (o.output == style.output) out = o.word;
    }
    return out + ", " + std::string(date_order_word(style.order));
}

Result<DateStyle> read_date_style(std::string_view value, DateStyle current) {
    const std::optional<std::vector<std::string>> entries = list_entries(value);
    if (!entries) return Error{invalid(value, "List syntax is invalid.")};
    // Starting from the current style lets a value name one half: "DMY" alone changes the order
    // and keeps the output.
    DateStyle next = current;
    bool have_output = false;
    bool have_order = false;
    bool conflict = false;
    const auto take_output = [&](DateOutput output) {
        // Compared before next.output is overwritten, so "ISO, ISO" passes and "ISO, SQL"
        // conflicts. Once set, the flag stays set.
        conflict = conflict || (have_output && next.output != output);
        next.output = output;
        have_output = true;
    };
    const auto take_order = [&](DateOrder order) {
        conflict = conflict || (have_order && next.order != order);
        next.order = order;
        have_order = true;
    };
    for (const std::string& token : *entries) {
        if (const std::optional<DateOutput> output = output_of_token(token)) {
            take_output(*output);
            // German also means day before month, unless an order is named.
            if (*output == DateOutput::German && !have_order) next.order = DateOrder::DMY;
        } else if (const std::optional<DateOrder> order = order_of_token(token)) {
            // The order that German implies leaves have_order unset, so "German, MDY" is no
            // conflict and ends with MDY.
            take_order(*order);
        } else if (iequals_ascii(token, "DEFAULT")) {
            // Fills just the halves not named so far: "SQL, DEFAULT" gives SQL with MDY. Both
            // halves then count as named, so "DEFAULT, SQL" conflicts with the ISO set here.
            if (!have_output) next.output = DateOutput::ISO;
            if (!have_order) next.order = DateOrder::MDY;
            have_output = have_order = true;
        } else {
            return Error{invalid(value, "Unrecognized key word: \"" + token + "\".")};
        }
    }
    // Checked after the loop, so an unrecognized word anywhere in the list is reported ahead of a
    // conflict.
    if (conflict) return Error{invalid(value, "Conflicting \"datestyle\" specifications.")};
    return next;
}

Result<DateStyle> checked_date_style(std::string_view value, DateStyle current,
                                     DateStyle default_style) {
    // DEFAULT as the whole value means the caller's default_style; as one entry of a list it means
    // ISO and MDY, as read_date_style sets them.
    Result<DateStyle> next =
        iequals_ascii(trim(value), "DEFAULT") ? default_style : read_date_style(value, current);
    return next;
}

DateStyle session_date_style() {
    const SessionTimeZone* record = bound_session_zone();
    return record == nullptr ? DateStyle{} : record->date_style.effective();
}

Result<std::string> set_session_date_style(std::string_view value, bool transaction_local) {
    SessionTimeZone* record = bound_session_zone();
    // With no session bound, the value is still checked and its text returned, but the change
    // lands in this local object and is lost on return.
    SessionDateStyle fallback;
    SessionDateStyle& session = record == nullptr ? fallback : record->date_style;
    Result<DateStyle> next = checked_date_style(value, session.effective(), session.default_style);
    // Leaves before set, so a rejected value changes nothing in the session.
    if (!next) return Error{next.error()};
    session.set(*next, transaction_local);
    return date_style_text(*next);
}

void SessionDateStyle::set(DateStyle next, bool transaction_local) {
    // A transaction-local style is kept beside the session's style, which stays untouched for
    // end_transaction to fall back on.
    if (transaction_local) {
        local = next;
        return;
    }
    // A session-wide change also drops an earlier local override, which would otherwise outlive it
    // until the transaction ends.
    local.reset();
    style = next;
}

// The local override ends either way. With ISO committed and SQL set since, a commit makes SQL the
// new committed style and a rollback restores ISO.
void SessionDateStyle::end_transaction(bool committed_it) {
    local.reset();
    if (committed_it) {
        committed = style;
    } else {
        style = committed;
    }
}

}  // namespace kivdb
