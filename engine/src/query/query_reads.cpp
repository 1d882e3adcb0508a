// The relations and columns a query's text reads, each name bound to the source it names.
#include "query/query_reads.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/expression_words.h"
#include "query/join_parse.h"
#include "query/name_references.h"
#include "query/query_handlers.h"
#include "query/select_parse.h"
#include "query/with_parse.h"

namespace kivdb {

namespace {

// A text of the query and where it stands in the whole query (kNowhere: a copy not placed).
struct Piece {
    std::string_view text;
    std::size_t at = kNowhere;
};

// `part`, a view into `outer`'s text, placed as `outer` is.
Piece part_of(const Piece& outer, std::string_view part) {
    const char* begin = outer.text.data();
    // The test compares addresses, so `part` has to be a view into the same storage; an equal text
    // held in another string counts as outside and gets no position. With `outer` at 7 and `part`
    // three bytes into it, the result stands at 10.
    const bool inside =
        part.data() >= begin && part.data() + part.size() <= begin + outer.text.size();
    if (outer.at == kNowhere || !inside) return {part, kNowhere};
    return {part, outer.at + static_cast<std::size_t>(part.data() - begin)};
}

// `copy`, a clause the parsers cut out of `whole`, found in it from `cursor` on; the copy alone
// (not placed) when it is not found as written.
Piece place(const Piece& whole, std::string_view copy, std::size_t& cursor) {
    // An empty copy is not searched for, since find would match it right at the cursor and give an
    // absent clause a position.
    const std::size_t found = copy.empty() ? std::string_view::npos : whole.text.find(copy, cursor);
    if (found == std::string_view::npos) return {copy, kNowhere};
    // The cursor moves only on a find, so after a miss the next clause is searched from the same
    // spot.
    cursor = found + copy.size();
    // The piece returned views `whole` and not the copy, which lets part_of place smaller parts of
    // it in turn.
    return part_of(whole, whole.text.substr(found, copy.size()));
}

// Where the last part of a written name (a, t.a, "My"."col") begins.
std::size_t last_part_start(std::string_view written) {
    if (written.empty() || written.back() != '"') {
        // An unquoted last part holds no dot, so the last dot is the separator: t.a gives 2, a
        // alone gives 0.
        const std::size_t dot = written.rfind('.');
        return dot == std::string_view::npos ? 0 : dot + 1;
    }
    // Walks back from the character before the closing quote to the opening one. In "My"."col" it
    // starts at 8 and stops at 5, the quote before col. Dots inside the quotes do not matter here.
    for (std::size_t i = written.size() - 1; i-- > 0;) {
        if (written[i] != '"') continue;
        // Two quotes in a row are an escaped quote within the name, so both are stepped over.
        if (i > 0 && written[i - 1] == '"') {
            --i;
            continue;
        }
        return i;
    }
    return 0;
}

// Words of a query's clauses that a name reference can meet and that name no column.
constexpr std::array<std::string_view, 12> kClauseWords = {
    "SELECT", "ALL", "ANY",    "SOME",   "ON",       "OVER",
    "ORDER",  "BY",  "FILTER", "WITHIN", "INTERVAL", "PARTITION"};

bool is_clause_word(std::string_view word) {
    const std::string upper = to_upper_ascii(word);
    return std::find(kClauseWords.begin(), kClauseWords.end(), upper) != kClauseWords.end();
}

// Tells a subquery in parentheses from plain grouping or call arguments.
bool opens_query(std::string_view text) {
    const std::string keys = recognition_copy(text);
    return starts_with_words(keys, "SELECT") || starts_with_words(keys, "WITH") ||
           starts_with_words(keys, "VALUES");
}

// A name as PostgreSQL keeps it: as written when `written` ends in a double-quoted part, else
// in lower case.
std::string folded(std::string_view written, std::string_view name) {
    return written.ends_with('"') ? std::string(name) : to_lower_ascii(name);
}

std::vector<std::string> lowered(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const std::string& name : names) out.push_back(to_lower_ascii(name));
    return out;
}

// The source's columns under the names an alias list gives them (the rest keep theirs).
std::optional<std::vector<std::string>> aliased_columns(
    std::optional<std::vector<std::string>> columns, const std::vector<std::string>& aliases) {
    // Without aliases an unknown column list stays unknown. With them, the aliases are all that is
    // known of it. Otherwise they rename from the left: id, name, age under the alias list (X)
    // become x, name, age, and aliases beyond the last column are dropped.
    if (aliases.empty()) return columns;
    if (!columns) return lowered(aliases);
    for (std::size_t k = 0; k < aliases.size() && k < columns->size(); ++k) {
        (*columns)[k] = to_lower_ascii(aliases[k]);
    }
    return columns;
}

// False for a source whose columns are not known, so a name alone does not bind to such a source;
// resolve treats qualified names differently.
bool has_column(const std::optional<std::vector<std::string>>& columns, std::string_view name) {
    return columns && std::any_of(columns->begin(), columns->end(),
                                  [&](const std::string& c) { return iequals_ascii(c, name); });
}

// One entry of a FROM list. An empty `relation` marks a CTE, subquery or table function: names
// still bind to it, and so hide outer sources, but read() records nothing for it.
struct Source {
    std::vector<std::string> names;  // lower-cased names the source goes by
    std::string relation;            // the stored relation it reads; empty for any other
    std::optional<std::vector<std::string>> columns;  // nothing: not known
};

// The sources that names of one query can bind to. `outer` points at the enclosing query's scope,
// held on the caller's stack, so a Scope must not outlive the call that reads the nested query.
struct Scope {
    std::vector<Source> sources;
    const Scope* outer = nullptr;
    bool merged = false;  // a USING or NATURAL join shows some columns once
};

struct Cte {
    std::string name;  // lower-cased
    std::vector<std::string> columns;
};
using Ctes = std::vector<Cte>;

// Looks through the innermost query first and then outwards, so an inner alias hides an outer one
// of the same name. The pointer leads into a scope's vector and is good only until another source
// is added there.
const Source* find_source(const Scope& scope, std::string_view name) {
    for (const Scope* s = &scope; s != nullptr; s = s->outer) {
        for (const Source& source : s->sources) {
            for (const std::string& own : source.names) {
                if (iequals_ascii(own, name)) return &source;
            }
        }
    }
    return nullptr;
}

const Cte* find_cte(const Ctes& ctes, std::string_view name) {
    // Searched from the back because later definitions are appended: a CTE of an inner WITH hides
    // an outer one of the same name.
    for (auto it = ctes.rbegin(); it != ctes.rend(); ++it) {
        if (iequals_ascii(it->name, name)) return &*it;
    }
    return nullptr;
}

// Walks the query recursively and collects what it reads in `reads_`, while the return values
// carry output names up to the enclosing query. It keeps a reference to `columns_of`, which must
// outlive it, and run() moves the result out, so one Reader serves one run.
class Reader {
  public:
    Reader(std::string_view text, const RelationColumns& columns_of)
        : text_(text), columns_of_(columns_of) {}

    QueryReads run() {
        reads_.outputs = query({text_, 0}, nullptr, {});
        return std::move(reads_);
    }

  private:
    std::vector<std::string> query(Piece q, const Scope* outer, const Ctes& ctes);
    std::vector<std::string> with_query(const Piece& q, const Scope* outer, const Ctes& ctes);
    std::vector<std::string> select(const Piece& q, const Scope* outer, const Ctes& ctes);
    void from_list(const Piece& from, Scope& scope, const Ctes& ctes);
    void add_table(const Piece& from, const JoinSource& source, std::size_t& cursor, Scope& scope,
                   const Ctes& ctes);
    void merged_columns(const JoinItem& join, Scope& scope);
    std::vector<std::string> item_outputs(const SelectItem& item, const Scope& scope);
    void expression(const Piece& e, const Scope& scope, const Ctes& ctes, bool names_output);
    void resolve(const NameReference& ref, const Piece& e, const Scope& scope, bool names_output);
    void read(const Source& source, std::string_view column, std::size_t start, std::size_t end,
              bool names_output);
    void star(const std::vector<const Source*>& sources, std::size_t start, std::size_t end,
              bool listable);
    void add_relation(const std::string& name, std::size_t start, std::size_t end, bool aliased);

    std::string_view text_;
    const RelationColumns& columns_of_;
    QueryReads reads_;
    // A counter rather than a flag, so that a quiet reading nested in another does not end the
    // outer one.
    int quiet_ = 0;  // above 0 while a text is read only for its output names
};

// Reads one query of any form and returns its output names, empty where they are not told.
// Trimming goes through part_of so that positions survive it.
std::vector<std::string> Reader::query(Piece q, const Scope* outer, const Ctes& ctes) {
    q = part_of(q, strip_trailing_semicolons(trim(q.text)));
    while (is_enclosed_in_parens(q.text)) q = part_of(q, trim(q.text.substr(1, q.text.size() - 2)));
    const std::string keys = recognition_copy(q.text);
    // WITH is tested before the set operators: splitting "WITH c AS (...) SELECT ... UNION SELECT
    // ..." first would leave the second branch without c.
    if (starts_with_words(keys, "WITH")) return with_query(q, outer, ctes);
    if (const std::vector<std::string_view> branches = set_operation_branches(q.text);
        branches.size() > 1) {
        // The first branch names the output columns; the others are read only for what they
        // record.
        std::vector<std::string> outputs = query(part_of(q, branches[0]), outer, ctes);
        for (std::size_t k = 1; k < branches.size(); ++k)
            query(part_of(q, branches[k]), outer, ctes);
        return outputs;
    }
    if (starts_with_words(keys, "SELECT")) return select(q, outer, ctes);
    if (starts_with_words(keys, "VALUES")) {
        // VALUES has no sources of its own, so names in its rows can bind only to the enclosing
        // queries. The 6 skips the keyword.
        const Scope none{{}, outer};
        expression(part_of(q, q.text.substr(6)), none, ctes, false);
    }
    return {};
}

std::vector<std::string> Reader::with_query(const Piece& q, const Scope* outer, const Ctes& ctes) {
    const auto with = parse_with_statement(q.text);
    if (!with) return {};
    // Grows by one CTE per round, so each body sees the outer CTEs and those defined before it,
    // and the main query sees them all.
    Ctes visible = ctes;
    std::size_t cursor = 0;
    for (const CteDefinition& definition : with->ctes) {
        const Piece body = place(q, definition.body, cursor);
        Cte cte{to_lower_ascii(definition.name), lowered(definition.columns)};
        Ctes inside = visible;
        if (with->recursive) {
            // A recursive query reads itself: its columns are those of its first branch.
            if (cte.columns.empty()) {
                const std::vector<std::string_view> branches = set_operation_branches(body.text);
                // The first branch is read here for its names alone and again below with the whole
                // body; without the quiet count its reads would be recorded twice. It is read with
                // `visible`, as the CTE's own columns are not known yet.
                ++quiet_;
                cte.columns = query(branches.empty() ? body : part_of(body, branches.front()),
                                    outer, visible);
                --quiet_;
            }
            inside.push_back(cte);
        }
        std::vector<std::string> outputs = query(body, outer, inside);
        // A column list written after the CTE's name takes precedence over the names its body
        // gives.
        if (cte.columns.empty()) cte.columns = std::move(outputs);
        visible.push_back(std::move(cte));
    }
    return query(place(q, with->main, cursor), outer, visible);
}

std::vector<std::string> Reader::select(const Piece& q, const Scope* outer, const Ctes& ctes) {
    const auto stmt = parse_select(q.text);
    Scope scope{{}, outer};
    // A text that does not parse is still searched for names and nested queries, but with no
    // sources of its own, so its names can bind only to outer queries.
    if (!stmt) {
        expression(q, scope, ctes, false);
        return {};
    }
    // The clauses in written order, so that each is found after the one before it.
    std::size_t cursor = 0;
    const Piece distinct_on = place(q, stmt->distinct_on, cursor);
    std::vector<Piece> items;
    for (const SelectItem& item : stmt->items) items.push_back(place(q, item.expression, cursor));
    const Piece from = place(q, stmt->from, cursor);
    const Piece where = place(q, stmt->where, cursor);
    std::vector<Piece> groups;
    for (const std::string& group : stmt->group_by) groups.push_back(place(q, group, cursor));
    const Piece having = place(q, stmt->having, cursor);
    const Piece window = place(q, stmt->window, cursor);
    std::vector<Piece> orders;
    for (const OrderItem& order : stmt->order_by)
        orders.push_back(place(q, order.expression, cursor));

    // Read before the select list although written after it: the items can bind to nothing until
    // the scope holds its sources. From here on the scope is not changed, so pointers to its
    // sources stay good.
    if (!stmt->from.empty()) from_list(from, scope, ctes);
    std::vector<std::string> outputs;
    for (std::size_t k = 0; k < items.size(); ++k) {
        const SelectItem& item = stmt->items[k];
        const Piece& written = items[k];
        const std::size_t end =
            written.at == kNowhere ? kNowhere : written.at + written.text.size();
        const std::vector<NameReference> refs = name_references(item.expression);
        // The three cases are a bare star, a qualified star that makes up the whole item, and
        // anything else.
        if (item.expression == "*") {
            std::vector<const Source*> all;
            for (const Source& source : scope.sources) all.push_back(&source);
            // After USING or NATURAL the star shows a key column once while each side's list still
            // holds it, so spelling out the lists would show it twice. A qualified star is not
            // affected, as it covers one source.
            star(all, written.at, end, !scope.merged);
        } else if (refs.size() == 1 && refs[0].star && refs[0].start == 0 &&
                   refs[0].end == item.expression.size()) {
            if (const Source* source = find_source(scope, refs[0].parts.back())) {
                star({source}, written.at, end, true);
            }
        } else {
            const auto name = read_name_reference(item.expression);
            // The flag is set when the item is a plain name without alias, because the output
            // column then takes its name from the column read. In SELECT a, b AS x it holds for a
            // and not for b.
            expression(items[k], scope, ctes, item.alias.empty() && name.has_value());
        }
        for (std::string& name : item_outputs(item, scope)) outputs.push_back(std::move(name));
    }
    for (const Piece& piece : {distinct_on, where, having, window}) {
        expression(piece, scope, ctes, false);
    }
    for (const Piece& group : groups) expression(group, scope, ctes, false);
    // An ORDER BY key that is an output column's name alone sorts by that column.
    for (const Piece& order : orders) {
        const auto name = read_name_reference(order.text);
        // In SELECT a AS x FROM t ORDER BY x the key is x itself and nothing new is read. A
        // qualified name such as t.x, or a longer expression such as x + 1, is resolved against
        // the sources instead.
        const bool output = name && name->size() == 1 &&
                            std::any_of(outputs.begin(), outputs.end(), [&](const std::string& o) {
                                return iequals_ascii(o, name->front());
                            });
        if (!output) expression(order, scope, ctes, false);
    }
    return outputs;
}

void Reader::from_list(const Piece& from, Scope& scope, const Ctes& ctes) {
    const auto list = parse_from_list(from.text);
    if (!list) {
        expression(from, scope, ctes, false);
        return;
    }
    std::size_t cursor = 0;
    // Pairs each source with the join that brought it in; the first has none.
    std::vector<std::pair<const JoinSource*, const JoinItem*>> sources{{&list->first, nullptr}};
    for (const JoinItem& join : list->joins) sources.emplace_back(&join.source, &join);
    for (const auto& [source, join] : sources) {
        if (!source->join_group.empty()) {
            // A parenthesised join adds its sources to this same scope, so the names inside the
            // parentheses stay visible outside them.
            from_list(place(from, source->join_group, cursor), scope, ctes);
        } else if (!source->subquery.empty()) {
            const Piece sub = place(from, source->subquery, cursor);
            // A LATERAL subquery sees the sources before it; any other only the outer queries'.
            std::vector<std::string> columns =
                query(sub, source->lateral ? &scope : scope.outer, ctes);
            scope.sources.push_back({{to_lower_ascii(source->alias)},
                                     "",
                                     aliased_columns(std::move(columns), source->column_aliases)});
        } else if (source->call_arguments) {
            // Call arguments are read against the sources gathered so far, so a table function can
            // use columns of those before it.
            expression(place(from, *source->call_arguments, cursor), scope, ctes, false);
            // The columns of a table function are known only from an alias list.
            std::optional<std::vector<std::string>> columns;
            if (!source->column_aliases.empty()) columns = lowered(source->column_aliases);
            scope.sources.push_back({{to_lower_ascii(source->alias)}, "", std::move(columns)});
        } else if (!source->table.empty()) {
            add_table(from, *source, cursor, scope, ctes);
        }
        if (join == nullptr) continue;
        // The condition is read after the joined source was added, since it names columns of both
        // sides.
        expression(place(from, join->on, cursor), scope, ctes, false);
        merged_columns(*join, scope);
    }
}

void Reader::add_table(const Piece& from, const JoinSource& source, std::size_t& cursor,
                       Scope& scope, const Ctes& ctes) {
    const std::string name = to_lower_ascii(source.table);
    const std::string goes_by = to_lower_ascii(source.alias_written ? source.alias : source.table);
    // A name with a schema is a stored relation even where a CTE has the same name. A CTE is not
    // recorded as a relation; the reads of its body were recorded when the body was read.
    if (const Cte* cte = source.schema.empty() ? find_cte(ctes, name) : nullptr) {
        scope.sources.push_back(
            {{goes_by}, "", aliased_columns(cte->columns, source.column_aliases)});
        return;
    }
    // The written name: the first whole name at the cursor whose last part is the table's.
    std::size_t start = kNowhere;
    std::size_t end = kNowhere;
    for (const NameReference& ref : name_references(from.text.substr(cursor))) {
        if (ref.star || !iequals_ascii(ref.parts.back(), source.table)) continue;
        const std::string_view written = from.text.substr(cursor + ref.start, ref.end - ref.start);
        if (from.at != kNowhere) {
            // For "SELECT * FROM public.orders o" the FROM text stands at 14 and the written name
            // spans 0 to 13 in it. The last part begins at 7, so start is 21 and end is 27: the
            // position covers orders without its schema.
            start = from.at + cursor + ref.start + last_part_start(written);
            end = from.at + cursor + ref.end;
        }
        // Moving past this mention lets a self-join such as "t a JOIN t b" find the second t and
        // not the first again.
        cursor += ref.end;
        break;
    }
    add_relation(name, start, end, source.alias_written);
    scope.sources.push_back(
        {{goes_by}, name, aliased_columns(columns_of_(name), source.column_aliases)});
}

// USING and NATURAL read the matched column of each side.
void Reader::merged_columns(const JoinItem& join, Scope& scope) {
    scope.merged = scope.merged || join.merges_columns();
    std::vector<std::string> matched = lowered(join.using_columns);
    // Relies on from_list having just added the joined source, which makes it the last one.
    const Source& right = scope.sources.back();
    // A natural join names no columns, so the matches are worked out: for a(id, x) and b(id, y)
    // only id is in both. If the right side's columns are not known, nothing is matched.
    if (join.natural && right.columns) {
        for (const std::string& column : *right.columns) {
            for (std::size_t k = 0; k + 1 < scope.sources.size(); ++k) {
                if (has_column(scope.sources[k].columns, column)) matched.push_back(column);
            }
        }
    }
    for (const std::string& column : matched) {
        for (const Source& source : scope.sources) {
            // Recorded without a position, because the one written key, if there is one at all,
            // stands for a column in more than one source.
            if (has_column(source.columns, column)) read(source, column, kNowhere, kNowhere, false);
        }
    }
}

// The output names of a select-list item: its alias, a column's name, a call's function name.
std::vector<std::string> Reader::item_outputs(const SelectItem& item, const Scope& scope) {
    // The alias is folded by how it was written: "Total" in quotes keeps its capital, Total
    // becomes total.
    if (!item.alias.empty()) return {folded(item.alias, unquote_name(item.alias))};
    std::vector<std::string> out;
    auto add_columns = [&](const Source& source) {
        // A source with unknown columns adds no names, so the list can be shorter than the real
        // output.
        if (source.columns) out.insert(out.end(), source.columns->begin(), source.columns->end());
    };
    if (item.expression == "*") {
        for (const Source& source : scope.sources) add_columns(source);
        return out;
    }
    const std::vector<NameReference> refs = name_references(item.expression);
    if (refs.size() == 1 && refs[0].star && refs[0].start == 0) {
        if (const Source* source = find_source(scope, refs[0].parts.back())) add_columns(*source);
        return out;
    }
    if (const auto name = read_name_reference(item.expression)) {
        return {folded(item.expression, name->back())};
    }
    // A call is a name at the very start followed by a parenthesis: count(id) is named count,
    // while a + 1 falls through to ?column?.
    const bool call = !refs.empty() && refs[0].start == 0 &&
                      trim(std::string_view(item.expression).substr(refs[0].end)).starts_with('(');
    return {call ? to_lower_ascii(refs[0].parts.back()) : "?column?"};
}

void Reader::expression(const Piece& e, const Scope& scope, const Ctes& ctes, bool names_output) {
    if (e.text.empty()) return;
    // The queries inside parentheses are read in their own scope, with this one around them.
    std::vector<std::pair<std::size_t, std::size_t>> nested;
    // Offsets found in this copy are used on e.text, so the two must match position for position.
    const std::string keys = recognition_copy(e.text);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != '(') continue;
        const std::optional<std::size_t> close = find_matching_paren_from(e.text, i);
        if (!close) break;
        const std::string_view inside = trim(e.text.substr(i + 1, *close - i - 1));
        // Moves on by one character only, so a query deeper inside, as in ((SELECT 1)) or f(1,
        // (SELECT 2)), is still met.
        if (!opens_query(inside)) continue;
        query(part_of(e, inside), &scope, ctes);
        nested.emplace_back(i, *close);
        // Jumps past the closing parenthesis; the call above has already read any query nested
        // deeper.
        i = *close;
    }
    for (const NameReference& ref : name_references(e.text)) {
        // In "a IN (SELECT b FROM u)" the parentheses stand at 5 and 21, so b at 13 is left out
        // and a at 0 is resolved here. Resolving b again would bind it in the wrong scope.
        const bool in_nested = std::any_of(nested.begin(), nested.end(), [&](const auto& range) {
            return ref.start > range.first && ref.start < range.second;
        });
        if (in_nested || names_no_column(e.text, ref.start, ref.end)) continue;
        // Only a single unqualified word is dropped as a clause word; t.order remains a column.
        if (ref.parts.size() == 1 && !ref.star && is_clause_word(ref.parts[0])) continue;
        resolve(ref, e, scope, names_output);
    }
}

void Reader::resolve(const NameReference& ref, const Piece& e, const Scope& scope,
                     bool names_output) {
    if (ref.star) {
        if (const Source* source = find_source(scope, ref.parts.back())) {
            // A star inside an expression reads the source's columns but cannot be replaced by a
            // column list, hence no position and not listable.
            star({source}, kNowhere, kNowhere, false);
        }
        return;
    }
    const std::string_view written = e.text.substr(ref.start, ref.end - ref.start);
    // Offsets of the reference are relative to the piece. In "SELECT t.a" the piece stands at 7
    // and the last part at 2 within it, giving start 9 and end 10.
    const std::size_t start =
        e.at == kNowhere ? kNowhere : e.at + ref.start + last_part_start(written);
    const std::size_t end = e.at == kNowhere ? kNowhere : e.at + ref.end;
    const std::string& column = ref.parts.back();
    if (ref.parts.size() == 1) {
        // A name alone is the column of the nearest source that has one of that name.
        for (const Scope* s = &scope; s != nullptr; s = s->outer) {
            for (const Source& source : s->sources) {
                if (!has_column(source.columns, column)) continue;
                read(source, column, start, end, names_output);
                // The search ends at the first match even if read() records nothing for it: a
                // subquery's column hides an outer table's column of the same name.
                return;
            }
        }
        return;
    }
    // The part before the column names the source, so in s.t.a it is t.
    const Source* source = find_source(scope, ref.parts[ref.parts.size() - 2]);
    // With unknown columns the qualifier is enough and the read is recorded; with a known list
    // that lacks the column, it is dropped.
    if (source != nullptr && (!source->columns || has_column(source->columns, column))) {
        read(*source, column, start, end, names_output);
    }
}

void Reader::read(const Source& source, std::string_view column, std::size_t start, std::size_t end,
                  bool names_output) {
    // Columns of a CTE or subquery are left out here because the stored columns behind them are
    // recorded when its body is read.
    if (quiet_ > 0 || source.relation.empty()) return;
    reads_.columns.push_back(
        {source.relation, std::string(column), start, end, names_output, false});
}

void Reader::star(const std::vector<const Source*>& sources, std::size_t start, std::size_t end,
                  bool listable) {
    if (quiet_ > 0) return;
    StarRead read{start, end, {}, {}};
    // Listable means that the star could be written out as a column list, which needs a place in
    // the query to put it.
    listable = listable && start != kNowhere;
    for (const Source* source : sources) {
        listable = listable && source->columns.has_value();
        if (!source->columns) continue;
        for (const std::string& column : *source->columns) {
            // A column without a real name cannot be referred to, so one of these makes the whole
            // star unlistable.
            listable = listable && column != "?column?";
            read.columns.push_back({source->names.front(), source->relation, column});
            if (source->relation.empty()) continue;
            // Recorded even if the star turns out not to be listable; the last flag tells these
            // reads from columns named in the text.
            reads_.columns.push_back({source->relation, column, kNowhere, kNowhere, false, true});
        }
        if (!source->relation.empty()) read.relations.push_back(source->relation);
    }
    // The list is complete or empty, so a partial expansion does not reach the caller.
    if (!listable) read.columns.clear();
    // A star over CTEs, subqueries or table functions alone reads no stored relation and is not
    // recorded.
    if (!read.relations.empty()) reads_.stars.push_back(std::move(read));
}

void Reader::add_relation(const std::string& name, std::size_t start, std::size_t end,
                          bool aliased) {
    if (quiet_ > 0) return;
    // A relation is listed once, but each mention of it gets its own entry in `sources`: "t a JOIN
    // t b" gives one relation and two sources.
    if (!reads_relation(reads_, name)) reads_.relations.push_back(name);
    reads_.sources.push_back({name, start, end, aliased});
}

}  // namespace

QueryReads query_reads(std::string_view query, const RelationColumns& columns_of) {
    return Reader(query, columns_of).run();
}

// The relation is compared exactly and must be passed in lower case, as the reader stores it; the
// column is compared without regard to case.
bool reads_column(const QueryReads& reads, std::string_view relation, std::string_view column) {
    return std::any_of(reads.columns.begin(), reads.columns.end(), [&](const ColumnRead& read) {
        return read.relation == relation && iequals_ascii(read.column, column);
    });
}

// Also an exact comparison against lower-cased names. The reader uses it to keep `relations` free
// of duplicates.
bool reads_relation(const QueryReads& reads, std::string_view relation) {
    return std::find(reads.relations.begin(), reads.relations.end(), relation) !=
           reads.relations.end();
}

}  // namespace kivdb
