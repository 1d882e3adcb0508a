// Join ordering: which sources each condition names, and a greedy connected order.
#include "query/join_order.h"

#include <algorithm>

#include "core/scanners.h"
#include "core/text_util.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "query/subqueries.h"

namespace kivdb {

namespace {

// Decides in which order an inner join's sources are combined and at which step each condition is
// checked. The ON and WHERE texts are split into conjuncts, and resolving the names in each
// against the source relations gives the sources it reads. Equalities between plain columns of two
// sources act as links, and the order follows these links and the row counts. The planner then
// walks that order and hands each conjunct to the first step where its sources are present.
// Sources are known throughout by their position in one vector, so that vector must not change
// between these calls.
struct Conjunct {
    std::string text;
    std::vector<std::size_t> sources;  // sorted; empty: not attributable
    bool from_on = false;
    bool equality_link = false;  // plain column = plain column of two different sources
};

// The one source a column reference names; nothing when none or several do. A source may be
// the joined rows of several sources, so the qualifier is matched against its columns.
std::optional<std::size_t> source_of_column(std::string_view token,
                                            const std::vector<Relation>& sources) {
    // Splitting at the last dot keeps a schema in the qualifier: s.t.c gives qualifier s.t and
    // name c.
    const std::size_t dot = token.rfind('.');
    const std::string_view qualifier =
        dot == std::string_view::npos ? std::string_view{} : token.substr(0, dot);
    const std::string_view name = dot == std::string_view::npos ? token : token.substr(dot + 1);
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        if (!sources[k].resolve(qualifier, name)) continue;
        if (found) return std::nullopt;
        found = k;
    }
    return found;
}

// A link needs a bare column on each side, each resolving to exactly one source and the two
// sources differing. So a.x = b.y links, while a.x = 5, a.x = a.y and a.x = b.y + 1 do not.
bool is_equality_link(std::string_view text, const std::vector<Relation>& sources) {
    const auto eq = find_top_level_operator(text, "=");
    if (!eq) return false;
    const std::string_view a = trim(text.substr(0, *eq));
    const std::string_view b = trim(text.substr(*eq + 1));
    // When the split falls inside <=, >= or !=, the left side still ends in the operator's first
    // byte.
    if (a.ends_with('!') || a.ends_with('<') || a.ends_with('>')) return false;
    const auto is_column = [](std::string_view side) {
        return !side.empty() && !is_ascii_digit(side.front()) &&
               std::all_of(side.begin(), side.end(),
                           [](char c) { return is_word_byte(c) || c == '.' || c == '"'; });
    };
    if (!is_column(a) || !is_column(b)) return false;
    const auto x = source_of_column(a, sources);
    const auto y = source_of_column(b, sources);
    return x && y && *x != *y;
}

void add_conjuncts(std::string_view condition, bool from_on, const std::vector<Relation>& sources,
                   std::vector<Conjunct>& out) {
    // A comma or cross join has no ON text and adds no conjunct.
    if (trim(condition).empty()) return;
    for (auto& text : split_bare_conjuncts(condition)) {
        Conjunct c;
        c.sources = sources_named(text, sources);
        // The size check comes first because links() reads sources[0] and sources[1] of every
        // equality link.
        c.equality_link = c.sources.size() == 2 && is_equality_link(text, sources);
        c.from_on = from_on;
        // The text is moved last, since the calls above still read it.
        c.text = std::move(text);
        out.push_back(std::move(c));
    }
}

bool links(const Conjunct& c, const std::vector<bool>& joined, std::size_t next) {
    if (!c.equality_link) return false;
    const std::size_t a = c.sources[0];
    const std::size_t b = c.sources[1];
    return (a == next && joined[b]) || (b == next && joined[a]);
}

bool linked_to(const std::vector<Conjunct>& conjuncts, const std::vector<bool>& joined,
               std::size_t next) {
    return std::any_of(conjuncts.begin(), conjuncts.end(),
                       [&](const Conjunct& c) { return links(c, joined, next); });
}

// Sources in the written order when each is linked to one before it, else greedily.
std::vector<std::size_t> choose_order(const std::vector<Conjunct>& conjuncts,
                                      const std::vector<Relation>& sources) {
    const std::size_t n = sources.size();
    std::vector<bool> joined(n, false);
    std::vector<std::size_t> order;
    bool written_connected = true;
    for (std::size_t k = 0; k < n && written_connected; ++k) {
        // The first source needs no link; the trial ends at the first later one that has none to a
        // source before it.
        written_connected = k == 0 || linked_to(conjuncts, joined, k);
        joined[k] = true;
    }
    if (written_connected) {
        for (std::size_t k = 0; k < n; ++k) order.push_back(k);
        return order;
    }
    // The trial above left marks on the sources it reached, so the greedy pass starts from a clean
    // set. Example: a, b, c with 100, 5 and 50 rows, linked a-c and c-b. Source b has no link to
    // a, so the written order fails; greedy takes b as the smallest, then c, then a, giving 1, 2,
    // 0.
    std::fill(joined.begin(), joined.end(), false);
    while (order.size() < n) {
        std::optional<std::size_t> linked;
        std::optional<std::size_t> smallest;
        for (std::size_t k = 0; k < n; ++k) {
            if (joined[k]) continue;
            const auto smaller = [&](const std::optional<std::size_t>& best) {
                // The strict comparison leaves the earlier written source in place on a tie.
                return !best || sources[k].rows.size() < sources[*best].rows.size();
            };
            if (smaller(smallest)) smallest = k;
            if (!order.empty() && linked_to(conjuncts, joined, k) && smaller(linked)) linked = k;
        }
        // Some source is still unjoined inside this loop, so smallest is set whenever linked is
        // not.
        const std::size_t next = linked ? *linked : *smallest;
        joined[next] = true;
        order.push_back(next);
    }
    return order;
}

// The parentheses keep a conjunct such as x = 1 OR y = 2 whole once AND joins it to others.
void append_condition(std::string& condition, std::string_view text) {
    if (!condition.empty()) condition += " AND ";
    condition += "(";
    condition += text;
    condition += ")";
}

}  // namespace

std::vector<std::size_t> sources_named(std::string_view text,
                                       const std::vector<Relation>& sources) {
    // Names inside a subquery may belong to its own FROM list, so they cannot be matched to these
    // sources.
    if (has_subquery(text)) return {};
    std::vector<std::size_t> named;
    bool known = true;
    for_each_identifier(text, [&](std::size_t, std::size_t, std::string_view token) {
        const std::size_t dot = token.rfind('.');
        const std::string_view name = dot == std::string_view::npos ? token : token.substr(dot + 1);
        std::size_t holders = 0;
        for (const auto& source : sources) holders += source.resolve({}, name) ? 1 : 0;
        if (holders == 0 && dot == std::string_view::npos) return;  // a keyword or function
        const auto k = source_of_column(token, sources);
        if (!k) {
            // One name that cannot be placed voids the whole answer; the return only ends this
            // callback, and the flag carries the result out.
            known = false;
            return;
        }
        named.push_back(*k);
    });
    if (!known) return {};
    // Names found as 1, 0, 1 become 0, 1; callers rely on the last element being the highest
    // position.
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    return named;
}

std::string conditions_within(std::string_view where, const std::vector<Relation>& sources,
                              std::size_t reach, bool equalities_only) {
    std::vector<Conjunct> conjuncts;
    add_conjuncts(where, false, sources, conjuncts);
    std::string out;
    for (const Conjunct& c : conjuncts) {
        // With reach 2, a conjunct on sources 0 and 1 is kept and one on 0 and 2 is dropped. The
        // empty test must come first, as back() needs an element.
        if (c.sources.empty() || c.sources.back() >= reach) continue;
        if (equalities_only && !c.equality_link) continue;
        append_condition(out, c.text);
    }
    return out;
}

std::optional<JoinOrder> plan_join_order(const FromList& list, const std::vector<Relation>& sources,
                                         std::string_view where) {
    if (list.joins.empty()) return std::nullopt;
    std::vector<Conjunct> conjuncts;
    for (const auto& item : list.joins) {
        // Moving a source across an outer join could change which rows are padded with NULLs.
        if (item.kind != JoinKind::Inner && item.kind != JoinKind::Cross) return std::nullopt;
        if (item.merges_columns()) return std::nullopt;
        add_conjuncts(item.on, true, sources, conjuncts);
    }
    add_conjuncts(where, false, sources, conjuncts);
    const std::vector<std::size_t> order = choose_order(conjuncts, sources);

    JoinOrder plan;
    plan.first = order.front();
    std::vector<bool> joined(sources.size(), false);
    joined[plan.first] = true;
    std::vector<bool> applied(conjuncts.size(), false);
    for (std::size_t s = 1; s < order.size(); ++s) {
        JoinOrderStep step{order[s], {}};
        joined[step.source] = true;
        const bool last = s + 1 == order.size();
        for (std::size_t c = 0; c < conjuncts.size(); ++c) {
            const Conjunct& conjunct = conjuncts[c];
            if (applied[c]) continue;
            // The first source has no step of its own, so a conjunct on it alone is placed at step
            // one.
            const bool present = !conjunct.sources.empty() &&
                                 std::all_of(conjunct.sources.begin(), conjunct.sources.end(),
                                             [&](std::size_t k) { return joined[k]; });
            // With order 1, 2, 0, a conjunct on 1 and 2 goes to the step joining 2, and one on 0
            // and 2 waits for the step joining 0. That last step also takes ON conjuncts with no
            // known sources.
            if (!present && !(last && conjunct.from_on)) continue;
            applied[c] = true;
            append_condition(step.condition, conjunct.text);
        }
        plan.steps.push_back(std::move(step));
    }
    return plan;
}

}  // namespace kivdb
