// Joining two row lists: by hash on column equalities when the condition has any, else by
// nested loop; every join kind, with a residual condition checked on each candidate pair.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "core/result.h"
#include "core/statement_budget.h"
#include "query/join_parse.h"
#include "query/relation.h"

namespace kivdb {

// left: position in the left row; right: position in the right source's own row.
struct JoinKeyPair {
    std::size_t left = 0;
    std::size_t right = 0;
};

// Whether the combined row (left values then right values) satisfies the rest of the
// condition; an empty check when there is no rest, so every pair that meets the keys joins.
using ResidualCheck = std::function<Result<bool>(RowRef combined)>;

struct JoinInput {
    const std::vector<RowRef>* left = nullptr;
    std::size_t left_width = 0;
    const std::vector<RowRef>* right = nullptr;
    std::size_t right_width = 0;
    JoinKind kind = JoinKind::Inner;
    std::vector<JoinKeyPair> keys;
    // Every candidate pair is a unit of the statement's work and every joined row is charged
    // here; past the budget the join stops with its error.
    BudgetCharge* charge = nullptr;
    // No keys and no residual condition: every pair joins, so the size is known up front.
    bool every_pair_joins = false;
    // Set by a consumer that needs no more rows (a LIMIT, an existence probe): the join ends
    // after the row it is given. A join with one is never refused for its size up front, since
    // its consumer holds no more rows than it asks for.
    const bool* enough = nullptr;
};

// Takes each joined row as it is made; the row is valid only during the call. A failure stops
// the join with it.
using JoinSink = std::function<Status(const JoinedRow& row)>;

// Gives the joined rows to `sink`, each the pair of rows it joins (no cell is copied): for
// each left row in order, its matches in right order (a LEFT / FULL row without match once,
// its right side absent), then for RIGHT / FULL the right rows that matched nothing, their
// left side absent. A RIGHT join with `input.enough` goes by right rows instead: each with
// its matches in left order, or once with its left side absent. `input.charge` must be set.
Status join_rows(const JoinInput& input, const ResidualCheck& residual, const JoinSink& sink);

// Gives each left row of a join to `each`, in order, until it fails or the join's consumer
// has enough; a failure of `each` ends the feed with it.
using LeftFeed = std::function<Status(const std::function<Status(RowRef)>& each)>;

// join_rows with the left rows given one by one by `feed` instead of listed (the rows of a join
// below this one as it makes them), for an INNER, CROSS or LEFT join, whose rows go by its
// left rows: each with its matches in right order, a LEFT row without any once padded. Only
// the right rows are hashed, so the first rows come before the left side is made whole.
// `input.left` is unused.
Status join_fed_rows(const JoinInput& input, const LeftFeed& feed, const ResidualCheck& residual,
                     const JoinSink& sink);

// The same, the joined rows appended to `out` and charged to `input.charge`.
Status join_rows(const JoinInput& input, const ResidualCheck& residual,
                 std::vector<JoinedRow>& out);

}  // namespace kivdb
