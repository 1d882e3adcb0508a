// The join executor: the FROM list's sources loaded (tables read in place, subqueries run)
// and joined left to right into one relation of joined rows.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/result.h"
#include "core/statement_budget.h"
#include "query/join_parse.h"
#include "query/relation.h"
#include "query/row_cap.h"
#include "query/row_expression.h"

namespace kivdb {

class Engine;

// A relation over the rows of a statement's result, its columns named as the result's and
// qualified by `alias`; the cell kNullCell reads as NULL.
Relation derived_relation(const QueryResult& r, std::string_view alias);

// Loads one source: a stored table, else a view (query/view_source.h), else the error
// "Table '{}' not found"; or a derived table whose statement runs through execute_sql. Only
// its first `cap` rows (query/row_cap.h) are kept, and a table or derived table is read no
// further than them.
Result<Relation> load_source(Engine& engine, const JoinSource& source, std::size_t cap = kEveryRow);

// Joins the sources. Equalities between a column of the rows so far and a column of the next
// source (in ON, USING, or for comma and CROSS joins in `where`) join by hash; every other
// condition is checked on each candidate pair as written.
Result<Relation> join_from_list(Engine& engine, const FromList& list, std::string_view where);

struct PreparedStep;

// The sources of a FROM list joined, the last step possibly not yet run (pending), so that a
// consumer can take each joined row as it is made rather than the list of them all.
class JoinedRelation {
  public:
    explicit JoinedRelation(Relation joined);
    // A pending last step whose joined columns stand in another order than the sources are
    // written in: `written_from` gives the joined position of each written column (empty:
    // the same order). Each row it makes is read in written order.
    JoinedRelation(std::unique_ptr<PreparedStep> last, std::vector<std::size_t> written_from);
    // One stored table whose live rows are read in place when run, never listed unless
    // materialised; `columns` is its relation without rows.
    JoinedRelation(Relation columns, const RowList& rows);
    JoinedRelation(JoinedRelation&&) noexcept;
    JoinedRelation& operator=(JoinedRelation&&) noexcept;
    ~JoinedRelation();

    // The joined relation: its columns, and its rows once no step is pending. It stays at its
    // address while this object lives, moved or not.
    Relation& relation();
    // Whether the last step waits for run() or materialise().
    bool pending() const { return (last_ != nullptr || scanned_ != nullptr) && !materialised_; }
    // Runs the pending step, giving each joined row to `take` (the row is valid only during
    // the call) in the order materialise() keeps them; a failure stops the join with it. With
    // `enough`, it stops once the consumer sets it, and so does every join below it that can:
    // their rows are then made only as far as needed. The step can run again.
    Status run(Engine& engine, const std::function<Status(RowRef)>& take,
               const bool* enough = nullptr);
    // Runs the pending step into the relation's rows (once); nothing when no step is pending.
    Status materialise(Engine& engine);
    // The same, the rows made charged to `charge`, which the caller holds as long as them.
    Status materialise(Engine& engine, BudgetCharge& charge);
    // Keeps the charge of rows made already that its rows read, while it lives.
    void hold_charge(BudgetCharge charge);
    // The charges it holds, for whatever takes over its rows.
    std::vector<BudgetCharge> take_charges();
    // The positions of the relation's rows for which `where` (compiled against relation())
    // holds, the first `enough` of them. A pending step makes only those rows, in the order
    // run() gives them, and stops once it has them; the relation then holds just those. A
    // `where` that never holds makes no row at all.
    Result<std::vector<std::size_t>> kept_rows(Engine& engine, RowCondition& where,
                                               std::size_t enough);

    // The statement's WHERE less the conjuncts the join applied already to sources whose rows
    // no join pads with NULLs (they hold on every joined row); nothing when the whole WHERE
    // is still to check.
    const std::optional<std::string>& where_left() const { return where_left_; }
    void leave_where(std::string where) { where_left_ = std::move(where); }

  private:
    // The rows of the pending step as the consumer reads them: in place, or copied in written
    // order into `scratch`.
    RowRef consumer_row(const JoinedRow& row, RowValues& scratch) const;

    std::unique_ptr<Relation> joined_;  // with a reordered pending step: the written layout
    std::unique_ptr<PreparedStep> last_;
    std::vector<std::size_t> written_from_;
    const RowList* scanned_ = nullptr;  // the stored table's rows, for the one-table form
    bool materialised_ = false;
    std::optional<std::string> where_left_;
    std::vector<BudgetCharge> charges_;
};

// A FROM list of one stored table, its rows left in the store for a consumer that takes each
// as it is read: nothing for a partitioned table, a qualified name, or a name that a statement
// source (a WITH query) takes first; load_source then reads it.
std::optional<JoinedRelation> pending_table_source(Engine& engine, const JoinSource& source);

// join_from_list with its last step left pending when the list is inner joins planned in the
// written order; every other list joined fully.
Result<JoinedRelation> join_sources(Engine& engine, const FromList& list, std::string_view where);

// The FROM list's sources with no row read, in written order; nothing when a source is not a
// stored table.
std::optional<std::vector<Relation>> source_layouts(Engine& engine, const FromList& list);

// The FROM list joined with no row read, so that the names a statement uses can be checked
// against its columns before a long FROM runs; nothing when a source is not a stored table.
std::optional<Result<JoinedRelation>> joined_layout(Engine& engine, const FromList& list);

}  // namespace kivdb
