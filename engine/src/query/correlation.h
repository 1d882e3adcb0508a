// A subquery tied to its outer row by one equality: `inner = outer.k` in its WHERE, where
// nothing else in it names the outer row. Such a subquery's answer for a row depends only on
// k, so it can be computed once for every k (a semi-join, a grouped run) instead of per row.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "query/select_parse.h"

namespace kivdb {

class Engine;
struct Relation;

struct Correlation {
    std::string from;            // the subquery's FROM, as written
    std::string inner;           // its side of the equality: a column of its own sources
    std::string outer;           // the outer column as written (`c.id`)
    std::size_t outer_column = 0;  // that column in the outer relation
    std::vector<std::string> rest;  // the other conjuncts of its WHERE
};

// The one equality tying `stmt` (a subquery's statement) to `outer`, when its FROM, its other
// WHERE conjuncts and `select_list` name nothing of the outer row, and the two sides are
// columns of stored tables whose types compare as the same values (integers with integers, a
// type with itself, text with varchar), so that matching one side's values against the
// other's as keys or IN-list items agrees with `=`.
std::optional<Correlation> single_equality_correlation(Engine& engine, const SelectStatement& stmt,
                                                       std::string_view select_list,
                                                       const Relation& outer);

// `conjuncts` joined by AND, each in parentheses, then `inner IS NOT NULL`: the rows whose
// values can meet an outer row's.
std::string keyed_condition(const Correlation& correlation);

}  // namespace kivdb
