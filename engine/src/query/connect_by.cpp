// Hierarchical queries: SELECT ... FROM source [WHERE ...] [START WITH cond]
// CONNECT BY [NOCYCLE] PRIOR parent = child. The walk is depth first with its own stack; every
// row reached becomes a row of a relation with a LEVEL column, and the select list, WHERE and
// ORDER BY then apply to that relation as to a table.
#include "query/connect_by.h"

#include <algorithm>
#include <unordered_map>

#include "core/keywords.h"
#include "core/scanners.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "query/query_handlers.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "query/select_pipeline.h"
#include "query/statement_sources.h"

namespace kivdb {

namespace {

// Both limits are tested before a child is added to the walk, so level 100000 is still accepted
// and 100001 is an error. The row limit matters apart from depth: a row reached along several
// paths is output once per path.
constexpr std::size_t kMaxLevels = 100'000;
constexpr std::size_t kMaxRows = 1'000'000;

// The clauses as trimmed text without their keywords, an empty string standing for an absent
// clause. NOCYCLE is taken off `connect` and kept as the flag.
struct ConnectByStatement {
    std::string list;
    std::string from;
    std::string where;
    std::string start;
    std::string connect;
    std::string order;
    bool nocycle = false;
};

// Cuts the statement by position: each clause found at the top level runs from the end of its
// keyword to the start of the next one found, or to the end of the text. Fails when FROM is
// missing or is not the first clause, and when CONNECT BY is absent or empty.
Result<ConnectByStatement> parse_connect_by(std::string_view text) {
    constexpr std::string_view kClauses[] = {
        "FROM", "WHERE", "START WITH", "CONNECT BY", "ORDER SIBLINGS BY", "ORDER BY"};
    std::vector<std::pair<std::size_t, std::string_view>> found;
    for (const std::string_view clause : kClauses) {
        const auto at = find_top_level_keyword(text, clause);
        if (!at.empty()) found.emplace_back(at.front(), clause);
    }
    // Sorting by position lets the clauses come in whatever order they were written, such as START
    // WITH after CONNECT BY.
    std::sort(found.begin(), found.end());
    // ORDER BY is found inside ORDER SIBLINGS BY's words only when SIBLINGS is absent.
    auto clause_text = [&](std::string_view name) -> std::optional<std::string> {
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (found[i].second != name) continue;
            const std::size_t begin = found[i].first + name.size();
            const std::size_t end = i + 1 < found.size() ? found[i + 1].first : text.size();
            return std::string(trim(text.substr(begin, end - begin)));
        }
        return std::nullopt;
    };
    ConnectByStatement stmt;
    const auto select = match_leading_words(recognition_copy(text), {"SELECT"});
    const auto from = clause_text("FROM");
    // `from` is tested before `found.front()` is read: a FROM that was found guarantees `found` is
    // not empty.
    if (!select || !from || found.front().second != "FROM") {
        return Error{"CONNECT BY: missing FROM clause"};
    }
    // The offset was measured on the recognition copy but cuts the original text, so the two must
    // agree byte for byte.
    stmt.list = std::string(trim(text.substr(*select, found.front().first - *select)));
    stmt.from = *from;
    stmt.where = clause_text("WHERE").value_or("");
    stmt.start = clause_text("START WITH").value_or("");
    stmt.connect = clause_text("CONNECT BY").value_or("");
    stmt.order = clause_text("ORDER BY").value_or("");
    if (auto nocycle = match_leading_words(recognition_copy(stmt.connect), {"NOCYCLE"})) {
        stmt.nocycle = true;
        stmt.connect = std::string(trim(std::string_view(stmt.connect).substr(*nocycle)));
    }
    if (stmt.connect.empty()) return Error{"Hierarchical query requires CONNECT BY clause"};
    return stmt;
}

struct Link {
    std::size_t parent = 0;  // column whose value a child refers to (the PRIOR side)
    std::size_t child = 0;   // column of a child holding its parent's value
};

// PRIOR may stand on either side of the `=`, and the side carrying it names the parent's column.
// `PRIOR id = boss` and `boss = PRIOR id` both give parent `id` and child `boss`. Each side must
// be a plain column of the relation.
Result<Link> parse_link(std::string_view connect, const Relation& rel) {
    const auto eq = find_top_level_operator(connect, "=");
    if (!eq) return Error{"CONNECT BY: missing ="};
    std::string_view left = trim(connect.substr(0, *eq));
    std::string_view right = trim(connect.substr(*eq + 1));
    auto strip_prior = [](std::string_view& side) {
        const auto after = match_leading_words(recognition_copy(side), {"PRIOR"});
        if (after) side = trim(side.substr(*after));
        return after.has_value();
    };
    const bool prior_left = strip_prior(left);
    const bool prior_right = !prior_left && strip_prior(right);
    if (!prior_left && !prior_right) return Error{"CONNECT BY: missing PRIOR"};
    const std::string_view parent = prior_left ? left : right;
    const std::string_view child = prior_left ? right : left;
    const auto p = plain_column(parent, rel);
    const auto c = plain_column(child, rel);
    if (!p || !c) {
        return Error{"CONNECT BY: columns '" + to_lower_ascii(parent) + "' or '" +
                     to_lower_ascii(child) + "' not found"};
    }
    return Link{*p, *c};
}

struct Walk {
    std::vector<std::pair<std::size_t, std::size_t>> reached;  // (row, level) in output order
};

// Depth first, pre-order, siblings in stored order, with an explicit stack.
Result<Walk> walk_hierarchy(const Relation& rel, const Link& link,
                            const std::vector<std::size_t>& roots, bool nocycle) {
    // Indexes the rows by the text of their child column, so finding a row's children needs no
    // scan and values match when their texts are equal. A NULL refers to no parent and is left
    // out.
    std::unordered_map<std::string, std::vector<std::size_t>> children;
    for (std::size_t r = 0; r < rel.rows.size(); ++r) {
        const Value& ref = cell_at(rel.rows[r], link.child);
        if (!ref.is_null) children[value_to_text(ref)].push_back(r);
    }
    // A shared empty list lets `children_of` return a reference even for a row without children.
    static const std::vector<std::size_t> kNone;
    auto children_of = [&](std::size_t r) -> const std::vector<std::size_t>& {
        const Value& key = cell_at(rel.rows[r], link.parent);
        if (key.is_null) return kNone;
        const auto it = children.find(value_to_text(key));
        return it == children.end() ? kNone : it->second;
    };
    // One row on the path being walked; `next` is the index of the child to visit when control
    // returns to it.
    struct Frame {
        std::size_t row;
        std::size_t level;
        std::size_t next = 0;
    };
    Walk walk;
    // Marks only the rows between the root and the top of the stack, not every row visited. A row
    // with two parents is therefore output under both, and only a return to its own ancestor
    // counts as a loop.
    std::vector<bool> on_path(rel.rows.size(), false);
    std::vector<Frame> stack;
    // The stack empties before the next root starts, so every mark is cleared again and the trees
    // do not affect each other. A root that also lies below another root appears in both trees.
    for (const std::size_t root : roots) {
        walk.reached.emplace_back(root, 1);
        on_path[root] = true;
        stack.push_back({root, 1});
        while (!stack.empty()) {
            Frame& top = stack.back();
            const auto& kids = children_of(top.row);
            if (top.next >= kids.size()) {
                // Unmarked on the way out, so that a later branch may reach the same row.
                on_path[top.row] = false;
                stack.pop_back();
                continue;
            }
            const std::size_t kid = kids[top.next++];
            // The level is copied out before the push below, which may reallocate the stack and
            // leave `top` dangling.
            const std::size_t level = top.level + 1;
            if (on_path[kid]) {
                // A loop back to the root itself is skipped even without NOCYCLE; one that closes
                // lower down is an error. With 1 → 2 → 3, a link from 3 to 1 is passed over, while
                // a link from 3 to 2 fails.
                if (nocycle || kid == root) continue;
                return Error{"CONNECT BY loop in user data"};
            }
            if (level > kMaxLevels) return Error{"CONNECT BY: hierarchy deeper than 100000 levels"};
            if (walk.reached.size() >= kMaxRows) return Error{"CONNECT BY: more than 1000000 rows"};
            walk.reached.emplace_back(kid, level);
            on_path[kid] = true;
            stack.push_back({kid, level});
        }
    }
    return walk;
}

// Builds one output row per step of the walk: the source row's values followed by its level.
// `owned` is filled completely before `rows` is made from it, so its elements no longer move by
// then.
Relation hierarchy_relation(const Relation& rel, const Walk& walk) {
    Relation out;
    out.def = rel.def;
    out.columns = rel.columns;
    ColumnDef level;
    level.name = "LEVEL";
    level.value_type = ValueType::Integer;
    level.defined = true;
    out.def.columns.push_back(level);
    out.columns.push_back(
        {rel.columns.empty() ? std::string() : rel.columns.front().source, "LEVEL"});
    out.joined = rel.joined;
    out.owned.reserve(walk.reached.size());
    for (const auto& [row, depth] : walk.reached) {
        RowValues values = rel.rows[row].copy_values();
        // A stored row may hold fewer values than the table has columns. Padding it with NULLs
        // puts the level at LEVEL's own index: two values under three columns become a, b, NULL,
        // level.
        values.resize(rel.def.columns.size(), Value::null());
        values.push_back(Value::integer(static_cast<std::int64_t>(depth)));
        out.owned.push_back(std::move(values));
    }
    for (const auto& row : out.owned) out.rows.emplace_back(row);
    return out;
}

// Whether the select list already shows LEVEL (by name, or through *).
bool lists_level(const std::vector<SelectItem>& items) {
    return std::any_of(items.begin(), items.end(), [](const SelectItem& item) {
        const std::string_view expression = trim(item.expression);
        // An aliased LEVEL does not count as shown, so `LEVEL AS depth` still gets a plain LEVEL
        // column added after the list.
        return expression == "*" || (iequals_ascii(expression, "LEVEL") && item.alias.empty());
    });
}

// The select list of the walked relation, LEVEL added when the list does not show it.
Result<SelectStatement> hierarchy_select(const ConnectByStatement& stmt) {
    // The name `hierarchy` only completes the text for the parser; the pipeline is handed the
    // walked relation directly. WHERE applies after the walk, so a row it drops does not take its
    // descendants along.
    std::string select = "SELECT " + stmt.list + " FROM hierarchy";
    if (!stmt.where.empty()) select += " WHERE " + stmt.where;
    if (!stmt.order.empty()) select += " ORDER BY " + stmt.order;
    auto parsed = parse_select(select);
    if (!parsed) return Error{parsed.error()};
    if (!lists_level(parsed->items)) parsed->items.push_back({"LEVEL", ""});
    return parsed;
}

}  // namespace

// Works from the text alone and reads no row; a statement that does not parse gives nullopt
// instead of an error.
std::optional<HierarchyShape> connect_by_shape(std::string_view text) {
    auto stmt = parse_connect_by(strip_trailing_semicolons(trim(text)));
    if (!stmt) return std::nullopt;
    auto parsed = hierarchy_select(*stmt);
    if (!parsed) return std::nullopt;
    return HierarchyShape{stmt->from, std::move(parsed->items)};
}

// An empty walk yields the source's columns plus LEVEL and no rows.
Relation hierarchy_columns(const Relation& source) { return hierarchy_relation(source, Walk{}); }

// Parses the clauses, loads the source, resolves the PRIOR link, picks the roots, walks, and runs
// the remaining select over the result. The link is resolved before the roots because the default
// roots depend on its child column.
QueryResult execute_connect_by(Engine& engine, std::string_view text) {
    text = strip_trailing_semicolons(trim(text));
    auto stmt = parse_connect_by(text);
    if (!stmt) return QueryResult::error(stmt.error(), "42601");
    auto rel = load_single_source(engine, stmt->from, "CONNECT BY");
    if (!rel) return QueryResult::error(rel.error());
    auto link = parse_link(stmt->connect, *rel);
    if (!link) return QueryResult::error(link.error(), "42703");
    std::vector<std::size_t> roots;
    // Without START WITH the walk begins at the rows whose child column is NULL, those that refer
    // to no parent. If there are none, the hierarchy is empty.
    if (stmt->start.empty()) {
        for (std::size_t r = 0; r < rel->rows.size(); ++r) {
            if (cell_at(rel->rows[r], link->child).is_null) roots.push_back(r);
        }
    } else {
        auto kept = filter_rows(engine, *rel, stmt->start);
        if (!kept) return QueryResult::error(kept.error());
        // The filter's result is used as row positions in `rel`, the same numbering the walk uses,
        // and its order is the order of the trees in the output.
        roots = std::move(*kept);
    }
    auto walk = walk_hierarchy(*rel, *link, roots, stmt->nocycle);
    if (!walk) return QueryResult::error(walk.error(), "54001");
    const Relation hierarchy = hierarchy_relation(*rel, *walk);
    auto parsed = hierarchy_select(*stmt);
    if (!parsed) return QueryResult::error(parsed.error());
    return run_select_pipeline(engine, *parsed, hierarchy);
}

}  // namespace kivdb
