// Parsing of MERGE statements.
#include "dml/merge_statement.h"

#include <optional>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// The masked copy (upper-cased, literals and quoted names blanked) shares the text's offsets.
struct Cut {
    // Keywords are looked up in masked and the offsets found there cut text, so a keyword inside a
    // literal is not matched while the stored pieces keep their case and quotes. Both are views,
    // so the strings behind them must outlive the Cut.
    std::string_view text;
    std::string_view masked;

    // Both arguments are offsets, with `to` exclusive, not a start and a length. Cutting both
    // views alike keeps one offset valid in either.
    Cut sub(std::size_t from, std::size_t to = std::string_view::npos) const {
        return {text.substr(from, to == std::string_view::npos ? to : to - from),
                masked.substr(from, to == std::string_view::npos ? to : to - from)};
    }
};

// "name [[AS] alias]": the name as written and the alias (the name unquoted without one).
Result<std::pair<std::string, std::string>> name_and_alias(std::string_view text,
                                                           std::string_view what) {
    const std::vector<std::string_view> words = split_words(text);
    if (words.empty()) return Error{"MERGE: missing " + std::string(what)};
    // Index of the word that would be the alias: 1 in "t a", 2 in "t AS a".
    std::size_t alias = 1;
    if (words.size() > 1 && iequals_ascii(words[1], "AS")) alias = 2;
    // Rejects surplus words and an AS with nothing after it: "t a b" has 3 words where 2 are the
    // limit, and "t AS" has 2 words with the alias expected at index 2.
    if (words.size() > alias + 1 || (alias == 2 && words.size() == 2)) {
        return Error{"MERGE: unexpected text after " + std::string(what) + " '" +
                     std::string(words[0]) + "'"};
    }
    std::string name(words[0]);
    std::string as = unquote_name(words.size() > alias ? words[alias] : words[0]);
    return std::pair{std::move(name), std::move(as)};
}

// "[AS] alias [(c1, c2, ...)]" after a parenthesised source query.
Status query_alias(std::string_view text, MergeStatement& out) {
    text = trim(text);
    // The text is already trimmed, so AS sits at offset 0 and dropping two characters removes just
    // that word.
    if (starts_with_words(text, "AS")) text = trim(text.substr(2));
    const std::size_t open = text.find('(');
    // Without a parenthesis `open` is npos and the whole text is taken as the alias; "s (a, b)"
    // gives "s".
    const std::string_view alias = trim(text.substr(0, open));
    if (alias.empty() || split_words(alias).size() != 1) {
        return Error{"MERGE: a source query needs an alias"};
    }
    out.source_alias = unquote_name(alias);
    if (open == std::string_view::npos) return ok_status();
    const std::optional<std::size_t> close = find_matching_paren_from(text, open);
    // The column list must be the last thing before ON, so text after its closing parenthesis is
    // an error.
    if (!close || !trim(text.substr(*close + 1)).empty()) {
        return Error{"MERGE: malformed column list of source '" + out.source_alias + "'"};
    }
    for (std::string_view column :
         split_top_level_commas(text.substr(open + 1, *close - open - 1))) {
        out.source_columns.push_back(unquote_name(trim(column)));
    }
    return ok_status();
}

// Offset of the next top-level WHEN that opens a clause (WHEN [NOT] MATCHED), skipping the
// WHEN of a CASE inside a condition or an expression.
std::optional<std::size_t> next_clause(std::string_view masked, std::size_t from) {
    for (auto at = find_top_level_keyword(masked, "WHEN", from); at;
         at = find_top_level_keyword(masked, "WHEN", *at + 4)) {
        // What follows the keyword decides: in "CASE WHEN a = 1" the next word is not MATCHED, so
        // the search resumes four characters on, past this WHEN.
        const std::string_view rest = masked.substr(*at + 4);
        if (starts_with_words(rest, "MATCHED") || starts_with_words(rest, "NOT", "MATCHED")) {
            return at;
        }
    }
    return std::nullopt;
}

// Offset of the THEN that ends the clause's head (not the THEN of a CASE in its condition).
std::optional<std::size_t> clause_then(std::string_view masked) {
    for (auto at = find_top_level_keyword(masked, "THEN"); at;
         at = find_top_level_keyword(masked, "THEN", *at + 4)) {
        // In "AND CASE WHEN a THEN 1 ELSE 0 END = 1 THEN DELETE" the first THEN is followed by 1
        // and is passed over; the second is followed by an action word and ends the head.
        const std::string_view rest = masked.substr(*at + 4);
        if (starts_with_words(rest, "UPDATE") || starts_with_words(rest, "DELETE") ||
            starts_with_words(rest, "INSERT") || starts_with_words(rest, "DO", "NOTHING")) {
            return at;
        }
    }
    return std::nullopt;
}

Status parse_insert_action(Cut action, MergeClause& clause) {
    clause.action = MergeAction::Insert;
    std::size_t pos = match_leading_words(action.masked, {"INSERT"}).value_or(0);
    // Columns and values both stay empty here, and empty values are how the clause records DEFAULT
    // VALUES.
    if (starts_with_words(action.masked.substr(pos), "DEFAULT", "VALUES")) return ok_status();
    const std::optional<std::size_t> values = find_top_level_keyword(action.masked, "VALUES", pos);
    if (!values) return Error{"MERGE: INSERT needs VALUES"};
    // Whatever stands between INSERT and VALUES is the column list: "(a, b)" in "INSERT (a, b)
    // VALUES (1, 2)". Nothing there leaves the columns empty, which means every column in order.
    const std::string_view list = trim(action.text.substr(pos, *values - pos));
    if (!list.empty()) {
        const std::optional<std::string_view> inside = strip_outer_parens(list);
        if (!inside) return Error{"MERGE: malformed INSERT column list"};
        for (std::string_view column : split_top_level_commas(*inside)) {
            clause.columns.push_back(unquote_name(trim(column)));
        }
    }
    const std::string_view tuple = trim(action.text.substr(*values + 6));
    const std::optional<std::string_view> items = strip_outer_parens(tuple);
    if (!items) return Error{"MERGE: malformed INSERT VALUES list"};
    for (std::string_view item : split_top_level_commas(*items)) {
        // Unlike the column names, the items are not unquoted: they are expressions, and their
        // quotes are part of the meaning.
        clause.values.emplace_back(trim(item));
    }
    return ok_status();
}

// Expects the action to begin at its keyword and clause.matched to be set already, because the
// final check depends on it.
Status parse_action(Cut action, MergeClause& clause) {
    if (const auto update = match_leading_words(action.masked, {"UPDATE", "SET"})) {
        clause.action = MergeAction::Update;
        // The assignments are cut from the original text, since the masked copy has lost the
        // contents of literals.
        Result<Assignments> list = parse_assignments(action.text.substr(*update));
        if (!list) return Error{list.error()};
        clause.assignments = std::move(*list);
    } else if (const auto del = match_leading_words(action.masked, {"DELETE"})) {
        if (!trim(action.text.substr(*del)).empty())
            return Error{"MERGE: unexpected text after DELETE"};
        clause.action = MergeAction::Delete;
    } else if (const auto nothing = match_leading_words(action.masked, {"DO", "NOTHING"})) {
        if (!trim(action.text.substr(*nothing)).empty()) {
            return Error{"MERGE: unexpected text after DO NOTHING"};
        }
        clause.action = MergeAction::Nothing;
    } else if (starts_with_words(action.masked, "INSERT")) {
        if (Status parsed = parse_insert_action(action, clause); !parsed) return parsed;
    } else {
        return Error{"MERGE: THEN needs UPDATE, DELETE, INSERT or DO NOTHING"};
    }
    // A matched row can be updated, deleted or left alone; an unmatched one has no target row, so
    // just INSERT and DO NOTHING remain. This runs after parsing, so a malformed action reports
    // its own error first.
    const bool allowed = clause.matched ? clause.action != MergeAction::Insert
                                        : clause.action == MergeAction::Insert ||
                                              clause.action == MergeAction::Nothing;
    if (!allowed) {
        return Error{clause.matched ? "MERGE: WHEN MATCHED cannot INSERT"
                                    : "MERGE: WHEN NOT MATCHED can only INSERT or DO NOTHING"};
    }
    return ok_status();
}

// One "WHEN [NOT] MATCHED [AND condition] THEN action" clause.
Result<MergeClause> parse_clause(Cut clause_text) {
    MergeClause clause;
    std::size_t pos = 0;
    // The longer form is tried first; otherwise matched keeps its default of true.
    if (const auto not_matched =
            match_leading_words(clause_text.masked, {"WHEN", "NOT", "MATCHED"})) {
        clause.matched = false;
        pos = *not_matched;
    } else {
        pos = match_leading_words(clause_text.masked, {"WHEN", "MATCHED"}).value_or(0);
    }
    const std::optional<std::size_t> then = clause_then(clause_text.masked);
    if (!then) return Error{"MERGE: WHEN clause without THEN"};
    // The head runs from after MATCHED up to THEN. For "WHEN MATCHED AND s.n > 0 THEN DELETE" THEN
    // is at 25, and the head yields the condition "s.n > 0".
    const Cut head = clause_text.sub(pos, *then);
    if (const auto and_at = match_leading_words(head.masked, {"AND"})) {
        clause.condition = std::string(trim(head.text.substr(*and_at)));
    } else if (!trim(head.text).empty()) {
        return Error{"MERGE: unexpected text before THEN"};
    }
    const Cut action = clause_text.sub(*then + 4);
    // The leading white space is measured once and cut from both views, so they stay aligned;
    // trimming each separately would not guarantee that.
    const std::size_t lead = action.text.size() - trim_start(action.text).size();
    if (Status parsed = parse_action(action.sub(lead), clause); !parsed)
        return Error{parsed.error()};
    return clause;
}

}  // namespace

// Finds INTO, USING, ON and the first clause's WHEN from left to right, each search starting past
// the previous keyword, and cuts the parts between them. The result owns its strings, so it does
// not depend on the caller's text.
Result<MergeStatement> parse_merge(std::string_view text) {
    // Trailing semicolons and white space go in any mix, and before masking, so that the two
    // copies have equal length.
    while (!text.empty() && (text.back() == ';' || whitespace_length_at(text, text.size() - 1))) {
        text.remove_suffix(1);
    }
    // This string backs every masked view below and has to live until the last clause is parsed.
    const std::string masked = mask_upper(text);
    const Cut all{text, masked};
    MergeStatement out;
    const std::optional<std::size_t> into = find_word(masked, "INTO");
    if (!into) return Error{"MERGE: missing INTO"};
    const std::optional<std::size_t> use = find_top_level_keyword(masked, "USING", *into + 4);
    if (!use) return Error{"MERGE: missing USING"};
    auto target = name_and_alias(text.substr(*into + 4, *use - *into - 4), "target");
    if (!target) return Error{target.error()};
    // The target is stored unquoted, whereas source_table further down keeps its quotes as
    // written.
    out.target = unquote_name(target->first);
    out.target_alias = std::move(target->second);

    std::size_t pos = *use + 5;
    while (std::size_t ws = whitespace_length_at(text, pos)) pos += ws;
    std::optional<std::size_t> on;
    // The first character after USING and its white space tells a source query from a table name.
    if (pos < text.size() && text[pos] == '(') {
        const std::optional<std::size_t> close = find_matching_paren_from(text, pos);
        if (!close) return Error{"MERGE: unmatched ( in source"};
        out.source_query = std::string(trim(text.substr(pos + 1, *close - pos - 1)));
        // Searching from past the closing parenthesis keeps an ON belonging to a join inside the
        // query from being taken for the MERGE condition.
        on = find_top_level_keyword(masked, "ON", *close + 1);
        if (!on) return Error{"MERGE: missing ON after source"};
        if (Status alias = query_alias(text.substr(*close + 1, *on - *close - 1), out); !alias) {
            return Error{alias.error()};
        }
    } else {
        on = find_top_level_keyword(masked, "ON", pos);
        if (!on) return Error{"MERGE: missing ON"};
        auto source = name_and_alias(text.substr(pos, *on - pos), "source");
        if (!source) return Error{source.error()};
        out.source_table = std::move(source->first);
        out.source_alias = std::move(source->second);
    }

    std::optional<std::size_t> when = next_clause(masked, *on + 2);
    if (!when) return Error{"MERGE: missing WHEN clause"};
    // The condition ends at the first WHEN that opens a clause, so a CASE expression within it
    // stays whole.
    out.on = std::string(trim(text.substr(*on + 2, *when - *on - 2)));
    if (out.on.empty()) return Error{"MERGE: missing ON condition"};
    while (when) {
        const std::optional<std::size_t> next = next_clause(masked, *when + 4);
        // Each clause reaches to the start of the next one, and the last to the end of the text.
        Result<MergeClause> clause = parse_clause(all.sub(*when, next.value_or(text.size())));
        if (!clause) return Error{clause.error()};
        out.clauses.push_back(std::move(*clause));
        when = next;
    }
    return out;
}

}  // namespace kivdb
