// Condition placement: which source, join or single evaluation each conjunct belongs to.
#include "query/condition_placement.h"

#include <algorithm>
#include <optional>

#include "core/text_util.h"
#include "query/select_parse.h"
#include "query/subqueries.h"
#include "query/volatile_calls.h"

namespace kivdb {

namespace {

const std::string& alias_of(const FromList& list, std::size_t source) {
    return source == 0 ? list.first.alias : list.joins[source - 1].source.alias;
}

// What a conjunct reads: the one source all its columns belong to (qualified with the source's
// alias, or unqualified and found in no other source), or no column at all.
struct Reach {
    std::optional<std::size_t> only_source;
    bool no_column = false;
};

Reach reach_of(const Engine& engine, std::string_view conjunct,
               const std::vector<Relation>& sources, const FromList& list) {
    if (has_subquery(conjunct)) return {};
    std::optional<std::size_t> holder;
    bool any = false;
    bool several = false;
    const auto claim = [&](std::size_t k) {
        several = several || (holder && *holder != k);
        holder = k;
    };
    for_each_identifier(conjunct, [&](std::size_t, std::size_t, std::string_view token) {
        const std::size_t dot = token.rfind('.');
        if (dot != std::string_view::npos) {
            any = true;
            std::optional<std::size_t> owner;
            for (std::size_t k = 0; k < sources.size(); ++k) {
                if (iequals_ascii(token.substr(0, dot), alias_of(list, k)) &&
                    sources[k].resolve({}, token.substr(dot + 1))) {
                    owner = k;
                }
            }
            owner ? claim(*owner) : void(several = true);
            return;
        }
        std::optional<std::size_t> owner;
        for (std::size_t k = 0; k < sources.size(); ++k) {
            if (!sources[k].resolve({}, token)) continue;
            // Found in several sources, the name belongs to none of them alone.
            if (owner) several = true;
            owner = k;
        }
        if (!owner) return;  // a keyword, a function or a type name
        any = true;
        claim(*owner);
    });
    if (!any) return {std::nullopt, !calls_volatile(engine, conjunct)};
    if (several) return {};
    return {holder, false};
}

// Whether a join pads the rows of `source` with NULLs before the join at `join` runs: the one
// that brings it in keeps the other side whole (LEFT, FULL), or a later one keeps its own
// right side whole (RIGHT, FULL).
bool padded_before(const FromList& list, std::size_t source, std::size_t join) {
    if (source > 0) {
        const JoinKind kind = list.joins[source - 1].kind;
        if (kind == JoinKind::Left || kind == JoinKind::Full) return true;
    }
    for (std::size_t j = source; j < join; ++j) {
        const JoinKind kind = list.joins[j].kind;
        if (kind == JoinKind::Right || kind == JoinKind::Full) return true;
    }
    return false;
}

// Whether the ON of the join at `join` may filter `source` before the join runs.
bool on_filters_source(const FromList& list, std::size_t join, std::size_t source) {
    const JoinKind kind = list.joins[join].kind;
    if (source > join + 1) return false;  // a source joined later: the ON's own error to tell
    const bool right_side = source == join + 1;
    const bool inner = kind == JoinKind::Inner || kind == JoinKind::Cross;
    if (right_side) return inner || kind == JoinKind::Left;
    return (inner || kind == JoinKind::Right) && !padded_before(list, source, join);
}

// Whether a WHERE conjunct may filter `source`: no join of the list pads it.
bool where_filters_source(const FromList& list, std::size_t source) {
    return !padded_before(list, source, list.joins.size());
}

bool has_lateral(const FromList& list) {
    return std::any_of(list.joins.begin(), list.joins.end(), [](const JoinItem& item) {
        return item.source.lateral || item.source.call_arguments;
    });
}

void add_to(std::string& condition, std::string_view conjunct) {
    if (!condition.empty()) condition += " AND ";
    condition += "(";
    condition += conjunct;
    condition += ")";
}

void place_on(const Engine& engine, const FromList& list, const std::vector<Relation>& sources,
              std::size_t join, ConditionPlacement& out) {
    const JoinItem& item = list.joins[join];
    if (item.on.empty()) return;
    for (const std::string& conjunct : split_bare_conjuncts(item.on)) {
        const Reach reach = reach_of(engine, conjunct, sources, list);
        if (reach.no_column) {
            add_to(out.join_once[join], conjunct);
        } else if (reach.only_source && on_filters_source(list, join, *reach.only_source)) {
            add_to(out.source_filters[*reach.only_source], conjunct);
        } else {
            add_to(out.join_on[join], conjunct);
        }
    }
}

void place_where(const Engine& engine, const FromList& list, const std::vector<Relation>& sources,
                 std::string_view where, ConditionPlacement& out) {
    out.where_left = std::string(where);
    if (trim(where).empty()) return;
    bool moved = false;
    std::string left;
    for (const std::string& conjunct : split_bare_conjuncts(where)) {
        const Reach reach = reach_of(engine, conjunct, sources, list);
        if (reach.no_column) {
            add_to(out.where_once, conjunct);
            moved = true;
        } else if (reach.only_source && where_filters_source(list, *reach.only_source)) {
            add_to(out.source_filters[*reach.only_source], conjunct);
            moved = true;
        } else {
            add_to(left, conjunct);
        }
    }
    if (moved) out.where_left = std::move(left);
}

}  // namespace

bool only_inner_joins(const FromList& list) {
    return std::all_of(list.joins.begin(), list.joins.end(), [](const JoinItem& item) {
        return item.kind == JoinKind::Inner || item.kind == JoinKind::Cross;
    });
}

std::string and_of(const std::vector<std::string>& conjuncts) {
    std::string text;
    for (const auto& conjunct : conjuncts) {
        if (!conjunct.empty()) add_to(text, conjunct);
    }
    return text;
}

ConditionPlacement place_conditions(const Engine& engine, const FromList& list,
                                    const std::vector<Relation>& sources, std::string_view where) {
    ConditionPlacement out;
    out.source_filters.assign(sources.size(), {});
    out.join_once.assign(list.joins.size(), {});
    out.join_on.reserve(list.joins.size());
    for (const JoinItem& item : list.joins) out.join_on.push_back(item.on);
    out.where_left = std::string(where);
    if (has_lateral(list) || sources.size() != list.joins.size() + 1) return out;
    for (std::size_t j = 0; j < list.joins.size(); ++j) {
        out.join_on[j].clear();
        place_on(engine, list, sources, j, out);
    }
    place_where(engine, list, sources, where, out);
    return out;
}

FromList with_placed_on(const FromList& list, const ConditionPlacement& placement) {
    FromList placed = list;
    for (std::size_t j = 0; j < placed.joins.size(); ++j) placed.joins[j].on = placement.join_on[j];
    return placed;
}

}  // namespace kivdb
