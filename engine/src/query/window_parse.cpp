// Window calls and definitions: recognition in select items, frames, named windows.
#include "query/window_parse.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/aggregates.h"
#include "query/relation.h"
#include "query/subqueries.h"

namespace kivdb {

namespace {

// One row of the function table: an upper-case name, the function it selects and the inclusive
// range of argument counts that make_call accepts for it.
struct WindowName {
    std::string_view name;
    WindowFunction function;
    std::size_t min_args;
    std::size_t max_args;
};

// A name missing here is rejected by find_windows once it is followed by an argument list and
// OVER. The array size is written out, so it has to change along with the rows. COUNT lists one
// argument because make_call handles COUNT(*) before it checks the count.
constexpr std::array<WindowName, 16> kWindowFunctions = {{
    {"ROW_NUMBER", WindowFunction::RowNumber, 0, 0},
    {"RANK", WindowFunction::Rank, 0, 0},
    {"DENSE_RANK", WindowFunction::DenseRank, 0, 0},
    {"PERCENT_RANK", WindowFunction::PercentRank, 0, 0},
    {"CUME_DIST", WindowFunction::CumeDist, 0, 0},
    {"NTILE", WindowFunction::Ntile, 1, 1},
    {"LAG", WindowFunction::Lag, 1, 3},
    {"LEAD", WindowFunction::Lead, 1, 3},
    {"FIRST_VALUE", WindowFunction::FirstValue, 1, 1},
    {"LAST_VALUE", WindowFunction::LastValue, 1, 1},
    {"NTH_VALUE", WindowFunction::NthValue, 2, 2},
    {"SUM", WindowFunction::Sum, 1, 1},
    {"COUNT", WindowFunction::Count, 1, 1},
    {"AVG", WindowFunction::Avg, 1, 1},
    {"MIN", WindowFunction::Min, 1, 1},
    {"MAX", WindowFunction::Max, 1, 1},
}};

// Upper-cases the name and scans the table, so lookup ignores ASCII case. The result points into
// the constant table and stays valid for the whole run; nullptr means the name is not a window
// function.
const WindowName* find_window_function(std::string_view name) {
    const std::string upper = to_upper_ascii(name);
    for (const auto& entry : kWindowFunctions) {
        if (entry.name == upper) return &entry;
    }
    return nullptr;
}

// Offset just after "OVER" when it follows `pos` (after white space) as a whole word.
std::optional<std::size_t> over_after(std::string_view text, std::size_t pos) {
    while (pos < text.size() && whitespace_length_at(text, pos) > 0) ++pos;
    if (!istarts_with_ascii(text.substr(pos), "OVER")) return std::nullopt;
    const std::size_t end = pos + 4;
    // The word must end here, otherwise `f(x) OVERLAPS ...` would be taken for a window call.
    if (end < text.size() && is_word_byte(text[end])) return std::nullopt;
    return end;
}

// The shape `name ( ... ) OVER` of the identifier at [start, start + length), outside
// subqueries: where its argument list opens and closes and where OVER ends.
struct OverCall {
    std::size_t open = 0;
    std::size_t close = 0;
    std::size_t over_end = 0;
};

// Matches on shape alone and does not look at the name, so callers can tell an unknown function
// with OVER from an ordinary call. For `sum(x) OVER (...)` with start 0 and length 3, open is 3,
// close is 5 and over_end is 11.
std::optional<OverCall> over_call_at(
    std::string_view text, std::size_t start, std::size_t length,
    const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
    for (const auto& [open, close] : ranges) {
        // An identifier strictly inside a subquery belongs to that subquery's own windows, not to
        // this text.
        if (start > open && start < close) return std::nullopt;
    }
    std::size_t p = start + length;
    while (p < text.size() && whitespace_length_at(text, p) > 0) ++p;
    if (p >= text.size() || text[p] != '(') return std::nullopt;
    const auto close = find_matching_paren_from(text, p);
    if (!close) return std::nullopt;
    const auto over = over_after(text, *close + 1);
    if (!over) return std::nullopt;
    return OverCall{p, *close, *over};
}

// Accepts plain decimal digits that fill the whole text. A sign, trailing characters, empty text
// or a value too large for 64 bits gives nullopt.
std::optional<std::uint64_t> read_offset(std::string_view text) {
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Tries the fixed phrases first and the offset forms last. Otherwise `UNBOUNDED PRECEDING` would
// match the ` PRECEDING` suffix and fail as a bad offset.
Result<FrameBound> parse_bound(std::string_view text) {
    const std::string upper = to_upper_ascii(trim(text));
    // The length test (9 + 1 + 9 = 19) rejects anything written after the two words.
    if (starts_with_words(upper, "UNBOUNDED", "PRECEDING") && upper.size() == 19) {
        return FrameBound{BoundKind::UnboundedPreceding, 0};
    }
    if (starts_with_words(upper, "UNBOUNDED", "FOLLOWING") && upper.size() == 19) {
        return FrameBound{BoundKind::UnboundedFollowing, 0};
    }
    if (upper == "CURRENT ROW") return FrameBound{BoundKind::CurrentRow, 0};
    for (const auto& [word, kind] :
         {std::pair{std::string_view(" PRECEDING"), BoundKind::Preceding},
          std::pair{std::string_view(" FOLLOWING"), BoundKind::Following}}) {
        if (!upper.ends_with(word)) continue;
        // What stands before the suffix is the offset: `3 PRECEDING` leaves `3`, while `-1
        // PRECEDING` or `x PRECEDING` leaves text that read_offset refuses.
        const auto n =
            read_offset(trim(std::string_view(upper).substr(0, upper.size() - word.size())));
        if (!n)
            return Error{"frame offset must be a non-negative integer: " + std::string(trim(text))};
        return FrameBound{kind, *n};
    }
    return Error{"syntax error in window frame at or near \"" + std::string(trim(text)) + "\""};
}

// Expects text that begins at the frame keyword, as parse_spec cuts it. Reads the unit, then one
// or two bounds, and finally rejects combinations that cannot form a frame.
Result<WindowFrame> parse_frame(std::string_view text) {
    WindowFrame frame;
    // Marks the frame as spelled out by the user; parse_spec tests this flag to refuse copying a
    // window that carries its own frame.
    frame.written = true;
    std::string upper = to_upper_ascii(text);
    std::size_t at = 0;
    if (auto after = match_leading_words(upper, {"ROWS"})) {
        frame.unit = FrameUnit::Rows;
        at = *after;
    } else if (auto after_range = match_leading_words(upper, {"RANGE"})) {
        at = *after_range;
    } else {
        // parse_spec only passes text starting with ROWS, RANGE or GROUPS, so this branch means
        // GROUPS.
        return Error{"GROUPS frames are not supported"};
    }
    std::string_view rest = trim(text.substr(at));
    const std::string rest_upper = to_upper_ascii(rest);
    // Checked before the bounds are parsed, so that EXCLUDE gets its own message instead of a
    // syntax error from parse_bound.
    if (!find_top_level_keyword(rest_upper, "EXCLUDE").empty()) {
        return Error{"frame exclusion is not supported"};
    }
    if (auto after = match_leading_words(rest_upper, {"BETWEEN"})) {
        // Offsets found in the upper-cased copy are used on the original text, which works because
        // ASCII case folding keeps the length. In `BETWEEN 1 PRECEDING AND CURRENT ROW`, AND is at
        // 20, so the second bound is read from 23.
        const auto ands = find_top_level_keyword(rest_upper, "AND");
        if (ands.empty()) return Error{"syntax error in window frame: BETWEEN needs AND"};
        auto start = parse_bound(rest.substr(*after, ands.front() - *after));
        if (!start) return Error{start.error()};
        auto end = parse_bound(rest.substr(ands.front() + 3));
        if (!end) return Error{end.error()};
        frame.start = *start;
        frame.end = *end;
    } else {
        auto start = parse_bound(rest);
        if (!start) return Error{start.error()};
        frame.start = *start;
        // The short form gives only the start, so `ROWS 2 PRECEDING` means from two rows back up
        // to the current row. The checks below apply to this implied end too: `ROWS 2 FOLLOWING`
        // is refused because its end would come before its start.
        frame.end = {BoundKind::CurrentRow, 0};
    }
    if (frame.start.kind == BoundKind::UnboundedFollowing) {
        return Error{"frame start cannot be UNBOUNDED FOLLOWING"};
    }
    if (frame.end.kind == BoundKind::UnboundedPreceding) {
        return Error{"frame end cannot be UNBOUNDED PRECEDING"};
    }
    // This check and the next compare only the kinds of the bounds, not their offsets, so `1
    // PRECEDING AND 3 PRECEDING` passes.
    if (frame.start.kind == BoundKind::CurrentRow && frame.end.kind == BoundKind::Preceding) {
        return Error{"frame starting from current row cannot have preceding rows"};
    }
    if (frame.start.kind == BoundKind::Following &&
        (frame.end.kind == BoundKind::Preceding || frame.end.kind == BoundKind::CurrentRow)) {
        return Error{"frame starting from following row cannot have preceding rows"};
    }
    const auto offset = [](const FrameBound& b) {
        return b.kind == BoundKind::Preceding || b.kind == BoundKind::Following;
    };
    // A RANGE frame may therefore use only the UNBOUNDED bounds and CURRENT ROW.
    if (frame.unit == FrameUnit::Range && (offset(frame.start) || offset(frame.end))) {
        return Error{"RANGE with offset PRECEDING/FOLLOWING is not supported"};
    }
    return frame;
}

// The clauses of a window definition, each cut where the next begins.
Result<WindowSpec> parse_spec(std::string_view text, const NamedWindows& named) {
    text = trim(text);
    WindowSpec spec;
    const std::string upper = to_upper_ascii(text);
    struct Cut {
        std::string_view keyword;
        std::size_t at;
    };
    std::vector<Cut> cuts;
    // GROUPS is searched for as well, so that it ends the clause before it and reaches
    // parse_frame, which reports it as unsupported.
    for (const std::string_view kw : {"PARTITION BY", "ORDER BY", "ROWS", "RANGE", "GROUPS"}) {
        const auto found = find_top_level_keyword(upper, kw);
        if (!found.empty()) cuts.push_back({kw, found.front()});
    }
    // Cuts were collected in keyword order; sorting by position lets each clause end where the
    // next one starts. In `w ORDER BY x ROWS 2 PRECEDING` the cuts are at 2 and 13, so the base is
    // `w` and the ORDER BY body spans 10 to 13.
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.at < b.at; });
    const std::size_t first = cuts.empty() ? text.size() : cuts.front().at;
    // Text before the first clause names an existing window to build on. With no clauses at all,
    // the whole text is that name.
    const std::string_view base = trim(text.substr(0, first));
    if (!base.empty()) {
        const WindowSpec* found = nullptr;
        for (const auto& [name, s] : named) {
            if (iequals_ascii(name, base)) found = &s;
        }
        if (!found) return Error{"window \"" + std::string(base) + "\" does not exist"};
        // Only the parenthesised form `OVER (w ...)` has this limit. A bare `OVER w` is handled in
        // find_windows and takes the definition whole, frame included.
        if (found->frame.written) {
            return Error{"cannot copy window \"" + std::string(base) +
                         "\" because it has a frame clause"};
        }
        spec = *found;
    }
    for (std::size_t k = 0; k < cuts.size(); ++k) {
        const std::size_t end = k + 1 < cuts.size() ? cuts[k + 1].at : text.size();
        const std::string_view kw = cuts[k].keyword;
        if (kw == "PARTITION BY") {
            // Naming a base window rules out PARTITION BY even when the base has none of its own.
            if (!base.empty()) {
                return Error{"cannot override PARTITION BY clause of window \"" +
                             std::string(base) + "\""};
            }
            const std::size_t body = cuts[k].at + 12;
            for (const auto piece : split_top_level_commas(text.substr(body, end - body))) {
                if (trim(piece).empty()) return Error{"syntax error in PARTITION BY"};
                spec.partition.emplace_back(trim(piece));
            }
        } else if (kw == "ORDER BY") {
            // Each keyword yields at most one cut, so an order already present here was copied
            // from the base window. A base without ORDER BY may be given one.
            if (!spec.order.empty()) {
                return Error{"cannot override ORDER BY clause of window \"" + std::string(base) +
                             "\""};
            }
            const std::size_t body = cuts[k].at + 8;
            spec.order = parse_order_by(text.substr(body, end - body));
        } else {
            auto frame = parse_frame(text.substr(cuts[k].at, end - cuts[k].at));
            if (!frame) return Error{frame.error()};
            spec.frame = *frame;
        }
    }
    return spec;
}

// One call located in the text. The half-open range [start, end) runs from the function name
// through the window name or closing parenthesis, and extract_window_calls replaces exactly that
// span.
struct FoundWindow {
    std::size_t start = 0;
    std::size_t end = 0;  // one past the window definition
    WindowCall call;
};

// Builds the call without its window definition, which find_windows fills in afterwards. `name` is
// the spelling from the query and is used only in the error message.
Result<WindowCall> make_call(const WindowName& fn, std::string_view name, std::string_view args) {
    WindowCall call;
    call.function = fn.function;
    args = trim(args);
    if (match_leading_words(to_upper_ascii(args), {"DISTINCT"})) {
        return Error{"DISTINCT is not implemented for window functions"};
    }
    // The star is kept as a flag and `arguments` stays empty, so this must return before the count
    // check, which would demand one argument.
    if (fn.function == WindowFunction::Count && args == "*") {
        call.star = true;
        return call;
    }
    // An empty list is not split, so `ROW_NUMBER()` reaches the check below with zero arguments.
    if (!args.empty()) {
        for (const auto piece : split_top_level_commas(args)) {
            call.arguments.emplace_back(trim(piece));
        }
    }
    if (call.arguments.size() < fn.min_args || call.arguments.size() > fn.max_args) {
        return Error{"function " + to_lower_ascii(name) + " takes " + std::to_string(fn.min_args) +
                     (fn.min_args == fn.max_args ? "" : " to " + std::to_string(fn.max_args)) +
                     " arguments"};
    }
    return call;
}

// Window calls at the text's own level, in text order.
Result<std::vector<FoundWindow>> find_windows(std::string_view text, const NamedWindows& named) {
    const auto ranges = subquery_ranges(text);
    std::vector<FoundWindow> found;
    std::optional<std::string> error;
    std::size_t resume = 0;
    for_each_identifier(text, [&](std::size_t start, std::size_t length, std::string_view token) {
        // The callback cannot stop the scan, so after the first error it ignores the remaining
        // identifiers and that error is the one reported. `resume` skips identifiers inside a call
        // already taken, such as column names in its arguments or ORDER BY.
        if (error || start < resume) return;
        const auto shape = over_call_at(text, start, length, ranges);
        // An ordinary call is passed over but the scan still visits its arguments, so the window
        // call in `abs(sum(x) OVER ())` is found.
        if (!shape) return;
        const std::string_view args = text.substr(shape->open + 1, shape->close - shape->open - 1);
        // Built-in window functions live in pg_catalog: pg_catalog.min(x) OVER () is min's.
        const WindowName* fn = find_window_function(without_catalog_schema(token));
        if (!fn) {
            error = "OVER specified, but " + to_lower_ascii(token) +
                    " is not a window function nor an aggregate function";
            return;
        }
        auto call = make_call(*fn, token, args);
        if (!call) {
            error = call.error();
            return;
        }
        // Arguments are stored as text and never scanned again here, so a window call inside them
        // would be left unreplaced. One inside a subquery is allowed.
        if (contains_window_call(args)) {
            error = "window function calls cannot be nested";
            return;
        }
        std::size_t q = shape->over_end;
        while (q < text.size() && whitespace_length_at(text, q) > 0) ++q;
        std::string_view spec_text;
        std::size_t end = q;
        if (q < text.size() && text[q] == '(') {
            const auto spec_close = find_matching_paren_from(text, q);
            if (!spec_close) {
                error = "syntax error at end of window definition";
                return;
            }
            spec_text = text.substr(q + 1, *spec_close - q - 1);
            end = *spec_close + 1;
        } else {
            while (end < text.size() && (is_word_byte(text[end]) || text[end] == '"')) ++end;
            // Neither a parenthesis nor a name follows OVER.
            if (end == q) {
                error = "syntax error after OVER";
                return;
            }
            const std::string_view name = text.substr(q, end - q);
            const WindowSpec* spec = nullptr;
            for (const auto& [n, s] : named) {
                if (iequals_ascii(n, name)) spec = &s;
            }
            if (!spec) {
                error = "window \"" + std::string(name) + "\" does not exist";
                return;
            }
            // Copied, not moved, because several calls may refer to the same named window.
            call->spec = *spec;
            found.push_back({start, end, std::move(*call)});
            resume = end;
            return;
        }
        auto spec = parse_spec(spec_text, named);
        if (!spec) {
            error = spec.error();
            return;
        }
        call->spec = std::move(*spec);
        found.push_back({start, end, std::move(*call)});
        resume = end;
    });
    if (error) return Error{*error};
    return found;
}

}  // namespace

// Definitions are read left to right and each one sees only those before it. `w2 AS (w1 ORDER BY
// x)` therefore needs w1 to come earlier, and windows cannot refer to each other in a cycle. An
// empty clause gives an empty list.
Result<NamedWindows> parse_window_clause(std::string_view clause) {
    NamedWindows named;
    if (trim(clause).empty()) return named;
    for (const auto piece : split_top_level_commas(clause)) {
        const std::string_view def = trim(piece);
        const auto as = find_top_level_keyword(to_upper_ascii(def), "AS");
        if (as.empty())
            return Error{"syntax error in WINDOW clause at or near \"" + std::string(def) + "\""};
        const std::string_view name = trim(def.substr(0, as.front()));
        // The parentheses are required: without them `inner` is empty and the definition is a
        // syntax error.
        const auto inner = strip_outer_parens(trim(def.substr(as.front() + 2)));
        if (name.empty() || !inner) {
            return Error{"syntax error in WINDOW clause at or near \"" + std::string(def) + "\""};
        }
        // Names are compared without ASCII case, as in the lookups, so a lookup can match at most
        // one entry.
        for (const auto& [n, s] : named) {
            if (iequals_ascii(n, name)) {
                return Error{"window \"" + std::string(name) + "\" is already defined"};
            }
        }
        auto spec = parse_spec(*inner, named);
        if (!spec) return Error{spec.error()};
        named.emplace_back(std::string(name), std::move(*spec));
    }
    return named;
}

// The number is the call's index in the vector of calls. compute_windows names its columns through
// this same function, so rewritten text and computed columns agree.
std::string window_placeholder(std::size_t n) { return "__win" + std::to_string(n); }

bool contains_window_call(std::string_view text) {
    // A cheap test that spares texts without the letters OVER the subquery and identifier scans.
    if (ifind_ascii(text, "OVER") == std::string_view::npos) return false;
    // Any `name ( ... ) OVER` at the text's own level, whatever the name.
    const auto ranges = subquery_ranges(text);
    bool any = false;
    for_each_identifier(text, [&](std::size_t start, std::size_t length, std::string_view) {
        if (!any) any = over_call_at(text, start, length, ranges).has_value();
    });
    return any;
}

// Returns the text with each window call replaced by its placeholder and appends the calls to
// `calls`. Numbering continues from the current size, so several texts can share one vector: with
// one call already stored, `sum(x) OVER () + 1` becomes `__win1 + 1`. On failure `calls` is
// unchanged, because parsing finishes before the first push.
Result<std::string> extract_window_calls(std::string_view text, const NamedWindows& named,
                                         std::vector<WindowCall>& calls) {
    if (ifind_ascii(text, "OVER") == std::string_view::npos) return std::string(text);
    auto found = find_windows(text, named);
    if (!found) return Error{found.error()};
    std::string out;
    std::size_t copied = 0;
    for (auto& f : *found) {
        // The spans are in text order and do not overlap, since find_windows resumes after each
        // call, so this length cannot go below zero.
        out.append(text.substr(copied, f.start - copied));
        // Must run before the push, while the size is still the index the call is about to get.
        out += window_placeholder(calls.size());
        calls.push_back(std::move(f.call));
        copied = f.end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace kivdb
