// UPDATE ... FROM, DELETE ... USING, and an UPDATE or DELETE whose target has an alias or whose
// expressions hold subqueries naming the target: each target row is paired with the rows of
// the other sources, so that WHERE, SET and RETURNING read both under their own names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "dml/returning.h"
#include "query/relation.h"
#include "query/row_expression.h"

namespace kivdb {

class Engine;
class RowJournal;

// The words of an UPDATE or DELETE between its target and the rest: the alias ("" when none)
// and the FROM or USING list ("" when none).
struct WriteTargetForm {
    std::string alias;
    std::string_view sources;
};

// The alias written in text[from, to) after the target's name, with or without AS; "" when
// the range is blank.
std::string target_alias(std::string_view text, std::size_t from, std::size_t to);

// Whether the statement needs the paired road: a FROM or USING list, an alias, or a subquery
// in one of `texts` (which may name the target's columns, and is run once or per row there).
bool needs_joined_road(const WriteTargetForm& form, const std::vector<std::string_view>& texts);

// The target's columns under its alias (else its name), then the columns of the FROM or USING
// list's sources (tables, views, subqueries, the running statement's CTEs, joins), whose
// joined rows are loaded once. Without a list there is one source row of no columns. The
// relation is referenced by the expressions compiled against it: build it in place.
struct JoinedSources {
    Relation pair;
    std::size_t target_width = 0;
    std::vector<RowValues> rows;
};
Status load_joined_sources(Engine& engine, std::size_t table, const WriteTargetForm& form,
                           std::string_view condition, JoinedSources& out);

// A target row the statement acts on, with the pair row it matched first: the target's values
// as they stood before the statement, then the source row's.
struct JoinedMatch {
    std::size_t table = 0;  // the target, or one of its partitions
    std::size_t row = 0;
    RowValues pair;
};

// Each live row of `tables` paired with the first source row, in the sources' order, for
// which `condition` (compiled from `condition_text`) holds; a target row is chosen at most
// once. All are chosen before any changes. An equality between a target column and a source
// column of exact numbers or texts, AND-ed at the top, is answered by hashing the sources.
Result<std::vector<JoinedMatch>> match_targets(Engine& engine, JoinedSources& sources,
                                               const std::vector<std::size_t>& tables,
                                               RowCondition& condition,
                                               std::string_view condition_text);

// PostgreSQL's answer for the first bad column reference of `text` outside its subqueries: a
// qualifier that is no source of the relation (42P01), or a name without one that more than
// one source has (42702).
std::optional<QueryResult> reference_error(const Relation& rel, std::string_view text);

// The statement's answer: its command tag, or with a RETURNING list (compiled before the
// statement wrote) the list over the pair rows, carrying the tag. A list that fails reverts
// `journal`.
QueryResult joined_answer(Engine& engine, std::optional<ReturningList>& returning,
                          const std::vector<RowValues>& rows, std::string tag,
                          std::uint64_t affected, RowJournal& journal);

}  // namespace kivdb
