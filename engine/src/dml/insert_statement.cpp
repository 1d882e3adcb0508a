// Parsing of INSERT statements.
#include "dml/insert_statement.h"

#include <algorithm>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// Moves by the length of each blank, since a blank may take several bytes. The result can equal
// text.size(), so callers compare it with the size before indexing.
std::size_t skip_space(std::string_view text, std::size_t pos) {
    while (std::size_t ws = whitespace_length_at(text, pos)) pos += ws;
    return pos;
}

// Trims again after each semicolon removed, so "a ; ;" comes down to "a". The result is a view of
// the same bytes, not a copy.
std::string_view strip_semicolons(std::string_view text) {
    text = trim(text);
    while (!text.empty() && text.back() == ';') text = trim(text.substr(0, text.size() - 1));
    return text;
}

// Bytes past a word that decide whether it ends there (a multi-byte blank among them).
constexpr std::size_t kWordEndLookahead = 8;

bool keyword_at(std::string_view masked, std::size_t pos, std::string_view keyword) {
    // Only a match at `pos` counts, so the search stays near it: a VALUES list can be long.
    const std::string_view near = masked.substr(0, pos + keyword.size() + kWordEndLookahead);
    // find_word may still match a little further on within `near`, hence the comparison with `pos`
    // below.
    std::optional<std::size_t> at = find_word(near, keyword, pos);
    return at && *at == pos;
}

// `clause` must begin with ON CONFLICT and have its trailing semicolons stripped, as parse_insert
// passes it. Keywords are looked for in `masked`, names and expressions are cut from `clause`;
// this works only because both share the same byte offsets.
Result<OnConflictClause> parse_on_conflict(std::string_view clause) {
    std::string masked = mask_upper(clause);
    OnConflictClause out;
    std::size_t pos = skip_space(masked, 11);  // past "ON CONFLICT"
    if (pos < clause.size() && clause[pos] == '(') {
        std::optional<std::size_t> close = find_matching_paren_from(clause, pos);
        if (!close) return Error{"Unmatched ("};
        for (std::string_view name : split_top_level(clause.substr(pos + 1, *close - pos - 1))) {
            out.target.emplace_back(unquote_name(name));
        }
        pos = skip_space(masked, *close + 1);
        // The predicate of the partial unique index that is to arbitrate, up to DO.
        if (keyword_at(masked, pos, "WHERE")) {
            // DO counts only outside parentheses. For "(a) WHERE b > 0 DO NOTHING" the predicate
            // becomes "b > 0" and `pos` lands on DO, where the action is read as it is for the
            // other kinds of target.
            const std::optional<std::size_t> action = find_top_level_keyword(masked, "DO", pos);
            if (!action) return Error{"ON CONFLICT: expected DO NOTHING or DO UPDATE SET"};
            out.target_where = std::string(trim(clause.substr(pos + 5, *action - pos - 5)));
            pos = *action;
        }
    } else if (keyword_at(masked, pos, "ON CONSTRAINT")) {
        pos = skip_space(masked, pos + 13);
        std::size_t end = pos;
        while (end < clause.size() && whitespace_length_at(clause, end) == 0) ++end;
        out.constraint = to_lower_ascii(unquote_name(clause.substr(pos, end - pos)));
        pos = skip_space(masked, end);
    }
    // Lengths matched in `action` count from `pos`, so `pos` is added back before cutting from
    // `clause`.
    const std::string_view action = std::string_view(masked).substr(pos);
    // Returns ahead of the target check below, so DO NOTHING is accepted with no target; do_update
    // stays false.
    if (match_leading_words(action, {"DO", "NOTHING"})) return out;
    // Any white space may part the words, as sqlsmith's "do update  set" does.
    const auto update = match_leading_words(action, {"DO", "UPDATE", "SET"});
    if (!update) return Error{"ON CONFLICT: expected DO NOTHING or DO UPDATE SET"};
    // Without a target no one key says which row DO UPDATE is to change.
    if (out.target.empty() && out.constraint.empty()) {
        return Error{"ON CONFLICT DO UPDATE requires inference specification or constraint name"};
    }
    out.do_update = true;
    std::size_t list = pos + *update;
    std::size_t end = clause.size();
    // The search starts at the assignments, past any WHERE of the target predicate. A WHERE inside
    // a parenthesised subquery is not top-level and stays part of its assignment.
    if (std::optional<std::size_t> where = find_top_level_keyword(masked, "WHERE", list)) {
        end = *where;
        out.where = std::string(strip_semicolons(clause.substr(*where + 5)));
    }
    Result<Assignments> assignments = parse_assignments(clause.substr(list, end - list));
    if (!assignments) return Error{assignments.error()};
    out.assignments = std::move(*assignments);
    return out;
}

using Tuple = std::vector<std::string_view>;

// The items of the tuple whose "(" is at `open`, read in one walk: commas directly inside it cut
// the items (not those inside an ARRAY[...]), the ")" that closes it ends the walk; nullopt when
// it is never closed. A blank tuple has no items.
std::optional<std::size_t> read_tuple(std::string_view values, std::size_t open, Tuple& items) {
    // The walk begins on the opening "(" itself, which takes the depth to 1, so the tuple's own
    // commas are those at depth 1 outside brackets. "(1, f(2, 3), ARRAY[4, 5])" gives three items.
    std::size_t depth = 0;
    std::size_t brackets = 0;
    std::size_t start = open + 1;
    const std::optional<std::size_t> close = walk_outside_quotes(values, open, [&](std::size_t i) {
        const char c = values[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            return --depth == 0;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']' && brackets > 0) {
            --brackets;
        } else if (c == ',' && depth == 1 && brackets == 0) {
            items.push_back(trim(values.substr(start, i - start)));
            start = i + 1;
        }
        return false;
    });
    if (!close) return std::nullopt;
    const std::string_view last = trim(values.substr(start, *close - start));
    // "()" gives no items, while "(1,)" gives "1" and an empty item. Keeping the empty one lets
    // parse_tuples report it as a syntax error.
    if (!items.empty() || !last.empty()) items.push_back(last);
    return close;
}

// The first byte after a blank tuple item: "," or ")".
char token_after(std::string_view values, std::string_view item, std::size_t open) {
    // `item` has to be a view into `values`: even when empty, its data pointer tells where it
    // stood. A view without a pointer falls back to the byte after the "(".
    std::size_t at =
        item.data() != nullptr ? static_cast<std::size_t>(item.data() - values.data()) : open + 1;
    while (const std::size_t blank = whitespace_length_at(values, at)) at += blank;
    return at < values.size() ? values[at] : ')';
}

// Takes the text after the VALUES keyword. One round reads one tuple and continues just past its
// ")"; anything but a "(" where a tuple should start is an error. The items are views, so they
// stay valid when the tuples are moved.
Result<std::vector<Tuple>> parse_tuples(std::string_view values) {
    std::vector<Tuple> tuples;
    std::size_t pos = 0;
    while (true) {
        pos = skip_space(values, pos);
        while (pos < values.size() && values[pos] == ',') pos = skip_space(values, pos + 1);
        if (pos >= values.size()) break;
        if (values[pos] != '(') return Error{"Malformed VALUES list"};
        Tuple items;
        // Tuples of one statement are nearly always as wide as each other.
        items.reserve(tuples.empty() ? 0 : tuples.back().size());
        const std::optional<std::size_t> close = read_tuple(values, pos, items);
        if (!close) return Error{"Unmatched ("};
        if (const auto empty = std::find(items.begin(), items.end(), std::string_view());
            empty != items.end()) {
            // An item left out ((1,), (,1)): the grammar stops at the "," or ")" after it.
            return Error{"syntax error at or near \"" +
                         std::string(1, token_after(values, *empty, pos)) + "\""};
        }
        tuples.push_back(std::move(items));
        pos = *close + 1;
    }
    // A bare VALUES with nothing after it ends here, with the same error as a statement that has
    // no body.
    if (tuples.empty()) return Error{"Missing VALUES or SELECT"};
    return tuples;
}

}  // namespace

// `keyword` must be upper-case, as the masked text is, and not empty, since its first byte is
// compared before the costlier word test.
std::optional<std::size_t> find_top_level_keyword(std::string_view masked, std::string_view keyword,
                                                  std::size_t from) {
    int depth = 0;
    // Starts at 0 even when `from` is larger, because the depth at `from` depends on all the
    // parentheses before it. Matches ahead of `from` are passed over.
    for (std::size_t i = 0; i < masked.size(); ++i) {
        char c = masked[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // An unmatched ")" takes the depth below zero, and no keyword matches until a later
            // "(" brings it back to zero.
            --depth;
        } else if (depth == 0 && i >= from && c == keyword[0] && keyword_at(masked, i, keyword)) {
            return i;
        }
    }
    return std::nullopt;
}

// Only top-level commas part the assignments: "a = 1, b = f(x, y)" gives two, the second with the
// value "f(x, y)".
Result<Assignments> parse_assignments(std::string_view list) {
    Assignments out;
    for (std::string_view piece : split_top_level(strip_semicolons(list))) {
        std::string masked = mask_upper(piece);
        // The first "=" divides the piece, so later ones belong to the value: "a = b = c" assigns
        // "b = c" to a.
        std::size_t eq = masked.find('=');
        if (eq == std::string::npos) return Error{"No valid SET assignments"};
        out.emplace_back(read_qualified_name(trim(piece.substr(0, eq))).name,
                         std::string(trim(piece.substr(eq + 1))));
    }
    if (out.empty()) return Error{"No valid SET assignments"};
    return out;
}

// Reads the head from left to right, up to the body, then cuts RETURNING and ON CONFLICT off the
// tail; what is left between is the body. The tuples stay views of `text`, while the other parts
// are copied into strings.
Result<InsertStatement> parse_insert(std::string_view text) {
    InsertStatement out;
    std::string masked = mask_upper(text);
    std::optional<std::size_t> into = find_word(masked, "INTO");
    if (!into) return Error{"Missing INTO"};
    std::size_t pos = skip_space(text, *into + 4);
    // The name also stops at "(", so "t(a, b)" needs no blank before its column list.
    const std::size_t name_end = pos + name_until(text, pos, "(").size();
    out.table = read_qualified_name(text.substr(pos, name_end - pos)).name;
    pos = skip_space(text, name_end);

    // A parenthesis that opens with SELECT is the query, not a column list, and is left in place
    // for the body below.
    if (pos < text.size() && text[pos] == '(' &&
        !keyword_at(masked, skip_space(masked, pos + 1), "SELECT")) {
        std::optional<std::size_t> close = find_matching_paren_from(text, pos);
        if (!close) return Error{"Unmatched ("};
        for (std::string_view name : split_top_level(text.substr(pos + 1, *close - pos - 1))) {
            out.columns.emplace_back(unquote_name(name));
        }
        pos = skip_space(text, *close + 1);
    }
    for (const auto& [words, overriding] :
         {std::pair{std::string_view("OVERRIDING SYSTEM VALUE"), Overriding::SystemValue},
          std::pair{std::string_view("OVERRIDING USER VALUE"), Overriding::UserValue}}) {
        if (keyword_at(masked, pos, words)) {
            out.overriding = overriding;
            pos = skip_space(text, pos + words.size());
        }
    }

    std::size_t end = text.size();
    // RETURNING goes first because it comes last in the statement; its offset then bounds the
    // clauses before it.
    if (std::optional<std::size_t> ret = find_top_level_keyword(masked, "RETURNING", pos)) {
        out.returning = std::string(strip_semicolons(text.substr(*ret + 9)));
        end = *ret;
    }
    std::optional<std::size_t> conflict = find_top_level_keyword(masked, "ON CONFLICT", pos);
    // A match beyond `end` lies within the RETURNING text and is not a clause of the INSERT.
    if (conflict && *conflict < end) {
        Result<OnConflictClause> clause =
            parse_on_conflict(strip_semicolons(text.substr(*conflict, end - *conflict)));
        if (!clause) return Error{clause.error()};
        out.on_conflict = std::move(*clause);
        end = *conflict;
    }
    std::string_view body = strip_semicolons(text.substr(pos, end - pos));
    // `pos` already stands past blanks, so stripping shortened the body only at its end and the
    // two views line up byte for byte.
    std::string_view body_masked = std::string_view(masked).substr(pos, body.size());

    if (keyword_at(body_masked, 0, "DEFAULT VALUES")) {
        out.form = InsertForm::DefaultValues;
    } else if (keyword_at(body_masked, 0, "SELECT") || keyword_at(body_masked, 0, "WITH")) {
        out.form = InsertForm::Select;
        out.query = std::string(body);
    } else if (!body.empty() && body.front() == '(' &&
               keyword_at(body_masked, skip_space(body_masked, 1), "SELECT")) {
        std::optional<std::size_t> close = find_matching_paren_from(body, 0);
        if (!close) return Error{"Unmatched ( in INSERT...SELECT"};
        out.form = InsertForm::Select;
        // The outer parentheses are dropped: "(SELECT a FROM u)" is stored as "SELECT a FROM u".
        out.query = std::string(trim(body.substr(1, *close - 1)));
    } else if (keyword_at(body_masked, 0, "VALUES")) {
        // `form` keeps its default, Values. Passing a view of `body`, itself a view of `text`, is
        // what lets the items outlive this call.
        Result<std::vector<Tuple>> tuples = parse_tuples(body.substr(6));
        if (!tuples) return Error{tuples.error()};
        out.tuples = std::move(*tuples);
    } else {
        return Error{"Missing VALUES or SELECT"};
    }
    return out;
}

}  // namespace kivdb
