// Cutting a SELECT statement into clauses at its own level.
#include "query/select_parse.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/bare_alias.h"
#include "core/keywords.h"
#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Whether `word` (upper case, may hold single blanks for white-space runs) matches `upper` at
// `pos`; gives the offset just after the match.
std::optional<std::size_t> match_words_at(std::string_view upper, std::size_t pos,
                                          std::string_view word) {
    // The caller checks the byte before `pos`; only the end of the match is checked here. With
    // `word` "ORDER BY", the text "ORDER   BY x" matches, because the one blank consumes the whole
    // white-space run, and the offset returned is that of the blank before x.
    std::size_t i = pos;
    for (std::size_t k = 0; k < word.size(); ++k) {
        if (word[k] == ' ') {
            const std::size_t ws = whitespace_length_at(upper, i);
            if (ws == 0) return std::nullopt;
            i += ws;
            continue;
        }
        if (i >= upper.size() || upper[i] != word[k]) return std::nullopt;
        ++i;
    }
    // Without this test "FROM" would match the start of a longer name such as FROMAGE. The end of
    // the text also counts as a word end.
    if (i < upper.size() && is_word_byte(upper[i])) return std::nullopt;
    return i;
}

// Trims again after each ';', so "SELECT 1 ; ;" comes back as "SELECT 1". The result is still a
// view into the caller's text.
std::string_view strip_semicolons(std::string_view text) {
    text = trim(text);
    while (!text.empty() && text.back() == ';') text = trim(text.substr(0, text.size() - 1));
    return text;
}

std::optional<std::uint64_t> read_count(std::string_view text) {
    text = trim(text);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to fill the whole text. "10" gives 10, while "1 + 1", "-1", an empty text or
    // a number too large for 64 bits gives nothing, and the LIMIT and OFFSET branches then keep a
    // non-empty text as an expression.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An OFFSET clause's count without the ROW or ROWS word that may follow it.
std::string_view without_row_word(std::string_view body) {
    const std::string upper = to_upper_ascii(body);
    // The blank in front of each word is part of the match, so an expression that merely ends in
    // those letters, such as a column called narrow, is not cut. "5 ROWS" gives "5".
    for (const std::string_view word : {" ROWS", " ROW"}) {
        if (std::string_view(upper).ends_with(word)) {
            return trim(body.substr(0, body.size() - word.size()));
        }
    }
    return body;
}

// The first word of a FETCH clause's count and what follows it.
std::pair<std::string_view, std::string_view> first_word(std::string_view text) {
    // "3 ROWS ONLY" gives "3" and "ROWS ONLY"; "ROW ONLY" gives "ROW" and "ONLY", which
    // parse_select notices because the first part is not a number.
    text = trim(text);
    std::size_t i = 0;
    while (i < text.size() && whitespace_length_at(text, i) == 0) ++i;
    return {text.substr(0, i), trim(text.substr(i))};
}

// One clause found in the statement. Its text runs from `body` to the `start` of the next clause,
// so the offsets mean something only in the trimmed statement they were found in.
struct Clause {
    std::string_view keyword;
    std::size_t start = 0;  // keyword position
    std::size_t body = 0;   // after the keyword
};

// The order here is only the order of searching; parse_select sorts what it finds by position. The
// spellings must stay equal to those its branches compare against, or a clause would be found and
// then ignored.
constexpr std::array<std::string_view, 10> kClauseKeywords = {
    "FROM", "WHERE", "GROUP BY", "HAVING", "WINDOW", "ORDER BY", "LIMIT", "OFFSET", "FETCH", "FOR"};

// The row lock strengths a FOR clause names.
constexpr std::array<std::string_view, 4> kRowLockStrengths = {"UPDATE", "NO KEY UPDATE", "SHARE",
                                                               "KEY SHARE"};

// The strength of the FOR clause at `pos` of the recognition copy `upper`; none: FOR starts no
// row lock there.
std::optional<std::string> row_lock_at(std::string_view upper, std::size_t pos) {
    // The four strengths begin with different words, so at most one can match and their order does
    // not matter: "FOR KEY SHARE" fails against "FOR SHARE" at the K.
    for (const std::string_view strength : kRowLockStrengths) {
        if (match_words_at(upper, pos, "FOR " + std::string(strength))) {
            return std::string(strength);
        }
    }
    return std::nullopt;
}

}  // namespace

bool windows_rows(const SelectStatement& stmt) {
    // LIMIT 0 counts as a window, while OFFSET 0 and LIMIT ALL do not. The expression texts are
    // tested as well because `limit` and `offset` still hold their defaults while a count is
    // waiting to be evaluated.
    return stmt.limit != kNoLimit || stmt.offset != 0 || !stmt.limit_expression.empty() ||
           !stmt.offset_expression.empty();
}

std::vector<std::size_t> find_top_level_keyword(std::string_view text, std::string_view keyword) {
    // Matches are found in this copy but returned as offsets into `text`, so the copy must keep
    // each byte at its original position.
    const std::string upper = recognition_copy(text);
    const TopLevelMap top(upper);
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < upper.size(); ++i) {
        // Reads the keyword's first character, so `keyword` must not be empty.
        if (!top.at_top(i) || upper[i] != keyword.front()) continue;
        // The word boundary on the left, which match_words_at leaves to its caller: the FROM in
        // valid_from is not a keyword.
        if (i > 0 && is_word_byte(upper[i - 1])) continue;
        if (match_words_at(upper, i, keyword)) found.push_back(i);
    }
    return found;
}

std::vector<std::string> split_conjuncts(std::string_view condition) {
    const std::string upper = recognition_copy(condition);
    // An AND inside a CASE's branch or inside brackets belongs to them, not to this list.
    const TopLevelMap top(upper);
    std::vector<std::string> parts;
    // Counts the BETWEENs whose own AND is still to come. In "a BETWEEN 1 AND 5 AND b = 2" the
    // first AND brings the count back to 0 and is passed over, and the second one splits, giving
    // "a BETWEEN 1 AND 5" and "b = 2".
    int pending_between = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < upper.size(); ++i) {
        if (!top.at_top(i) || (i > 0 && is_word_byte(upper[i - 1]))) continue;
        if (match_words_at(upper, i, "BETWEEN")) ++pending_between;
        if (auto after = match_words_at(upper, i, "AND")) {
            if (pending_between > 0) {
                --pending_between;
                continue;
            }
            parts.emplace_back(trim(condition.substr(start, i - start)));
            start = *after;
        }
    }
    // The text after the last AND, or the whole condition when nothing split it. An empty
    // condition therefore gives one empty string, not an empty list.
    parts.emplace_back(trim(condition.substr(start)));
    return parts;
}

std::vector<std::string> split_bare_conjuncts(std::string_view condition) {
    std::vector<std::string> out;
    for (std::string& conjunct : split_conjuncts(condition)) {
        std::string_view inner = trim(conjunct);
        // A conjunct without enclosing parentheses was already split as far as it goes, so it is
        // passed on as written.
        if (!is_enclosed_in_parens(inner)) {
            out.push_back(std::move(conjunct));
            continue;
        }
        while (is_enclosed_in_parens(inner)) inner = *strip_outer_parens(inner);
        // Taking off the parentheses may bring new ANDs to the top level, hence the recursion:
        // "((a AND b))" loses both pairs and gives "a" and "b". Each call works on a shorter text,
        // so it ends.
        for (std::string& part : split_bare_conjuncts(inner)) out.push_back(std::move(part));
    }
    return out;
}

Result<std::vector<SelectItem>> parse_select_list(std::string_view list) {
    std::vector<SelectItem> items;
    for (const auto piece : split_top_level_commas(list)) {
        const std::string_view item = trim(piece);
        const AliasSplit split = split_alias(item);
        // Checked before either alias form is used, so an item with stray words is refused instead
        // of being taken for a bare alias.
        if (std::optional<std::string> error = words_after_alias_error(split)) return Error{*error};
        if (split.alias) {
            items.push_back({std::string(trim(split.expression)), std::string(*split.alias)});
        } else if (const std::optional<BareAlias> bare = split_bare_alias(item)) {
            items.push_back({std::string(bare->expression), std::string(bare->alias)});
        } else {
            items.push_back({std::string(item), {}});
        }
    }
    return items;
}

std::vector<OrderItem> parse_order_by(std::string_view clause) {
    std::vector<OrderItem> keys;
    for (const auto piece : split_top_level_commas(clause)) {
        std::string_view key = trim(piece);
        // `nulls_first` stays unset unless the key spells it out; compile_order in the pipeline
        // then takes the value of `descending`, so a plain DESC puts NULLs first.
        OrderItem item;
        const std::string upper = to_upper_ascii(key);
        auto strip_suffix = [&](std::string_view suffix) {
            // `upper` is made once from the full key. The key only ever loses bytes at its end, so
            // cutting `upper` to the key's present length keeps the two in step.
            const std::string_view u = std::string_view(upper).substr(0, key.size());
            if (u.size() > suffix.size() && u.ends_with(suffix) &&
                whitespace_length_before(u, u.size() - suffix.size() + 1) > 0) {
                key = trim_end(key.substr(0, key.size() - suffix.size()));
                return true;
            }
            return false;
        };
        // NULLS FIRST or LAST is written after the direction, so it has to come off first. "price
        // DESC NULLS LAST" becomes "price DESC" and then "price"; in the other order DESC would
        // not be at the end and would stay in the expression.
        if (strip_suffix(" NULLS FIRST")) {
            item.nulls_first = true;
        } else if (strip_suffix(" NULLS LAST")) {
            item.nulls_first = false;
        }
        if (strip_suffix(" DESC")) {
            item.descending = true;
        } else {
            (void)strip_suffix(" ASC");
        }
        item.expression = std::string(key);
        if (!item.expression.empty()) keys.push_back(std::move(item));
    }
    return keys;
}

Result<SelectStatement> parse_select(std::string_view text) {
    const std::string_view t = strip_semicolons(text);
    const auto head = match_leading_words(to_upper_ascii(t), {"SELECT"});
    if (!head) return Error{"syntax error: expected SELECT"};

    std::vector<Clause> clauses;
    for (const auto keyword : kClauseKeywords) {
        // Takes the first acceptable position of each keyword and stops, so `clauses` holds at
        // most one entry per keyword.
        for (const std::size_t pos : find_top_level_keyword(t, keyword)) {
            if (pos < *head) continue;
            const std::string upper = recognition_copy(t);
            if (keyword == "FROM") {
                // IS [NOT] DISTINCT FROM is an operator, not the clause.
                const std::string_view before = trim_end(std::string_view(upper).substr(0, pos));
                // 8 is the length of DISTINCT, and the byte 9 from the end is the one before it,
                // which must not belong to a longer word. In "WHERE a IS DISTINCT FROM b" this
                // FROM is passed over and the search goes on to the next.
                if (before.ends_with("DISTINCT") &&
                    (before.size() == 8 || !is_word_byte(before[before.size() - 9]))) {
                    continue;
                }
            }
            // A FOR with no lock strength after it is left as part of the surrounding text.
            if (keyword == "FOR" && !row_lock_at(upper, pos)) continue;
            const auto after = match_words_at(upper, pos, keyword);
            clauses.push_back({keyword, pos, *after});
            break;
        }
    }
    // Clauses were collected in keyword table order, but each body ends where the next clause
    // starts. Without the sort, "OFFSET 5 LIMIT 10" would get wrong ends.
    std::sort(clauses.begin(), clauses.end(),
              [](const Clause& a, const Clause& b) { return a.start < b.start; });

    SelectStatement stmt;
    const std::size_t list_end = clauses.empty() ? t.size() : clauses.front().start;
    std::string_view list = trim(t.substr(*head, list_end - *head));
    const std::string list_upper = to_upper_ascii(list);
    // Tried before plain DISTINCT, which would match here too and leave "ON (...)" in the select
    // list. "DISTINCT ON (a) b" gives `distinct_on` "a" and the list "b". `distinct` is set as
    // well, since the pipeline chooses its path by that flag.
    if (auto after = match_leading_words(list_upper, {"DISTINCT", "ON"})) {
        const std::string_view rest = list.substr(*after);
        const std::size_t open = rest.find('(');
        const auto close = find_matching_paren_from(rest, 0);
        if (open == std::string_view::npos || !close) return Error{"syntax error in DISTINCT ON"};
        stmt.distinct = true;
        stmt.distinct_on = std::string(trim(rest.substr(open + 1, *close - open - 1)));
        list = trim(rest.substr(*close + 1));
    } else if (auto after_distinct = match_leading_words(list_upper, {"DISTINCT"})) {
        stmt.distinct = true;
        list = trim(list.substr(*after_distinct));
    } else if (auto after_all = match_leading_words(list_upper, {"ALL"})) {
        list = trim(list.substr(*after_all));
    }
    if (list.empty()) return Error{"syntax error: empty select list"};
    Result<std::vector<SelectItem>> items = parse_select_list(list);
    if (!items) return Error{items.error()};
    stmt.items = std::move(*items);

    for (std::size_t k = 0; k < clauses.size(); ++k) {
        const Clause& c = clauses[k];
        const std::size_t end = k + 1 < clauses.size() ? clauses[k + 1].start : t.size();
        const std::string_view body = trim(t.substr(c.body, end - c.body));
        if (c.keyword == "FROM") {
            stmt.from = std::string(body);
        } else if (c.keyword == "WHERE") {
            stmt.where = std::string(body);
        } else if (c.keyword == "GROUP BY") {
            for (const auto piece : split_top_level_commas(body)) {
                if (!trim(piece).empty()) stmt.group_by.emplace_back(trim(piece));
            }
        } else if (c.keyword == "HAVING") {
            stmt.having = std::string(body);
        } else if (c.keyword == "WINDOW") {
            stmt.window = std::string(body);
        } else if (c.keyword == "ORDER BY") {
            stmt.order_by = parse_order_by(body);
        } else if (c.keyword == "LIMIT") {
            // LIMIT ALL leaves `limit` at kNoLimit, the same as no LIMIT.
            if (iequals_ascii(body, "ALL")) continue;
            if (body.empty()) return Error{"syntax error at end of input"};
            // Tested before the count is read; otherwise "5, 10" would be kept as an expression.
            if (split_top_level_commas(body).size() > 1) {
                return Error{"LIMIT #,# syntax is not supported"};
            }
            if (const auto count = read_count(body)) {
                stmt.limit = *count;
            } else {
                stmt.limit_expression = std::string(body);
            }
        } else if (c.keyword == "OFFSET") {
            const std::string_view count_text = without_row_word(body);
            if (count_text.empty()) return Error{"syntax error at end of input"};
            if (const auto count = read_count(count_text)) {
                stmt.offset = *count;
            } else {
                stmt.offset_expression = std::string(count_text);
            }
        } else if (c.keyword == "FETCH") {
            // FETCH FIRST|NEXT [n] ROW|ROWS ONLY
            const std::string upper = to_upper_ascii(body);
            auto after = match_leading_words(upper, {"FIRST"});
            if (!after) after = match_leading_words(upper, {"NEXT"});
            if (!after) return Error{"invalid FETCH: " + std::string(body)};
            // The count is optional. For "FIRST 3 ROWS ONLY" the word is "3" and the tail "ROWS
            // ONLY". For "FIRST ROW ONLY" the word is no number, so the count stays 1 and the tail
            // is taken again from just after FIRST.
            const auto [word, more] = first_word(std::string_view(body).substr(*after));
            std::uint64_t count = 1;
            std::string_view tail = more;
            if (auto n = read_count(word)) {
                count = *n;
            } else {
                tail = trim(body.substr(*after));
            }
            const std::string tail_upper = to_upper_ascii(tail);
            if (tail_upper != "ROWS ONLY" && tail_upper != "ROW ONLY") {
                return Error{"invalid FETCH: " + std::string(body)};
            }
            // kNoLimit is the largest value, so without a LIMIT the FETCH count wins; after "LIMIT
            // 10", a FETCH of 3 rows leaves 3.
            stmt.limit = std::min(stmt.limit, count);
        }
        // FOR UPDATE / FOR SHARE lock nothing more here: a reader sees committed rows and
        // a writer locks the rows it writes. Only a read-only transaction refuses them.
        if (c.keyword == "FOR") stmt.row_lock = *row_lock_at(recognition_copy(t), c.start);
    }
    return stmt;
}

}  // namespace kivdb
