// The interpreter of parsed procedural code: runs statements against a PlRuntime and says how
// the enclosing code goes on (PlFlow).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/query_result.h"
#include "plsql/dynamic_sql.h"
#include "plsql/pl_ast.h"
#include "plsql/pl_runtime.h"
#include "plsql/routine_calls.h"
#include "plsql/routine_catalog.h"

namespace kivdb {

// The most times the body of one WHILE or LOOP runs, and the most GOTO jumps one statement
// list takes; one more fails with "loop iteration limit (100001) exceeded".
inline constexpr std::uint64_t kPlLoopLimit = 100001;

struct PlFlow {
    enum class Kind : std::uint8_t { Normal, Return, Exit, Continue, Exception, Goto };
    Kind kind = Kind::Normal;
    std::string label;             // Exit / Continue (loop label, may be empty), Goto
    PlRaised raised;               // Exception
    std::optional<PlValue> value;  // Return

    static PlFlow normal() { return {}; }
    static PlFlow exception(PlRaised raised);
};

class PlInterpreter {
  public:
    explicit PlInterpreter(PlRuntime& runtime) : rt_(runtime) {}

    // Runs a block: its declarations, its statements and, for an exception, the first
    // handler that takes it. The outermost block declares into the current scope; a nested
    // one opens a scope of its own for its declarations.
    PlFlow run_block(const PlBlock& block, bool outermost);
    // Runs a statement list, resolving GOTOs to the labels it holds.
    PlFlow run_list(const PlStatements& list);
    // Notes the declared types of a routine's parameters, by which EXECUTE binds their values.
    void note_parameter_types(const std::vector<RoutineParam>& params);

  private:
    PlFlow exec(const PlStatement& s);
    PlFlow raised_by_runtime();
    PlFlow declare(const std::vector<PlDeclaration>& decls);
    PlFlow run_handler(const PlBlock& block, PlFlow flow);

    // Loops: the outcome of one run of the body; nullopt to go on with the next iteration.
    std::optional<PlFlow> after_iteration(const PlStatement& loop, PlFlow flow);
    // One unit of work against the statement's budget; the failure once it is spent.
    std::optional<PlFlow> over_budget();
    PlFlow run_while(const PlStatement& s);
    PlFlow run_for_range(const PlStatement& s);
    // A FOR loop's end: FOUND tells whether it ran its body at least once.
    PlFlow loop_ended(bool iterated, PlFlow flow);
    PlFlow run_rows(const PlStatement& s, const std::vector<ResultColumn>& columns,
                    const std::vector<ResultRow>& rows);
    PlFlow run_for_query(const PlStatement& s);
    PlFlow run_for_cursor(const PlStatement& s);
    // OPEN of a declared cursor with the statement's arguments, evaluated here.
    QueryResult open_declared(const PlStatement& s);
    // The frame of the subprograms the block declares, or null when it declares none.
    LocalFramePtr local_frame(const PlBlock& block);

    PlFlow run_sql(const PlStatement& s);
    PlFlow run_dbms_sql_statement(const PlStatement& s, const CallText& call);
    // EXECUTE IMMEDIATE: INTO assigns the first row, SQL%ROWCOUNT counts the rows.
    PlFlow run_dynamic(const PlStatement& s);
    PlFlow run_select_into(const PlStatement& s);
    // INTO of SELECT and EXECUTE: STRICT wants exactly one row (P0002, P0003); without it the
    // first row is assigned, or NULL to every target when there is none. `hint_limit`: the
    // query is written in the code (SELECT INTO), so the failure hints at LIMIT 1.
    PlFlow assign_into(const std::vector<std::string>& targets, const QueryResult& result,
                       bool strict, bool hint_limit);
    PlFlow run_case(const PlStatement& s);
    PlFlow run_raise(const PlStatement& s);
    PlFlow run_raise_exception(const PlStatement& s);
    PlFlow run_get_diagnostics(const PlStatement& s);
    PlFlow run_app_error(const PlStatement& s);
    PlFlow run_notice(const PlStatement& s);
    PlFlow run_open(const PlStatement& s);
    PlFlow run_fetch(const PlStatement& s);
    PlFlow run_transaction_word(bool commit);

    // Assigns a row to targets: cell i to target i (converted to its declared type), or, for a
    // single target and a row of several columns, each column to "target.column" as well.
    PlFlow assign_row(const std::vector<std::string>& targets, const ResultRow& row,
                    const std::vector<ResultColumn>* columns);
    PlFlow assign_nulls(const std::vector<std::string>& targets,
                        const std::vector<ResultColumn>& columns);
    // PL/pgSQL's EXECUTE: the statement's dynamic operands, read from `text` at its first run,
    // and the run of their SQL; INTO [STRICT] assigns.
    const PlDynamic* dynamic_of(const PlStatement& s, std::string_view text);
    QueryResult run_dynamic_text(const PlStatement& s, std::string_view text);
    PlFlow run_execute(const PlStatement& s);
    // Formats a RAISE text: each argument takes the next placeholder ("%s" first for an
    // exception, then "%"); "%%" is a percent sign.
    std::optional<std::string> format_message(const PlStatement& s, bool exception);

    PlRuntime& rt_;
    // Exceptions whose handlers are running, innermost last: what a bare RAISE raises again.
    std::vector<PlRaised> handling_;
    // The type OIDs of variables, record fields included, for EXECUTE ... USING.
    VariableOids oids_;
    // The dynamic EXECUTEs read so far, by statement.
    std::unordered_map<const PlStatement*, PlDynamic> dynamics_;
    // The cursors declared NO SCROLL.
    std::unordered_set<std::string> no_scroll_;
};

}  // namespace kivdb
