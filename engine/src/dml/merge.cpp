// MERGE: each source row is matched with the target's rows as they stood before the
// statement (through a hash of the ON condition's key equalities), then the first WHEN clause
// whose condition holds acts through the INSERT, UPDATE and DELETE paths (triggers, checks,
// foreign-key actions, partition routing, the journal).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/error_fields.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/delete.h"
#include "dml/dml_handlers.h"
#include "dml/insert.h"
#include "dml/ledger_tables.h"
#include "dml/merge_statement.h"
#include "dml/partition_rows.h"
#include "dml/referential_actions.h"
#include "dml/trigger_firing.h"
#include "dml/update.h"
#include "dml/value_input.h"
#include "dml/write_context.h"
#include "query/relation.h"
#include "query/row_expression.h"
#include "query/select_parse.h"
#include "query/value_key.h"
#include "schema/generated_columns.h"
#include "schema/privileges.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

struct SourceRows {
    std::vector<ColumnDef> columns;
    std::vector<RowValues> rows;
};

Result<SourceRows> read_source(Engine& engine, const MergeStatement& s) {
    const bool table = !s.source_table.empty();
    QueryResult result =
        run_nested_statement(engine, table ? "SELECT * FROM " + s.source_table : s.source_query);
    if (!result.ok) {
        return Error{table ? "MERGE: source '" + s.source_table + "' failed: " + result.message
                           : "MERGE: source subquery failed: " + result.message};
    }
    if (s.source_columns.size() > result.columns.size()) {
        return Error{"MERGE: source '" + s.source_alias + "' has " +
                     std::to_string(result.columns.size()) + " columns available but " +
                     std::to_string(s.source_columns.size()) + " columns specified"};
    }
    SourceRows out;
    for (std::size_t k = 0; k < result.columns.size(); ++k) {
        ColumnDef column;
        column.name = k < s.source_columns.size() ? s.source_columns[k] : result.columns[k].name;
        column.value_type = result.columns[k].value_type;
        out.columns.push_back(std::move(column));
    }
    out.rows.reserve(result.rows.size());
    for (const ResultRow& cells : result.rows) {
        RowValues row;
        for (std::size_t k = 0; k < out.columns.size(); ++k) {
            row.push_back(value_from_cell(k < cells.size() ? cells[k] : kNullCell,
                                          out.columns[k].value_type));
        }
        out.rows.push_back(std::move(row));
    }
    return out;
}

// The target's columns followed by the source's, each side under its own alias, so that the
// ON condition and every clause compile once against one row of both.
Relation pair_relation(const TableDef& target, const MergeStatement& s,
                       const std::vector<ColumnDef>& source) {
    Relation rel;
    for (const ColumnDef& c : target.columns) {
        rel.def.columns.push_back(c);
        rel.columns.push_back({s.target_alias, c.name});
    }
    for (const ColumnDef& c : source) {
        rel.def.columns.push_back(c);
        rel.columns.push_back({s.source_alias, c.name});
    }
    rel.joined = true;
    for (std::size_t k = 0; k < rel.def.columns.size(); ++k) {
        rel.def.columns[k].name = "__j" + std::to_string(k);
    }
    return rel;
}

struct CompiledClause {
    const MergeClause* clause = nullptr;
    std::optional<RowCondition> condition;
    std::vector<std::size_t> columns;  // SET targets, or the INSERT's target columns
    std::vector<std::optional<RowExpression>> values;  // nothing: DEFAULT
};

// Statement-wide state; the relation is referenced by every compiled expression, so the plan
// is built in place and never moved.
struct MergePlan {
    std::size_t target = 0;
    std::vector<std::size_t> tables;  // the target, then its partitions
    std::optional<std::size_t> root;  // the target, when it is partitioned
    Relation pair;
    std::optional<RowCondition> on;
    std::vector<CompiledClause> clauses;
};

Status compile_values(Engine& engine, const MergePlan& plan, const std::vector<std::string>& items,
                      CompiledClause& out) {
    for (const std::string& item : items) {
        if (iequals_ascii(item, "DEFAULT")) {
            out.values.emplace_back();
            continue;
        }
        Result<RowExpression> e =
            RowExpression::compile(engine, item, plan.pair, SubqueryReuse::EveryRow);
        if (!e) return Error{e.error()};
        out.values.emplace_back(std::move(*e));
    }
    return ok_status();
}

// A generated column takes no written value in MERGE either: only DEFAULT may stand for it.
Status check_generated_items(const Engine& engine, std::size_t table,
                             const std::vector<std::size_t>& columns,
                             const std::vector<std::string>& items, bool update) {
    const TableDef& def = engine.store().tables[table];
    for (std::size_t i = 0; i < columns.size() && i < items.size(); ++i) {
        if (!is_generated_column(engine, table, columns[i]) ||
            iequals_ascii(trim(items[i]), "DEFAULT")) {
            continue;
        }
        const std::string& name = def.columns[columns[i]].name;
        return Error{
            with_detail(update ? "column \"" + name + "\" can only be updated to DEFAULT"
                               : "cannot insert a non-DEFAULT value into column \"" + name + "\"",
                        "Column \"" + name + "\" is a generated column.")};
    }
    return ok_status();
}

Status compile_clause(Engine& engine, const MergePlan& plan, const MergeClause& clause,
                      CompiledClause& out) {
    out.clause = &clause;
    const TableDef& def = engine.store().tables[plan.target];
    Result<RowCondition> condition =
        RowCondition::compile(engine, clause.condition, plan.pair, SubqueryReuse::EveryRow);
    if (!condition) return Error{condition.error()};
    out.condition = std::move(*condition);
    if (clause.action == MergeAction::Update) {
        std::vector<std::string> items;
        for (const auto& [name, expression] : clause.assignments) {
            std::optional<std::size_t> column = find_column_index(def, name);
            if (!column) return Error{"Column '" + name + "' not found"};
            out.columns.push_back(*column);
            items.push_back(expression);
        }
        if (Status written = check_generated_items(engine, plan.target, out.columns, items, true);
            !written) {
            return written;
        }
        return compile_values(engine, plan, items, out);
    }
    if (clause.action != MergeAction::Insert) return ok_status();
    for (std::size_t c = 0; c < def.columns.size() && clause.columns.empty(); ++c) {
        out.columns.push_back(c);
    }
    for (const std::string& name : clause.columns) {
        std::optional<std::size_t> column = find_column_index(def, name);
        if (!column) return Error{"Column '" + name + "' not found"};
        out.columns.push_back(*column);
    }
    if (clause.values.size() > out.columns.size()) {
        return Error{"INSERT has more expressions than target columns"};
    }
    if (Status written =
            check_generated_items(engine, plan.target, out.columns, clause.values, false);
        !written) {
        return written;
    }
    return compile_values(engine, plan, clause.values, out);
}

// Refusals that hold whatever rows match, as UPDATE and DELETE of the table give them.
std::optional<QueryResult> refusal(const Engine& engine, const MergeStatement& s,
                                   std::size_t table) {
    if (!engine.immutable_tables.contains(to_lower_ascii(engine.store().tables[table].name))) {
        return std::nullopt;
    }
    for (const MergeClause& c : s.clauses) {
        if (c.action == MergeAction::Update) {
            return QueryResult::error("cannot UPDATE immutable table '" + s.target + "'");
        }
        if (c.action == MergeAction::Delete) {
            return QueryResult::error("cannot DELETE from immutable table '" + s.target + "'");
        }
    }
    return std::nullopt;
}

// One row of the pair relation: a target row (an empty RowRef gives NULLs) and a source row.
void fill_pair(RowValues& pair, RowRef target, std::size_t target_width, const RowValues& source) {
    pair.resize(target_width + source.size());
    for (std::size_t k = 0; k < target_width; ++k) pair[k] = target.value(k);
    std::copy(source.begin(), source.end(),
              pair.begin() + static_cast<std::ptrdiff_t>(target_width));
}

using TargetRow = std::pair<std::size_t, std::size_t>;  // table, row

// The ON condition's equalities between a target column and a source column whose values
// meet as join keys whenever they are equal (exact numbers with exact numbers, or one type on
// both sides): each as (target column, source column) of the pair relation.
std::vector<std::pair<std::size_t, std::size_t>> key_columns(const MergeStatement& s,
                                                             const Relation& pair,
                                                             std::size_t target_width) {
    std::vector<std::pair<std::size_t, std::size_t>> keys;
    for (const std::string& conjunct : split_bare_conjuncts(s.on)) {
        const auto eq = find_top_level_operator(conjunct, "=");
        if (!eq) continue;
        const std::string_view a = trim(std::string_view(conjunct).substr(0, *eq));
        if (a.ends_with('!') || a.ends_with('<') || a.ends_with('>')) continue;
        auto x = plain_column(a, pair);
        auto y = plain_column(std::string_view(conjunct).substr(*eq + 1), pair);
        if (!x || !y) continue;
        if (*x > *y) std::swap(*x, *y);
        if (*x >= target_width || *y < target_width) continue;
        const ValueType tx = pair.def.columns[*x].value_type;
        const ValueType ty = pair.def.columns[*y].value_type;
        // Floats (-0 and 0, NaN) and blank-padded texts are equal without equal key texts.
        const auto keyable = [](ValueType t) { return !is_float_type(t) && t != ValueType::Char; };
        if (!keyable(tx) || !keyable(ty)) continue;
        if (tx == ty || (is_numeric_type(tx) && is_numeric_type(ty))) keys.emplace_back(*x, *y);
    }
    return keys;
}

// The hash of a row's key values at `columns` (offset by `shift`); nothing when one is NULL,
// since an equality with NULL never holds.
std::optional<std::uint64_t> key_hash(RowRef row, const std::vector<std::size_t>& columns,
                                      std::size_t shift) {
    std::uint64_t h = 0;
    for (const std::size_t c : columns) {
        const Value v = row.value(c - shift);
        if (v.is_null) return std::nullopt;
        h = combine_key_hash(h, value_key_hash(v, KeyStyle::Join));
    }
    return h;
}

// The target rows each source row matches, found before anything changes: the live target
// rows in table order, those whose key values meet the source row's (by hash when the ON
// condition has key equalities, else every one) checked against the whole condition.
Result<std::vector<std::vector<TargetRow>>> match_rows(Engine& engine, MergePlan& plan,
                                                       const MergeStatement& s,
                                                       const SourceRows& source) {
    const std::size_t width = engine.store().tables[plan.target].columns.size();
    std::vector<TargetRow> targets;
    for (std::size_t table : plan.tables) {
        const RowList& rows = engine.store().rows[table];
        for (std::size_t t = 0; t < rows.size(); ++t) {
            if (rows[t].live) targets.emplace_back(table, t);
        }
    }
    const auto keys = key_columns(s, plan.pair, width);
    std::vector<std::size_t> target_keys;
    std::vector<std::size_t> source_keys;
    for (const auto& [t, src] : keys) {
        target_keys.push_back(t);
        source_keys.push_back(src);
    }
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_key;
    for (std::size_t i = 0; i < targets.size() && !keys.empty(); ++i) {
        const RowRef row = engine.store().rows[targets[i].first][targets[i].second];
        if (const auto h = key_hash(row, target_keys, 0)) by_key[*h].push_back(i);
    }
    std::vector<std::size_t> every(keys.empty() ? targets.size() : 0);
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    static const std::vector<std::size_t> kNone;
    std::vector<std::vector<TargetRow>> matches(source.rows.size());
    RowValues pair;
    for (std::size_t s_row = 0; s_row < source.rows.size(); ++s_row) {
        const std::vector<std::size_t>* candidates = &every;
        if (!keys.empty()) {
            const auto h = key_hash(RowRef(source.rows[s_row]), source_keys, width);
            const auto found = h ? by_key.find(*h) : by_key.end();
            candidates = found == by_key.end() ? &kNone : &found->second;
        }
        for (const std::size_t i : *candidates) {
            // Every candidate pair is compared: the statement's time allowance bounds the work.
            if (Status within = engine.statement().budget.tick(); !within) {
                return Error{within.error()};
            }
            const auto [table, t] = targets[i];
            fill_pair(pair, engine.store().rows[table][t], width, source.rows[s_row]);
            Result<bool> holds = plan.on->holds(engine, pair);
            if (!holds) return Error{holds.error()};
            if (*holds) matches[s_row].emplace_back(table, t);
        }
    }
    return matches;
}

// The first clause of the given kind whose condition holds on the pair row.
Result<CompiledClause*> choose_clause(Engine& engine, MergePlan& plan, bool matched,
                                      const RowValues& pair) {
    for (CompiledClause& c : plan.clauses) {
        if (c.clause->matched != matched) continue;
        Result<bool> holds = c.condition->holds(engine, pair);
        if (!holds) return Error{holds.error()};
        if (*holds) return &c;
    }
    return static_cast<CompiledClause*>(nullptr);
}

Result<Value> clause_value(Engine& engine, CompiledClause& c, std::size_t i, const RowValues& pair,
                           const ColumnDef& column) {
    Result<std::string> text = c.values[i]->eval(engine, pair);
    if (!text) return Error{text.error()};
    return cell_for_column(column, *text);
}

Status insert_for(WriteContext& ctx, CompiledClause& c, const RowValues& pair) {
    GivenRow given(ctx.engine.store().tables[ctx.table].columns.size());
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        if (!c.values[i]) continue;
        const ColumnDef& column = ctx.engine.store().tables[ctx.table].columns[c.columns[i]];
        Result<Value> value = clause_value(ctx.engine, c, i, pair, column);
        if (!value) return Error{value.error()};
        given[c.columns[i]] = std::move(*value);
    }
    Result<std::vector<Value>> row = complete_row(ctx, std::move(given));
    if (!row) return Error{row.error()};
    return place_new_row(ctx, std::move(*row));
}

// A row of a partitioned target whose new values another partition accepts moves there.
Status update_for(WriteContext& ctx, const MergePlan& plan, CompiledClause& c, std::size_t row,
                  const RowValues& pair) {
    std::vector<Value> values = ctx.engine.store().rows[ctx.table][row].copy_values();
    for (std::size_t i = 0; i < c.values.size(); ++i) {
        const ColumnDef& column = ctx.engine.store().tables[ctx.table].columns[c.columns[i]];
        Result<Value> value = clause_value(ctx.engine, c, i, pair, column);
        if (!value) return Error{value.error()};
        values[c.columns[i]] = std::move(*value);
    }
    if (plan.root) {
        if (auto home = new_home(ctx.engine, *plan.root, ctx.table, values)) {
            return move_row(ctx, row, *home, std::move(values));
        }
    }
    return update_one_row(ctx, row, std::move(values), c.columns);
}

struct MergeRun {
    WriteContext ctx;  // of the target: its journal spans the statement; inserts go through it
    std::set<TargetRow> changed;  // target rows updated or deleted by this statement
    RowSet removed;
    std::uint64_t updated = 0;
    std::uint64_t deleted = 0;
    bool affected_twice = false;
};

Status act_on_match(MergeRun& run, MergePlan& plan, TargetRow target, const RowValues& pair) {
    Result<CompiledClause*> chosen = choose_clause(run.ctx.engine, plan, true, pair);
    if (!chosen) return Error{chosen.error()};
    if (*chosen == nullptr || (*chosen)->clause->action == MergeAction::Nothing) return ok_status();
    if (!run.changed.insert(target).second) {
        run.affected_twice = true;
        return Error{"MERGE command cannot affect row a second time"};
    }
    // A trigger or a cascade of an earlier action may have removed the row.
    const auto [table, row] = target;
    if (!row_is_live(run.ctx.engine, table, row)) return ok_status();
    if ((*chosen)->clause->action == MergeAction::Update) {
        WriteContext ctx(run.ctx.engine, table, run.ctx.journal);
        Status done = update_for(ctx, plan, **chosen, row, pair);
        ctx.journal.hand_owed_checks_to(run.ctx.journal);
        run.updated += ctx.updated;
        return done;
    }
    Result<std::optional<std::vector<Value>>> gone =
        delete_one_row(run.ctx.engine, run.ctx.journal, table, row, run.removed);
    if (!gone) return Error{gone.error()};
    if (*gone) ++run.deleted;
    return ok_status();
}

Status apply(MergeRun& run, MergePlan& plan, const SourceRows& source,
             const std::vector<std::vector<TargetRow>>& matches,
             const std::map<TargetRow, RowValues>& before) {
    Engine& engine = run.ctx.engine;
    const std::size_t width = engine.store().tables[plan.target].columns.size();
    RowValues pair;
    for (std::size_t s = 0; s < source.rows.size(); ++s) {
        if (matches[s].empty()) {
            fill_pair(pair, RowRef(), width, source.rows[s]);
            Result<CompiledClause*> chosen = choose_clause(engine, plan, false, pair);
            if (!chosen) return Error{chosen.error()};
            if (*chosen == nullptr || (*chosen)->clause->action != MergeAction::Insert) continue;
            if (Status done = insert_for(run.ctx, **chosen, pair); !done) return done;
            continue;
        }
        for (const TargetRow& target : matches[s]) {
            fill_pair(pair, before.at(target), width, source.rows[s]);
            if (Status done = act_on_match(run, plan, target, pair); !done) return done;
        }
    }
    return ok_status();
}

QueryResult run_merge(Engine& engine, const MergeStatement& s, std::size_t table) {
    Result<SourceRows> source = read_source(engine, s);
    if (!source) return QueryResult::error(source.error());
    MergePlan plan;
    plan.target = table;
    plan.tables = statement_tables(engine, table);
    if (plan.tables.size() > 1) plan.root = table;
    plan.pair = pair_relation(engine.store().tables[table], s, source->columns);
    Result<RowCondition> on =
        RowCondition::compile(engine, s.on, plan.pair, SubqueryReuse::EveryRow);
    if (!on) return QueryResult::error(on.error());
    plan.on = std::move(*on);
    plan.clauses.resize(s.clauses.size());
    for (std::size_t i = 0; i < s.clauses.size(); ++i) {
        if (Status done = compile_clause(engine, plan, s.clauses[i], plan.clauses[i]); !done) {
            return QueryResult::error(done.error());
        }
    }
    Result<std::vector<std::vector<TargetRow>>> matches = match_rows(engine, plan, s, *source);
    if (engine.statement().budget.exceeded() != StatementBudget::Exceeded::None) {
        return engine.statement().budget.failure();
    }
    if (!matches) return QueryResult::error(matches.error());
    // Clauses see each matched row as it stood before the statement.
    std::map<TargetRow, RowValues> before;
    for (const std::vector<TargetRow>& rows : *matches) {
        for (const TargetRow& target : rows) {
            before.emplace(target, engine.store().rows[target.first][target.second].copy_values());
        }
    }

    MergeRun run{WriteContext(engine, table), {}, {}, 0, 0, false};
    Status done = apply(run, plan, *source, *matches, before);
    if (done) done = settle_reference_checks(engine, run.ctx.journal);
    if (!done) {
        run.ctx.journal.revert();
        // PostgreSQL's cardinality_violation.
        if (run.affected_twice) return QueryResult::error(done.error(), "21000");
        return QueryResult::error(done.error());
    }
    // PostgreSQL's tag: the rows inserted, updated and deleted together.
    const std::uint64_t total = run.updated + run.ctx.inserted + run.deleted;
    return QueryResult::command("MERGE " + std::to_string(total), total);
}

// The privileges MERGE needs: SELECT on a source table, and on the target the privilege of
// every action its clauses may take.
std::optional<QueryResult> missing_privilege(const Engine& engine, const MergeStatement& s) {
    if (!s.source_table.empty()) {
        if (auto refused = check_table_privilege(engine, s.source_table, "SELECT")) return refused;
    }
    constexpr std::pair<MergeAction, std::string_view> kNeeds[] = {{MergeAction::Update, "UPDATE"},
                                                                   {MergeAction::Delete, "DELETE"},
                                                                   {MergeAction::Insert, "INSERT"}};
    for (const MergeClause& c : s.clauses) {
        for (const auto& [action, privilege] : kNeeds) {
            if (c.action != action) continue;
            if (auto refused = check_table_privilege(engine, s.target, privilege)) return refused;
        }
    }
    return std::nullopt;
}

}  // namespace

QueryResult exec_merge(Engine& engine, std::string_view text) {
    Result<MergeStatement> parsed = parse_merge(text);
    if (!parsed) return QueryResult::error(parsed.error());
    if (is_ledger_table(parsed->target)) return QueryResult::error(std::string(kLedgerImmutable));
    std::optional<std::size_t> table = find_table_index(engine.store(), parsed->target);
    if (!table) return QueryResult::error("MERGE: target '" + parsed->target + "' not found");
    if (std::optional<QueryResult> refused = missing_privilege(engine, *parsed)) return *refused;
    if (std::optional<QueryResult> refused = refusal(engine, *parsed, *table)) return *refused;
    return run_merge(engine, *parsed, *table);
}

}  // namespace kivdb
