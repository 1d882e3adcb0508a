// Target rows paired with the rows of the other sources of an UPDATE or DELETE.
#include "dml/joined_write.h"

#include <unordered_map>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/returning.h"
#include "dml/row_journal.h"
#include "query/join_exec.h"
#include "query/join_parse.h"
#include "query/select_parse.h"
#include "query/subqueries.h"
#include "query/value_key.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The text with every parenthesised SELECT blanked, so that names inside it are not taken for
// the statement's own.
std::string without_subqueries(std::string_view text) {
    std::string out(text);
    for (const auto& [open, close] : subquery_ranges(text)) {
        // The closing position is blanked too. Overwriting with spaces rather than erasing keeps
        // the length, and the words on either side of a subquery cannot run together into one
        // name.
        for (std::size_t i = open; i <= close && i < out.size(); ++i) out[i] = ' ';
    }
    return out;
}

// Appends the columns of `source` to `pair`, keeping their sources' names.
void append_columns(Relation& pair, const Relation& source) {
    // The two lists stay parallel: position k of def.columns gives the type and position k of
    // columns the source and the written name. Code that looks up a name in one and a type in the
    // other relies on this.
    for (std::size_t k = 0; k < source.columns.size(); ++k) {
        pair.def.columns.push_back(source.def.columns[k]);
        pair.columns.push_back(source.columns[k]);
    }
}

Result<Relation> load_list(Engine& engine, std::string_view list, std::string_view condition) {
    Result<FromList> parsed = parse_from_list(list);
    if (!parsed) return Error{parsed.error()};
    return join_from_list(engine, *parsed, condition);
}

// Types whose join keys are equal exactly when `=` holds between them: exact numbers of any
// width (5 meets 5.00), or texts.
bool keys_meet(ValueType a, ValueType b) {
    // Floats are excluded, so a condition on them gets no key from that conjunct and its pairs are
    // left to the condition itself.
    const auto exact = [](ValueType t) { return is_numeric_type(t) && !is_float_type(t); };
    return (exact(a) && exact(b)) || (a == ValueType::Text && b == ValueType::Text);
}

// A top-level conjunct `target column = source column` of a condition without a top-level OR:
// every matching pair has equal keys there, so a target row need only meet the source rows
// holding its key.
struct EqualityKey {
    std::size_t target = 0;  // pair positions
    std::size_t source = 0;
};
std::optional<EqualityKey> equality_key(const JoinedSources& sources, std::string_view condition) {
    // Under a top-level OR a pair can match without equal keys, so visiting only one bucket would
    // lose matches. Without a key every source row is tried.
    if (!find_top_level_keyword(condition, "OR").empty()) {
        return std::nullopt;
    }
    const Relation& pair = sources.pair;
    for (const std::string& conjunct : split_conjuncts(condition)) {
        const std::size_t eq = conjunct.find('=');
        // Only a lone = counts. In "t.a <= s.b" the character before it is <, so the conjunct is
        // passed over; the test for position 0 keeps eq - 1 in range. Passing over a conjunct
        // loses nothing, because match_targets still evaluates the whole condition.
        if (eq == std::string::npos || eq == 0 || conjunct.find('=', eq + 1) != std::string::npos ||
            std::string_view("<>!").find(conjunct[eq - 1]) != std::string_view::npos) {
            continue;
        }
        std::optional<std::size_t> a = plain_column(conjunct.substr(0, eq), pair);
        std::optional<std::size_t> b = plain_column(conjunct.substr(eq + 1), pair);
        if (!a || !b) continue;
        // Either side may be written first. With three target columns, "s.id = t.id" may give
        // positions 4 and 0; after the swap a is 0 and b is 4. Two columns of the same side, such
        // as 0 and 2, fail the next test.
        if (*a > *b) std::swap(a, b);
        if (*a >= sources.target_width || *b < sources.target_width) continue;
        if (!keys_meet(pair.def.columns[*a].value_type, pair.def.columns[*b].value_type)) continue;
        // The first usable equality is enough to narrow the search; further ones are checked as
        // part of the condition.
        return EqualityKey{*a, *b};
    }
    return std::nullopt;
}

// The source rows by the hash of their key, each bucket in the sources' order; NULL keys,
// which meet nothing, are left out.
std::unordered_map<std::uint64_t, std::vector<std::size_t>> source_buckets(
    const JoinedSources& sources, std::size_t column) {
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> buckets;
    // Pair positions count the target's columns first, so with a width of 3 pair column 5 is
    // source column 2. The column must not be below the width, or the unsigned subtraction wraps;
    // equality_key guarantees that.
    const std::size_t k = column - sources.target_width;
    for (std::size_t i = 0; i < sources.rows.size(); ++i) {
        if (k >= sources.rows[i].size() || sources.rows[i][k].is_null) continue;
        // Indices are added in ascending order, which match_targets needs in order to find the
        // first matching source row.
        buckets[value_key_hash(sources.rows[i][k], KeyStyle::Join)].push_back(i);
    }
    return buckets;
}

}  // namespace

std::string target_alias(std::string_view text, std::size_t from, std::size_t to) {
    // An end at or before the start counts as a blank range; the plain difference would wrap to a
    // huge length.
    std::string_view words = trim(text.substr(from, to > from ? to - from : 0));
    // AS is dropped only when whitespace follows it: "AS t" gives t, while an alias such as
    // "asset" stays whole.
    if (words.size() > 2 && iequals_ascii(words.substr(0, 2), "AS") &&
        whitespace_length_at(words, 2) > 0) {
        words = trim(words.substr(2));
    }
    return unquote_name(words);
}

bool needs_joined_road(const WriteTargetForm& form, const std::vector<std::string_view>& texts) {
    if (!form.alias.empty() || !trim(form.sources).empty()) return true;
    for (std::string_view text : texts) {
        if (has_subquery(text)) return true;
    }
    return false;
}

Status load_joined_sources(Engine& engine, std::size_t table, const WriteTargetForm& form,
                           std::string_view condition, JoinedSources& out) {
    const TableDef& def = engine.store().tables[table];
    // The target's columns must come first, since every position below target_width is read as the
    // target's.
    out.pair = relation_of_table(engine.store(), table, form.alias.empty() ? def.name : form.alias);
    out.target_width = def.columns.size();
    if (trim(form.sources).empty()) {
        // One empty source row lets the matching loop run once per target row; with no rows at
        // all, nothing would ever match.
        out.rows.emplace_back();
    } else {
        Result<Relation> sources = load_list(engine, form.sources, condition);
        if (!sources) return Error{sources.error()};
        append_columns(out.pair, *sources);
        out.rows.reserve(sources->rows.size());
        // The values are copied because the loaded relation ends with this block, while out.rows
        // is read later.
        for (const RowRef& row : sources->rows) out.rows.push_back(row.copy_values());
    }
    out.pair.joined = true;
    // Two sources may both have a column "id", so the definition's names become unique by
    // position: __j0, __j1 and so on. This must follow append_columns to cover both sides. The
    // written names remain in pair.columns, where reference_error looks them up.
    for (std::size_t k = 0; k < out.pair.def.columns.size(); ++k) {
        out.pair.def.columns[k].name = "__j" + std::to_string(k);
    }
    return ok_status();
}

Result<std::vector<JoinedMatch>> match_targets(Engine& engine, JoinedSources& sources,
                                               const std::vector<std::size_t>& tables,
                                               RowCondition& condition,
                                               std::string_view condition_text) {
    std::vector<JoinedMatch> matches;
    const auto source_width = static_cast<std::uint32_t>(sources.pair.columns.size() -
                                                         sources.target_width);
    const std::optional<EqualityKey> key = equality_key(sources, condition_text);
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> buckets;
    if (key) buckets = source_buckets(sources, key->source);
    // Without a key the candidates are all source indices, so both cases share the loop below.
    // This list and the empty one are declared outside the loops because candidates points at
    // them.
    std::vector<std::size_t> every(sources.rows.size());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    const std::vector<std::size_t> none;
    for (std::size_t table : tables) {
        const RowList& rows = engine.store().rows[table];
        for (std::size_t r = 0; r < rows.size(); ++r) {
            if (!rows[r].live) continue;
            const std::vector<std::size_t>* candidates = &every;
            Value target_key;
            if (key) {
                // A NULL target key gets no candidates, as an equality with NULL never holds.
                target_key = rows[r].view(key->target).to_value();
                const auto bucket =
                    target_key.is_null
                        ? buckets.end()
                        : buckets.find(value_key_hash(target_key, KeyStyle::Join));
                candidates = bucket == buckets.end() ? &none : &bucket->second;
            }
            for (std::size_t i : *candidates) {
                const RowValues& source = sources.rows[i];
                // Buckets share hashes; the keys themselves must be equal.
                if (key && !value_keys_equal(target_key, source[key->source - sources.target_width],
                                             KeyStyle::Join)) {
                    continue;
                }
                // Every pair may be compared: the statement's time allowance bounds the work.
                if (Status within = engine.statement().budget.tick(); !within) {
                    return Error{within.error()};
                }
                const JoinedRow joined{RowRef(rows[r]), RowRef(source),
                                       static_cast<std::uint32_t>(sources.target_width),
                                       source_width};
                // Equal keys settle only one conjunct, so the whole condition is still evaluated.
                Result<bool> holds = condition.holds(engine, RowRef(joined));
                if (!holds) return Error{holds.error()};
                if (!*holds) continue;
                RowValues pair = rows[r].copy_values();
                // The target part is brought to exactly target_width values, so that the source's
                // values begin at the position the compiled expressions expect.
                pair.resize(sources.target_width);
                pair.insert(pair.end(), source.begin(), source.end());
                matches.push_back({table, r, std::move(pair)});
                // The first match wins: if source rows 2 and 5 both fit, only 2 is used, and the
                // target row enters the list once.
                break;
            }
        }
    }
    return matches;
}

std::optional<QueryResult> reference_error(const Relation& rel, std::string_view text) {
    const std::string own = without_subqueries(text);
    std::optional<QueryResult> found;
    for_each_identifier(own, [&](std::size_t start, std::size_t length, std::string_view token) {
        // The callback cannot stop the scan, so once an error is found the later names are ignored
        // and the first one is kept.
        if (found) return;
        std::size_t after = start + length;
        while (after < own.size() && whitespace_length_at(own, after) > 0) ++after;
        // A name followed by a parenthesis, even after whitespace, is taken as a function call,
        // not a column.
        if (after < own.size() && own[after] == '(') return;
        // The name after :: is a cast's type, as in "x::int".
        if (start >= 2 && own.compare(start - 2, 2, "::") == 0) return;
        // Splitting at the last dot leaves the qualifier: "s.t.id" gives "s.t", whose last part,
        // t, must be a source.
        const std::size_t dot = token.rfind('.');
        if (dot != std::string_view::npos) {
            const std::vector<std::string> parts = split_qualified_name(token.substr(0, dot));
            if (parts.empty() || rel.has_source(parts.back())) return;
            found = QueryResult::error(
                "missing FROM-clause entry for table \"" + parts.back() + "\"", "42P01");
            return;
        }
        const std::string name = unquote_name(token);
        const std::string* first_source = nullptr;
        for (const RelationColumn& column : rel.columns) {
            if (!iequals_ascii(column.name, name)) continue;
            if (first_source == nullptr) {
                // A name is ambiguous only when a second, different source has it; repeats within
                // one source pass. A name that matches no column gives no error here.
                first_source = &column.source;
            } else if (!iequals_ascii(*first_source, column.source)) {
                found = QueryResult::error("column reference \"" + name + "\" is ambiguous",
                                           "42702");
                return;
            }
        }
    });
    return found;
}

QueryResult joined_answer(Engine& engine, std::optional<ReturningList>& returning,
                          const std::vector<RowValues>& rows, std::string tag,
                          std::uint64_t affected, RowJournal& journal) {
    if (!returning) return QueryResult::command(tag, affected);
    QueryResult result = returning->answer(engine, rows, std::move(tag), affected);
    // The rows are already written when the list is evaluated, so a failure here has to undo them.
    if (!result.ok) journal.revert();
    return result;
}

}  // namespace kivdb
