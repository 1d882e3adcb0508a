// The order in which an inner join's sources are joined: by the conditions that connect
// them, so that no step multiplies rows it could have matched by hash.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/join_parse.h"
#include "query/relation.h"

namespace kivdb {

// One step: the source joined to the rows so far, and the conditions (AND-ed, as written)
// first checkable once it has joined; empty when none is.
struct JoinOrderStep {
    std::size_t source = 0;
    std::string condition;
};

struct JoinOrder {
    std::size_t first = 0;
    std::vector<JoinOrderStep> steps;
};

// For a FROM list of inner and comma joins only (no USING); a source may itself be the joined
// rows of several sources (the part of a longer list already joined): the written order when every
// source is linked by an equality to one before it, else the connected order: from the
// smallest source, repeatedly the smallest source linked to the joined set by an equality,
// a cross product only when none is left. Conditions of ON and WHERE that name sources are
// checked at the first step where all of those are present; those naming none, or a
// subquery, or a name that more than one source has, at the last step (ON) or only by the
// WHERE after the join. Nothing for lists with outer joins or USING.
std::optional<JoinOrder> plan_join_order(const FromList& list, const std::vector<Relation>& sources,
                                         std::string_view where);

// The sources (positions in `sources`, sorted) a condition names; empty when it cannot be told
// (a subquery, an unknown qualifier, a name several sources have).
std::vector<std::size_t> sources_named(std::string_view text, const std::vector<Relation>& sources);

// The WHERE conjuncts that name at least one source and only sources before `reach`, AND-ed
// as written; with `equalities_only`, only equalities of columns of two sources, which no row
// padded with NULLs satisfies.
std::string conditions_within(std::string_view where, const std::vector<Relation>& sources,
                              std::size_t reach, bool equalities_only);

}  // namespace kivdb
