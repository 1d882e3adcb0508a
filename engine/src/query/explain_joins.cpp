// EXPLAIN for joins: the placement the join runs with, drawn as PostgreSQL draws its plans.
#include "query/explain_joins.h"

#include <algorithm>
#include <array>

#include "core/scanners.h"
#include "core/text_util.h"
#include "query/condition_placement.h"
#include "query/join_exec.h"
#include "query/join_order.h"
#include "query/one_time_filter.h"
#include "query/select_parse.h"

namespace kivdb {

namespace {

using Lines = std::vector<std::string>;

// What a join shows beside its sides.
struct JoinConditions {
    std::vector<std::string> keys;
    std::vector<std::string> filter;
    std::string once;
};

struct KindName {
    JoinKind kind;
    const char* name;
};

constexpr std::array<KindName, 5> kKindNames{{{JoinKind::Inner, "Join"},
                                              {JoinKind::Cross, "Join"},
                                              {JoinKind::Left, "Left Join"},
                                              {JoinKind::Right, "Right Join"},
                                              {JoinKind::Full, "Full Join"}}};

std::string node_name(JoinKind kind, bool hashed) {
    const auto* found = std::find_if(kKindNames.begin(), kKindNames.end(),
                                     [&](const KindName& k) { return k.kind == kind; });
    const std::string name = found->name;
    if (hashed) return "Hash " + name;
    return name == "Join" ? "Nested Loop" : "Nested Loop " + name;
}

// The one source a side of an equality names when it is a plain column.
std::optional<std::size_t> column_source(std::string_view side,
                                         const std::vector<Relation>& sources) {
    side = trim(side);
    bool plain = false;
    for_each_identifier(side, [&](std::size_t at, std::size_t length, std::string_view) {
        plain = at == 0 && length == side.size();
    });
    if (!plain) return std::nullopt;
    const std::vector<std::size_t> named = sources_named(side, sources);
    if (named.size() != 1) return std::nullopt;
    return named.front();
}

// Whether the conjunct equates a column of the join's left side with one of its right
// source, so that the join finds its pairs by hash on it.
bool is_join_key(std::string_view conjunct, const std::vector<Relation>& sources,
                 std::size_t join) {
    const auto eq = find_top_level_operator(conjunct, "=");
    if (!eq) return false;
    const std::string_view a = trim(conjunct.substr(0, *eq));
    if (a.ends_with('!') || a.ends_with('<') || a.ends_with('>')) return false;
    const auto x = column_source(a, sources);
    const auto y = column_source(conjunct.substr(*eq + 1), sources);
    if (!x || !y) return false;
    const std::size_t right = join + 1;
    return (*x <= join && *y == right) || (*y <= join && *x == right);
}

void add_conjunct(const std::vector<Relation>& sources, std::size_t join, std::string conjunct,
                  JoinConditions& out) {
    auto& to = is_join_key(conjunct, sources, join) ? out.keys : out.filter;
    to.push_back(std::move(conjunct));
}

// A condition evaluated once as shown: `false` when it never holds (a constant comparison
// such as 1 = 0 evaluated, as the join does before reading a row), as PostgreSQL shows the
// one-time filter that ends its branch before any row is read.
std::string once_shown(Engine& engine, const std::string& once) {
    return never_true_once(engine, once) ? "false" : once;
}

// Each join's conditions. In a list of inner joins the WHERE's conditions on several sources
// run at the first join that has them all; otherwise on the joined rows, the top's filter.
std::vector<JoinConditions> join_conditions(Engine& engine, const FromList& list,
                                            const std::vector<Relation>& sources,
                                            const ConditionPlacement& placement,
                                            std::vector<std::string>& top_filter) {
    std::vector<JoinConditions> joins(list.joins.size());
    for (std::size_t j = 0; j < joins.size(); ++j) {
        for (auto& conjunct : split_bare_conjuncts(placement.join_on[j])) {
            add_conjunct(sources, j, std::move(conjunct), joins[j]);
        }
        joins[j].once = once_shown(engine, placement.join_once[j]);
    }
    const bool inner = only_inner_joins(list);
    for (auto& conjunct : split_bare_conjuncts(placement.where_left)) {
        const std::vector<std::size_t> named = sources_named(conjunct, sources);
        if (!inner || named.size() < 2) {
            top_filter.push_back(std::move(conjunct));
            continue;
        }
        add_conjunct(sources, named.back() - 1, std::move(conjunct), joins[named.back() - 1]);
    }
    return joins;
}

class PlanDrawer {
  public:
    PlanDrawer(const FromList& list, const ConditionPlacement& placement,
               const std::vector<JoinConditions>& joins)
        : list_(list), placement_(placement), joins_(joins) {}

    // The node that joins sources [0, k], its name starting at column `indent`.
    void node(std::size_t k, std::size_t indent, Lines& out) const {
        if (k == 0) return scan(0, indent, out);
        const std::size_t j = k - 1;
        const JoinConditions& c = joins_[j];
        out.push_back(pad(indent) + node_name(list_.joins[j].kind, !c.keys.empty()));
        property(indent, "Hash Cond", and_of(c.keys), out);
        property(indent, "Join Filter", and_of(c.filter), out);
        property(indent, "One-Time Filter", c.once, out);
        node(j, indent + kChildIndent, out);
        scan(k, indent + kChildIndent, out);
    }

    // A property line of the node drawn at `indent`.
    static void property(std::size_t indent, std::string_view name, std::string_view text,
                         Lines& out) {
        if (text.empty()) return;
        out.push_back(std::string(indent + 2, ' ') + std::string(name) + ": " + std::string(text));
    }

  private:
    void scan(std::size_t k, std::size_t indent, Lines& out) const {
        const JoinSource& source = k == 0 ? list_.first : list_.joins[k - 1].source;
        std::string line = "Seq Scan on " + source.table;
        if (source.alias_written) line += " " + source.alias;
        out.push_back(pad(indent) + line);
        property(indent, "Filter", placement_.source_filters[k], out);
    }

    static constexpr std::size_t kChildIndent = 5;

    // What comes before a node's name: "-> " under its parent's name.
    static std::string pad(std::size_t indent) {
        return indent == 0 ? std::string() : std::string(indent - 3, ' ') + "-> ";
    }

    const FromList& list_;
    const ConditionPlacement& placement_;
    const std::vector<JoinConditions>& joins_;
};

}  // namespace

std::optional<Lines> explain_join_lines(Engine& engine, std::string_view from,
                                        std::string_view where) {
    const auto list = parse_from_list(from);
    if (!list || list->joins.empty()) return std::nullopt;
    const std::optional<std::vector<Relation>> sources = source_layouts(engine, *list);
    if (!sources) return std::nullopt;
    const ConditionPlacement placement = place_conditions(engine, *list, *sources, where);
    std::vector<std::string> top_filter;
    const std::vector<JoinConditions> joins =
        join_conditions(engine, *list, *sources, placement, top_filter);
    Lines out;
    PlanDrawer(*list, placement, joins).node(list->joins.size(), 0, out);
    // The WHERE's checks on the joined rows, and what it runs once, belong to the top node,
    // after its own.
    const auto top = std::find_if(out.begin() + 1, out.end(),
                                  [](const std::string& line) { return line.starts_with("  ->"); });
    Lines top_lines;
    PlanDrawer::property(0, "Filter", and_of(top_filter), top_lines);
    PlanDrawer::property(0, "One-Time Filter", once_shown(engine, placement.where_once), top_lines);
    out.insert(top, top_lines.begin(), top_lines.end());
    return out;
}

}  // namespace kivdb
