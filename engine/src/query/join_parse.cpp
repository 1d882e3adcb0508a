// FROM-list parsing: sources, aliases, join kinds, ON and USING.
#include "query/join_parse.h"

#include <algorithm>
#include <tuple>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/select_parse.h"

namespace kivdb {

namespace {

struct Separator {
    std::size_t start = 0;  // first byte of the separator (kind words or comma)
    std::size_t end = 0;    // first byte after it
    JoinKind kind = JoinKind::Inner;
    bool comma = false;
    bool natural = false;
};

// The kind words written before a JOIN at `join` (NATURAL first, then the kind), and where
// they begin.
Separator kind_before(std::string_view upper, std::size_t join) {
    std::size_t p = join;
    auto previous_word = [&](std::size_t end) -> std::pair<std::string_view, std::size_t> {
        std::size_t e = end;
        while (e > 0 && whitespace_length_at(upper, e - 1) > 0) --e;
        std::size_t s = e;
        while (s > 0 && is_word_byte(upper[s - 1])) --s;
        return {upper.substr(s, e - s), s};
    };
    auto [word, start] = previous_word(p);
    if (word == "OUTER") {
        p = start;
        std::tie(word, start) = previous_word(p);
    }
    static constexpr std::pair<std::string_view, JoinKind> kKinds[] = {
        {"LEFT", JoinKind::Left},   {"RIGHT", JoinKind::Right}, {"FULL", JoinKind::Full},
        {"CROSS", JoinKind::Cross}, {"INNER", JoinKind::Inner},
    };
    Separator sep{join, join + 4, JoinKind::Inner, false, false};
    for (const auto& [name, kind] : kKinds) {
        if (word != name) continue;
        sep.kind = kind;
        sep.start = start;
        std::tie(word, start) = previous_word(start);
        break;
    }
    if (word == "NATURAL") {
        sep.natural = true;
        sep.start = start;
    }
    return sep;
}

Result<JoinSource> parse_source(std::string_view spec, std::string& rest) {
    spec = trim(spec);
    JoinSource source;
    if (auto words = match_leading_words(to_upper_ascii(spec), {"LATERAL"})) {
        source.lateral = true;
        spec = trim(spec.substr(*words));
    }
    // ONLY names a table without its inheritance children; no table here has any.
    if (auto words = match_leading_words(to_upper_ascii(spec), {"ONLY"})) {
        const std::string_view named = trim(spec.substr(*words));
        if (!named.empty() && named.front() != '(' && named.front() != ',') spec = named;
    }
    std::string_view after;
    if (!spec.empty() && spec.front() == '(') {
        const auto close = find_matching_paren(spec);
        if (!close) return Error{"syntax error in FROM: unbalanced parentheses"};
        source.subquery = std::string(trim(spec.substr(1, *close - 1)));
        after = trim(spec.substr(*close + 1));
    } else {
        const std::string_view name = name_until(spec, 0, "(");
        const std::size_t end = name.size();
        if (name.empty()) return Error{"syntax error in FROM: missing table name"};
        QualifiedName written = read_qualified_name(name);
        source.schema = std::move(written.schema);
        source.table = std::move(written.name);
        after = trim(spec.substr(end));
        if (end < spec.size() && spec[end] == '(') {
            const auto close = find_matching_paren_from(spec, end);
            if (!close) return Error{"syntax error in FROM: unbalanced parentheses"};
            source.call_arguments = std::string(spec.substr(end + 1, *close - end - 1));
            after = trim(spec.substr(*close + 1));
            if (auto words = match_leading_words(to_upper_ascii(after), {"WITH", "ORDINALITY"})) {
                source.with_ordinality = true;
                after = trim(after.substr(*words));
            }
        }
    }
    // Alias: [AS] word, up to ON / USING.
    std::size_t cut = after.size();
    for (const auto keyword : {"ON", "USING"}) {
        const auto found = find_top_level_keyword(after, keyword);
        if (!found.empty()) cut = std::min(cut, found.front());
    }
    std::string_view alias = trim(after.substr(0, cut));
    if (const auto sample_at = find_top_level_keyword(alias, "TABLESAMPLE"); !sample_at.empty()) {
        // Only a named relation is sampled: a subquery or a function ends before the word.
        if (!source.subquery.empty() || source.call_arguments) {
            return Error{"syntax error at or near \"" +
                         std::string(alias.substr(sample_at.front(), 11)) + "\""};
        }
        auto sample = parse_table_sample(alias.substr(sample_at.front() + 11));
        if (!sample) return Error{sample.error()};
        source.sample = std::move(*sample);
        alias = trim(alias.substr(0, sample_at.front()));
    }
    // A flashback clause reads the table as it is: the engine keeps no older versions of rows.
    if (const auto flashback =
            match_leading_words(to_upper_ascii(alias), {"AS", "OF", "TIMESTAMP"})) {
        if (trim(alias.substr(*flashback)).empty()) {
            return Error{"syntax error in FROM: AS OF TIMESTAMP needs a time"};
        }
        alias = {};
    }
    if (istarts_with_ascii(alias, "AS ") || iequals_ascii(alias, "AS")) alias = trim(alias.substr(2));
    if (const std::size_t paren = alias.find('('); paren != std::string_view::npos) {
        if (const auto names = strip_outer_parens(alias.substr(paren))) {
            for (const auto name : split_top_level_commas(*names)) {
                source.column_aliases.emplace_back(trim(name));
            }
        }
        alias = trim(alias.substr(0, paren));
    }
    if (alias.find_first_of(" \t\n") != std::string_view::npos) {
        return Error{"syntax error in FROM near \"" + std::string(alias) + "\""};
    }
    if (alias.size() >= 2 && alias.front() == '"' && alias.back() == '"') {
        alias = alias.substr(1, alias.size() - 2);
    }
    source.alias_written = !alias.empty();
    source.alias = alias.empty() ? source.table : std::string(alias);
    if (source.alias.empty()) return Error{"subquery in FROM must have an alias"};
    rest = std::string(trim(after.substr(cut)));
    return source;
}

Status parse_condition(std::string_view rest, JoinItem& item) {
    const std::string upper = to_upper_ascii(rest);
    if (auto on = match_leading_words(upper, {"ON"})) {
        item.on = std::string(trim(rest.substr(*on)));
        return ok_status();
    }
    if (auto using_at = match_leading_words(upper, {"USING"})) {
        const auto inner = strip_outer_parens(trim(rest.substr(*using_at)));
        if (!inner) return Error{"syntax error in USING"};
        for (const auto piece : split_top_level_commas(*inner)) {
            item.using_columns.emplace_back(trim(piece));
        }
        return ok_status();
    }
    if (!rest.empty()) return Error{"syntax error in FROM near \"" + std::string(rest) + "\""};
    return ok_status();
}

// Whether the text after a parenthesised group goes on with the next FROM item (nothing, a
// comma or join words) rather than with the group's alias.
bool next_from_item(std::string_view after) {
    if (after.empty() || after.front() == ',') return true;
    for (const std::string_view word : {"JOIN", "LEFT", "RIGHT", "FULL", "CROSS", "INNER", "NATURAL"}) {
        if (starts_with_words(after, word)) return true;
    }
    return false;
}

// "(a LEFT JOIN b ON …) LEFT JOIN c ON …": the joins of an unaliased group that opens the list,
// written without its parentheses. Joins read from the left, so the first group's parentheses
// change nothing; pg_dump writes every view's joins this way.
std::string without_leading_join_groups(std::string_view from) {
    std::string text(trim(from));
    while (!text.empty() && text.front() == '(') {
        const auto close = find_matching_paren(text);
        if (!close) break;
        const std::string_view inside = trim(std::string_view(text).substr(1, *close - 1));
        if (starts_with_words(inside, "SELECT") || starts_with_words(inside, "WITH") ||
            starts_with_words(inside, "VALUES") || find_top_level_keyword(inside, "JOIN").empty() ||
            !next_from_item(trim(std::string_view(text).substr(*close + 1)))) {
            break;
        }
        text = std::string(inside) + " " + text.substr(*close + 1);
    }
    return text;
}

// PostgreSQL refuses a name that two sources of one FROM list go by; two unaliased tables of
// different schemas keep apart by their schemas.
Status check_distinct_names(const FromList& list) {
    std::vector<const JoinSource*> sources{&list.first};
    for (const JoinItem& item : list.joins) sources.push_back(&item.source);
    for (std::size_t a = 0; a < sources.size(); ++a) {
        for (std::size_t b = a + 1; b < sources.size(); ++b) {
            const JoinSource& x = *sources[a];
            const JoinSource& y = *sources[b];
            if (x.alias.empty() || !iequals_ascii(x.alias, y.alias)) continue;
            if (!x.alias_written && !y.alias_written && !iequals_ascii(x.schema, y.schema)) {
                continue;
            }
            return Error{"table name \"" + y.alias + "\" specified more than once"};
        }
    }
    return ok_status();
}

}  // namespace

Result<FromList> parse_from_list(std::string_view written) {
    const std::string ungrouped = without_leading_join_groups(written);
    const std::string_view from = ungrouped;
    const std::string upper = recognition_copy(from);
    std::vector<Separator> separators;
    for (const std::size_t join : find_top_level_keyword(from, "JOIN")) {
        separators.push_back(kind_before(upper, join));
    }
    // A comma or parenthesis inside a quoted name is part of the name.
    int depth = 0;
    walk_outside_quotes(upper, 0, [&](std::size_t i) {
        if (upper[i] == '(') ++depth;
        if (upper[i] == ')') --depth;
        if (upper[i] == ',' && depth == 0) separators.push_back({i, i + 1, JoinKind::Cross, true});
        return false;
    });
    std::sort(separators.begin(), separators.end(),
              [](const Separator& a, const Separator& b) { return a.start < b.start; });

    FromList list;
    std::string rest;
    const std::size_t first_end = separators.empty() ? from.size() : separators.front().start;
    auto first = parse_source(from.substr(0, first_end), rest);
    if (!first) return Error{first.error()};
    if (!rest.empty()) return Error{"syntax error in FROM near \"" + rest + "\""};
    list.first = std::move(*first);
    for (std::size_t k = 0; k < separators.size(); ++k) {
        const Separator& sep = separators[k];
        const std::size_t end = k + 1 < separators.size() ? separators[k + 1].start : from.size();
        JoinItem item;
        item.kind = sep.kind;
        item.comma = sep.comma;
        item.natural = sep.natural;
        auto source = parse_source(from.substr(sep.end, end - sep.end), rest);
        if (!source) return Error{source.error()};
        item.source = std::move(*source);
        if (auto s = parse_condition(rest, item); !s) return Error{s.error()};
        const bool has_condition = !item.on.empty() || !item.using_columns.empty();
        if (item.natural && (has_condition || item.kind == JoinKind::Cross)) {
            return Error{"syntax error: NATURAL JOIN takes no ON or USING"};
        }
        if (item.kind == JoinKind::Cross && has_condition) {
            return Error{"syntax error: CROSS JOIN takes no ON or USING"};
        }
        if (item.kind != JoinKind::Cross && !has_condition && !item.natural) {
            return Error{"syntax error: JOIN needs ON or USING"};
        }
        list.joins.push_back(std::move(item));
    }
    if (auto distinct = check_distinct_names(list); !distinct) return Error{distinct.error()};
    return list;
}

}  // namespace kivdb
