// Grouping sets: expanding ROLLUP, CUBE and GROUPING SETS into the sets they name, and the
// GROUPING() calls read per set.
#include "query/grouping_sets.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/relation.h"
#include "query/subqueries.h"

namespace kivdb {

namespace {

using KeyTexts = std::vector<std::string>;
using SetTexts = std::vector<KeyTexts>;

// Decides how an item is expanded: Rollup, Cube and Sets carry text still to be split, Empty is
// one set without keys, and Plain is whatever matched no other form, so malformed forms end up
// there too.
enum class Form : unsigned char { Rollup, Cube, Sets, Empty, Plain };

struct FormOf {
    Form form = Form::Plain;
    // A view into the text handed to form_of, so it must not outlive that text. It is the whole
    // trimmed item for Plain and empty for Empty.
    std::string_view inside;  // between the form's parentheses
};

// The form of a GROUP BY item, with the text between its parentheses.
FormOf form_of(std::string_view item) {
    item = trim(item);
    const std::string upper = to_upper_ascii(item);
    // The keywords are matched on the upper-cased copy, but the offsets found there are applied to
    // `item`, so the inner text keeps its original case. That works because ASCII upper-casing
    // leaves every position unchanged.
    const std::pair<Form, std::optional<std::size_t>> forms[] = {
        {Form::Rollup, match_leading_words(upper, {"ROLLUP"})},
        {Form::Cube, match_leading_words(upper, {"CUBE"})},
        {Form::Sets, match_leading_words(upper, {"GROUPING", "SETS"})}};
    for (const auto& [form, after] : forms) {
        if (!after) continue;
        const std::string_view rest = trim_start(item.substr(*after));
        // The parenthesis opened right after the keyword must close at the very end, so `ROLLUP(a)
        // + 1` is not taken for a form and falls through to Plain.
        if (!rest.starts_with('(') || find_matching_paren(rest) != rest.size() - 1) continue;
        return {form, rest.substr(1, rest.size() - 2)};
    }
    if (item.starts_with('(') && find_matching_paren(item) == item.size() - 1 &&
        trim(item.substr(1, item.size() - 2)).empty()) {
        return {Form::Empty, {}};
    }
    return {Form::Plain, item};
}

// An element of ROLLUP, CUBE or a set of GROUPING SETS: a parenthesised list is its keys,
// anything else one key.
KeyTexts unit_keys(std::string_view element) {
    element = trim(element);
    KeyTexts keys;
    if (element.starts_with('(') && find_matching_paren(element) == element.size() - 1) {
        for (std::string_view key : split_top_level_commas(element.substr(1, element.size() - 2))) {
            // Blank entries are dropped, so `()` as an element yields no keys at all, which is the
            // empty set.
            if (!trim(key).empty()) keys.emplace_back(trim(key));
        }
        return keys;
    }
    keys.emplace_back(element);
    return keys;
}

// Splits a ROLLUP or CUBE argument list into units that are kept or dropped whole: `(a, b), c`
// gives two units, {a, b} and {c}.
std::vector<KeyTexts> units_of(std::string_view inside) {
    std::vector<KeyTexts> units;
    for (std::string_view element : split_top_level_commas(inside))
        units.push_back(unit_keys(element));
    return units;
}

Error too_many_sets() {
    return Error{"too many grouping sets present (maximum " + std::to_string(kMaxGroupingSets) +
                 ")"};
}

// Takes ever shorter prefixes of the units. For two units n starts at 3 and the body sees 2, 1, 0,
// giving (a, b), (a), (). Testing before the decrement lets the unsigned counter reach 0 without
// wrapping inside the body.
SetTexts rollup_sets(const std::vector<KeyTexts>& units) {
    SetTexts sets;
    for (std::size_t n = units.size() + 1; n-- > 0;) {
        KeyTexts set;
        for (std::size_t u = 0; u < n; ++u) set.insert(set.end(), units[u].begin(), units[u].end());
        sets.push_back(std::move(set));
    }
    return sets;
}

// Every subset, the first unit the most significant: (a, b), (a), (b), () for CUBE(a, b).
Result<SetTexts> cube_sets(const std::vector<KeyTexts>& units) {
    // 12 units already give 2^12 = 4096 sets, exactly kMaxGroupingSets. Refusing more here also
    // keeps the shift below in range.
    if (units.size() > 12) return Error{"CUBE is limited to 12 elements"};
    SetTexts sets;
    const std::size_t n = units.size();
    // Each mask is one subset, counted down from all bits set. The first unit reads the highest
    // bit: with n = 2, mask 2 (binary 10) selects only the first unit and mask 1 only the second.
    for (std::size_t mask = (std::size_t{1} << n); mask-- > 0;) {
        KeyTexts set;
        for (std::size_t u = 0; u < n; ++u) {
            if ((mask >> (n - 1 - u)) & 1U) set.insert(set.end(), units[u].begin(), units[u].end());
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

// Declared ahead because listed_sets and item_sets call each other for nested forms.
Result<SetTexts> item_sets(std::string_view item);

// GROUPING SETS (...): each element one set, or the sets of a nested form.
Result<SetTexts> listed_sets(std::string_view inside) {
    SetTexts sets;
    for (std::string_view element : split_top_level_commas(inside)) {
        const FormOf nested = form_of(element);
        if (nested.form == Form::Plain) {
            // Here a parenthesised list is one set of several keys: `GROUPING SETS ((a, b), c)`
            // gives (a, b) and (c).
            sets.push_back(unit_keys(element));
        } else {
            auto more = item_sets(element);
            if (!more) return Error{more.error()};
            sets.insert(sets.end(), more->begin(), more->end());
        }
        // Checked after every element, so a long list stops growing soon after it passes the
        // limit.
        if (sets.size() > kMaxGroupingSets) return too_many_sets();
    }
    return sets;
}

Result<SetTexts> item_sets(std::string_view item) {
    const FormOf found = form_of(item);
    switch (found.form) {
        case Form::Rollup:
            return rollup_sets(units_of(found.inside));
        case Form::Cube:
            return cube_sets(units_of(found.inside));
        case Form::Sets:
            return listed_sets(found.inside);
        case Form::Empty:
            // One set holding no keys, not zero sets: an empty list would wipe out the whole
            // product in parse_grouping_sets.
            return SetTexts{KeyTexts{}};
        case Form::Plain:
            break;
    }
    return SetTexts{KeyTexts{std::string(trim(item))}};
}

// The key's position in `keys`, added when new.
std::size_t key_position(std::vector<std::string>& keys, std::string_view text) {
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (same_key_text(keys[k], text)) return k;
    }
    keys.emplace_back(text);
    return keys.size() - 1;
}

// The GROUPING calls of the text at its own level: (start, open, close) of each.
struct GroupingCall {
    std::size_t start;
    std::size_t open;
    std::size_t close;
};

std::vector<GroupingCall> grouping_calls(std::string_view text) {
    const auto ranges = subquery_ranges(text);
    std::vector<GroupingCall> calls;
    for_each_identifier(text, [&](std::size_t start, std::size_t length, std::string_view token) {
        if (!iequals_ascii(token, "GROUPING")) return;
        for (const auto& [open, close] : ranges) {
            // A call inside a subquery belongs to that subquery's own grouping, so it is left in
            // the text untouched.
            if (start > open && start < close) return;
        }
        std::size_t p = start + length;
        while (p < text.size() && whitespace_length_at(text, p) > 0) ++p;
        if (p >= text.size() || text[p] != '(') return;
        const auto close = find_matching_paren_from(text, p);
        if (close) calls.push_back({start, p, *close});
    });
    return calls;
}

}  // namespace

bool is_grouping_form(std::string_view item) { return form_of(item).form != Form::Plain; }

Result<GroupingSets> parse_grouping_sets(const std::vector<std::string>& group_by) {
    // Starts from a single empty set, the neutral element of the product, so the first item's sets
    // pass through unchanged.
    SetTexts product{KeyTexts{}};
    for (const std::string& item : group_by) {
        auto sets = item_sets(item);
        if (!sets) return Error{sets.error()};
        // Tested before the combinations are built, so no memory goes into a product that will be
        // refused.
        if (product.size() * sets->size() > kMaxGroupingSets) return too_many_sets();
        SetTexts next;
        // `GROUP BY a, ROLLUP(b)` combines {(a)} with {(b), ()} into (a, b), (a); the later item
        // varies fastest.
        for (const KeyTexts& left : product) {
            for (const KeyTexts& right : *sets) {
                KeyTexts set = left;
                set.insert(set.end(), right.begin(), right.end());
                next.push_back(std::move(set));
            }
        }
        product = std::move(next);
    }
    GroupingSets out;
    for (const KeyTexts& texts : product) {
        std::vector<std::size_t> set;
        for (const std::string& text : texts) {
            const std::size_t k = key_position(out.keys, text);
            // A key repeated within one set counts once, but equal sets are all kept: `a,
            // ROLLUP(a, b)` becomes [0, 1], [0], [0].
            if (std::find(set.begin(), set.end(), k) == set.end()) set.push_back(k);
        }
        out.sets.push_back(std::move(set));
    }
    return out;
}

bool same_key_text(std::string_view a, std::string_view b) {
    const auto squeezed = [](std::string_view text) {
        std::string out;
        bool quoted = false;
        for (const char c : text) {
            // A doubled quote inside a literal toggles twice and so leaves the state as it was.
            // Literals keep case and spaces: `'A'` and `'a'` differ, while `Lower( x )` equals
            // `lower(x)`.
            if (c == '\'') quoted = !quoted;
            if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) continue;
            out += quoted ? c : ascii_lower(c);
        }
        return out;
    };
    return squeezed(trim(a)) == squeezed(trim(b));
}

std::string grouping_placeholder(std::size_t n) { return "__grouping" + std::to_string(n); }

bool contains_grouping_call(std::string_view text) { return !grouping_calls(text).empty(); }

// `calls` may be passed on from text to text, since placeholder numbers are positions in it. Calls
// added before a failing one remain in it.
Result<std::string> extract_grouping_calls(std::string_view text,
                                           const std::vector<std::string>& keys,
                                           std::vector<std::vector<std::size_t>>& calls) {
    std::string out;
    std::size_t copied = 0;
    for (const GroupingCall& found : grouping_calls(text)) {
        std::vector<std::size_t> call;
        const std::string_view args = text.substr(found.open + 1, found.close - found.open - 1);
        for (std::string_view arg : split_top_level_commas(args)) {
            const auto key = std::find_if(keys.begin(), keys.end(), [&](const std::string& k) {
                return same_key_text(k, arg);
            });
            if (trim(arg).empty() || key == keys.end()) {
                return Error{
                    "arguments to GROUPING must be grouping expressions of the associated query "
                    "level"};
            }
            call.push_back(static_cast<std::size_t>(key - keys.begin()));
        }
        // With at most 31 arguments, grouping_value's bits fit a non-negative 32-bit int.
        if (call.size() > 31) return Error{"GROUPING must have fewer than 32 arguments"};
        std::size_t index = calls.size();
        for (std::size_t k = 0; k < calls.size(); ++k) {
            if (calls[k] == call) index = k;
        }
        if (index == calls.size()) calls.push_back(std::move(call));
        // `copied` marks the end of the last replaced call, so everything between calls is carried
        // over verbatim.
        out.append(text.substr(copied, found.start - copied));
        out += grouping_placeholder(index);
        copied = found.close + 1;
    }
    out.append(text.substr(copied));
    return out;
}

// For call [0, 1], set [0] gives binary 01 = 1, set [1] gives 2, and the empty set gives 3.
int grouping_value(const std::vector<std::size_t>& call, const std::vector<std::size_t>& set) {
    int value = 0;
    for (const std::size_t key : call) {
        value <<= 1;
        if (std::find(set.begin(), set.end(), key) == set.end()) value |= 1;
    }
    return value;
}

}  // namespace kivdb
