// Where each condition of a FROM list and its WHERE runs: on one source's rows before any join,
// once for the whole statement, or on the pairs a join finds. Decided from the sources' columns
// alone (no row is read), so that EXPLAIN tells the placement the join uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "query/join_parse.h"
#include "query/relation.h"

namespace kivdb {

class Engine;

struct ConditionPlacement {
    // Per source (0: the list's first), its conjuncts AND-ed as written; empty: none.
    std::vector<std::string> source_filters;
    // Per join, what is left of its ON to check on the pairs it finds, and its conjuncts that
    // name no column, to evaluate once.
    std::vector<std::string> join_on;
    std::vector<std::string> join_once;
    // The WHERE conjuncts that name no column, and the WHERE less them and the ones filtering
    // a source; `where_left` is the WHERE itself when nothing left it.
    std::string where_once;
    std::string where_left;
};

// A conjunct that names one source only filters that source's rows when no row it drops could
// still be in the answer: a WHERE conjunct when no join pads the source with NULLs; an ON
// conjunct on the side of its join that the join does not keep whole (either side of an inner
// join, the right of a LEFT join, the left of a RIGHT join) when no join before it pads that
// source. A conjunct that names no column and calls nothing volatile, nor runs a subquery, is
// evaluated once. Everything else stays where it was written. A list with a LATERAL source or a
// table function keeps every condition in place.
ConditionPlacement place_conditions(const Engine& engine, const FromList& list,
                                    const std::vector<Relation>& sources, std::string_view where);

// Whether every join of the list is an inner or a cross join.
bool only_inner_joins(const FromList& list);

// Conjuncts AND-ed, each in parentheses, the empty ones left out; empty for none.
std::string and_of(const std::vector<std::string>& conjuncts);

// `list` with each join's ON replaced by what the placement leaves it.
FromList with_placed_on(const FromList& list, const ConditionPlacement& placement);

}  // namespace kivdb
