// FROM-list parsing: sources, aliases, join kinds, ON and USING.
#include "query/join_parse.h"

#include <algorithm>
#include <tuple>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "query/condition_words.h"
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

// Whether the text after a parenthesised group goes on with the next FROM item (nothing, a
// comma, join words or a condition) rather than with the group's alias.
bool next_from_item(std::string_view after) {
    if (after.empty() || after.front() == ',') return true;
    for (const std::string_view word : {"JOIN", "LEFT", "RIGHT", "FULL", "CROSS", "INNER", "NATURAL", "ON", "USING"}) {
        if (starts_with_words(after, word)) return true;
    }
    return false;
}

// Whether the text inside parentheses is joined sources rather than a query.
bool is_join_group(std::string_view inside) {
    return !starts_with_words(inside, "SELECT") && !starts_with_words(inside, "WITH") &&
           !starts_with_words(inside, "VALUES") && !starts_with_words(inside, "TABLE") &&
           !find_top_level_keyword(inside, "JOIN").empty();
}

Result<JoinSource> parse_source(std::string_view spec, std::string_view& rest) {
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
        if (is_join_group(source.subquery) && next_from_item(after)) {
            source.join_group = std::move(source.subquery);
            source.subquery.clear();
        }
    } else {
        // ROWS FROM (f(...), g(...)) is a table function of its own, its calls its arguments.
        const auto rows_from = match_leading_words(to_upper_ascii(spec), {"ROWS", "FROM"});
        const std::size_t end =
            rows_from ? spec.find('(', *rows_from) : name_until(spec, 0, "(").size();
        if (end == 0) return Error{"syntax error in FROM: missing table name"};
        if (rows_from) {
            if (end == std::string_view::npos || !trim(spec.substr(*rows_from, end - *rows_from)).empty()) {
                return Error{"syntax error at or near \"FROM\""};
            }
            source.table = std::string(kRowsFrom);
        } else {
            QualifiedName written = read_qualified_name(spec.substr(0, end));
            source.schema = std::move(written.schema);
            source.table = std::move(written.name);
        }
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
    if (source.alias.empty() && source.join_group.empty()) {
        return Error{"subquery in FROM must have an alias"};
    }
    rest = trim(after.substr(cut));
    return source;
}

// A join condition written after a source, and where its text ends in the FROM list.
struct Condition {
    std::string on;                          // ON condition as written
    std::vector<std::string> using_columns;  // USING (columns)
    std::size_t end = 0;
};

Result<Condition> parse_condition(std::string_view text) {
    Condition condition;
    const std::string upper = to_upper_ascii(text);
    if (auto on = match_leading_words(upper, {"ON"})) {
        condition.on = std::string(trim(text.substr(*on)));
        return condition;
    }
    if (auto using_at = match_leading_words(upper, {"USING"})) {
        const auto inner = strip_outer_parens(trim(text.substr(*using_at)));
        if (!inner) return Error{"syntax error in USING"};
        for (const auto piece : split_top_level_commas(*inner)) {
            condition.using_columns.emplace_back(trim(piece));
        }
        return condition;
    }
    return Error{"syntax error in FROM near \"" + std::string(text) + "\""};
}

// The conditions `rest` holds one after another ("ON x ON y": an inner join's, then an outer
// one's); `offset` is where `rest` begins in the FROM list.
Result<std::vector<Condition>> parse_conditions(std::string_view rest, std::size_t offset) {
    std::vector<std::size_t> starts = find_top_level_keyword(rest, "ON");
    for (const std::size_t at : find_top_level_keyword(rest, "USING")) starts.push_back(at);
    std::sort(starts.begin(), starts.end());
    if (!rest.empty() && (starts.empty() || starts.front() != 0)) {
        return Error{"syntax error in FROM near \"" + std::string(rest) + "\""};
    }
    std::vector<Condition> conditions;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : rest.size();
        auto condition = parse_condition(trim(rest.substr(starts[k], end - starts[k])));
        if (!condition) return Error{condition.error()};
        condition->end = offset + end;
        conditions.push_back(std::move(*condition));
    }
    return conditions;
}

// A source with the separator before it (none for the first) and the conditions written after
// it: "b JOIN c ON x ON y" writes both after c, the inner join's first.
struct Piece {
    Separator sep;
    JoinSource source;
    std::size_t start = 0;       // where the source's text begins
    std::size_t source_end = 0;  // where its conditions begin
    std::vector<Condition> conditions;
};

// Reads the pieces as PostgreSQL's grammar nests joins: a qualified join whose source is
// followed by another JOIN before any condition takes that join as its right side.
class JoinTreeReader {
  public:
    JoinTreeReader(std::string_view from, std::vector<Piece> pieces)
        : from_(from), pieces_(std::move(pieces)) {}

    Result<FromList> read() {
        FromList list;
        if (!pieces_.front().conditions.empty()) {
            return Error{"syntax error in FROM near \"" +
                         std::string(trim(from_.substr(pieces_.front().source_end))) + "\""};
        }
        list.first = std::move(pieces_.front().source);
        pos_ = 1;
        while (pos_ < pieces_.size()) {
            auto item = read_join();
            if (!item) return Error{item.error()};
            if (condition_waits()) return Error{misplaced_condition(*item)};
            if (item->kind != JoinKind::Cross && !item->natural && item->on.empty() &&
                item->using_columns.empty()) {
                return Error{"syntax error: JOIN needs ON or USING"};
            }
            list.joins.push_back(std::move(*item));
        }
        return list;
    }

  private:
    bool condition_waits() const {
        return pos_ > 0 && next_condition_ < pieces_[pos_ - 1].conditions.size();
    }

    static std::string misplaced_condition(const JoinItem& item) {
        if (item.natural) return "syntax error: NATURAL JOIN takes no ON or USING";
        if (item.kind == JoinKind::Cross) return "syntax error: CROSS JOIN takes no ON or USING";
        return "syntax error at or near \"ON\"";
    }

    Result<JoinItem> read_join() {
        Piece& piece = pieces_[pos_++];
        next_condition_ = 0;
        end_ = piece.source_end;
        JoinItem item;
        item.kind = piece.sep.kind;
        item.comma = piece.sep.comma;
        item.natural = piece.sep.natural;
        item.source = std::move(piece.source);
        if (item.kind == JoinKind::Cross || item.natural) return item;
        bool nested = false;
        while (!condition_waits() && pos_ < pieces_.size() && !pieces_[pos_].sep.comma) {
            auto inner = read_join();
            if (!inner) return inner;
            nested = true;
        }
        if (nested) {
            item.source = JoinSource{};
            item.source.join_group = std::string(trim(from_.substr(piece.start, end_ - piece.start)));
        }
        if (!condition_waits()) return Error{"syntax error: JOIN needs ON or USING"};
        Condition& condition = pieces_[pos_ - 1].conditions[next_condition_++];
        item.on = std::move(condition.on);
        item.using_columns = std::move(condition.using_columns);
        end_ = condition.end;
        return item;
    }

    std::string_view from_;
    std::vector<Piece> pieces_;
    std::size_t pos_ = 0;             // the next piece to read
    std::size_t next_condition_ = 0;  // the next condition of the piece read last
    std::size_t end_ = 0;             // where the text read so far ends
};

// "(a LEFT JOIN b ON …) LEFT JOIN c ON …": the joins of an unaliased group that opens the list,
// written without its parentheses. Joins read from the left, so the first group's parentheses
// change nothing; pg_dump writes every view's joins this way.
std::string without_leading_join_groups(std::string_view from) {
    std::string text(trim(from));
    while (!text.empty() && text.front() == '(') {
        const auto close = find_matching_paren(text);
        if (!close) break;
        const std::string_view inside = trim(std::string_view(text).substr(1, *close - 1));
        if (!is_join_group(inside) ||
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

// Whether a join group written as `item`'s right side joins the same rows as its joins written
// after `item`'s left side: every join in it shows each column once and none reads the rows
// before it; a group under an inner join's condition holds inner joins only, as that condition
// then filters the group's last join, and one under a cross join may also hold left joins,
// whose conditions name only sources inside it.
// A condition inside the group must name its columns by the group's sources: the same words
// written beside the sources before the group could name theirs.
bool joins_as_written_after(const JoinItem& item, const FromList& group) {
    if (item.merges_columns() || item.source.lateral || !group.first.join_group.empty()) return false;
    if (item.kind != JoinKind::Inner && item.kind != JoinKind::Cross) return false;
    std::vector<std::string> names;
    add_plain_source_names(group.first, names);
    for (const JoinItem& join : group.joins) add_plain_source_names(join.source, names);
    const bool filtered = !item.on.empty();
    return std::all_of(group.joins.begin(), group.joins.end(), [&](const JoinItem& join) {
        const bool kind_keeps = join.kind == JoinKind::Inner || join.kind == JoinKind::Cross ||
                                (join.kind == JoinKind::Left && !filtered);
        return kind_keeps && !join.merges_columns() && !join.source.lateral &&
               join.source.join_group.empty() && names_only_qualified_by(join.on, names);
    });
}

// "a JOIN (b JOIN c ON x) ON y" read as "a CROSS JOIN b JOIN c ON (x) AND (y)", so that the
// group's sources are planned and limited with the rest instead of built whole as one source.
Result<std::vector<JoinItem>> spliced_join(JoinItem item) {
    if (item.source.join_group.empty()) return std::vector<JoinItem>{std::move(item)};
    auto group = parse_from_list(item.source.join_group);
    if (!group) return Error{group.error()};
    if (!joins_as_written_after(item, *group)) return std::vector<JoinItem>{std::move(item)};
    std::vector<JoinItem> joins;
    JoinItem opening;
    opening.kind = JoinKind::Cross;
    opening.comma = item.comma;
    opening.source = std::move(group->first);
    joins.push_back(std::move(opening));
    for (JoinItem& join : group->joins) joins.push_back(std::move(join));
    if (!item.on.empty()) {
        JoinItem& last = joins.back();
        last.on = last.on.empty() ? item.on : "(" + last.on + ") AND (" + item.on + ")";
        last.kind = JoinKind::Inner;
    }
    return joins;
}

Result<FromList> with_groups_spliced(FromList list) {
    std::vector<JoinItem> joins;
    for (JoinItem& item : list.joins) {
        auto spliced = spliced_join(std::move(item));
        if (!spliced) return Error{spliced.error()};
        for (JoinItem& join : *spliced) joins.push_back(std::move(join));
    }
    list.joins = std::move(joins);
    return list;
}

}  // namespace

void add_plain_source_names(const JoinSource& source, std::vector<std::string>& names) {
    names.push_back(source.alias);
    if (source.alias_written) return;
    names.push_back(source.table);
    if (!source.schema.empty()) names.push_back(source.schema + "." + source.table);
}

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

    std::vector<Piece> pieces;
    for (std::size_t k = 0; k <= separators.size(); ++k) {
        Piece piece;
        if (k > 0) piece.sep = separators[k - 1];
        piece.start = k > 0 ? piece.sep.end : 0;
        const std::size_t end = k < separators.size() ? separators[k].start : from.size();
        std::string_view rest;
        auto source = parse_source(from.substr(piece.start, end - piece.start), rest);
        if (!source) return Error{source.error()};
        piece.source = std::move(*source);
        piece.source_end = rest.empty() ? end : static_cast<std::size_t>(rest.data() - from.data());
        auto conditions = parse_conditions(rest, piece.source_end);
        if (!conditions) return Error{conditions.error()};
        piece.conditions = std::move(*conditions);
        pieces.push_back(std::move(piece));
    }
    auto read = JoinTreeReader(from, std::move(pieces)).read();
    if (!read) return read;
    auto list = with_groups_spliced(std::move(*read));
    if (!list) return list;
    if (auto distinct = check_distinct_names(*list); !distinct) return Error{distinct.error()};
    return list;
}

}  // namespace kivdb
