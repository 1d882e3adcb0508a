// UPDATE.
#include "dml/update.h"

#include "core/error_fields.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/insert_statement.h"
#include "dml/joined_write.h"
#include "dml/ledger_tables.h"
#include "dml/partition_rows.h"
#include "dml/referential_actions.h"
#include "dml/returning.h"
#include "dml/row_selection.h"
#include "dml/trigger_firing.h"
#include "dml/unreadable_literals.h"
#include "dml/value_input.h"
#include "dml/write_context.h"
#include "query/point_index.h"
#include "schema/generated_columns.h"
#include "schema/partitions.h"
#include "schema/privileges.h"
#include "schema/serial_sequences.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The condition and the RETURNING list are views, not copies, so the text they point into must
// outlive this struct.
struct UpdateStatement {
    std::string table;
    WriteTargetForm form;  // alias and FROM list
    Assignments assignments;
    std::string_view condition;
    std::optional<std::string_view> returning;
};

// Clauses are located in the masked text and cut out of the original at the same offsets, so both
// must have the same length. The table name and the SET list are delimited first by what follows
// them, and a missing SET ends the parse.
Result<UpdateStatement> parse_update(std::string_view text, const std::string& masked) {
    UpdateStatement out;
    std::size_t pos = find_word(masked, "UPDATE").value_or(0) + 6;
    while (std::size_t ws = whitespace_length_at(text, pos)) pos += ws;
    // Comparing with pos accepts ONLY directly after UPDATE and ignores the word anywhere later in
    // the statement.
    if (find_word(masked, "ONLY", pos) == pos) {
        pos += 4;
        while (std::size_t ws = whitespace_length_at(text, pos)) pos += ws;
    }
    const std::size_t end = pos + name_until(text, pos, {}).size();
    out.table = read_qualified_name(text.substr(pos, end - pos)).name;
    std::optional<std::size_t> set = find_top_level_keyword(masked, "SET", end);
    if (!set) return Error{"Missing SET"};
    ConditionAndReturning tail = cut_condition(text, masked, *set);
    // The SET list runs to the nearest clause after it. The end starts at the end of the text and
    // is pulled back by WHERE, then RETURNING, then FROM, so for SET a = s.x FROM s WHERE a > 1 it
    // moves first to WHERE and then to FROM.
    std::size_t list_end = text.size();
    if (std::optional<std::size_t> w = find_top_level_keyword(masked, "WHERE", *set)) list_end = *w;
    if (tail.returning) {
        list_end = std::min(list_end, *find_top_level_keyword(masked, "RETURNING", *set));
    }
    out.form.alias = target_alias(text, end, *set);
    // A FROM beyond the list's end belongs to a later clause, as in WHERE a IS DISTINCT FROM b,
    // and must not be read as a source list.
    if (std::optional<std::size_t> from = find_top_level_keyword(masked, "FROM", *set);
        from && *from < list_end) {
        out.form.sources = trim(text.substr(*from + 4, list_end - *from - 4));
        list_end = *from;
    }
    Result<Assignments> assignments = parse_assignments(text.substr(*set + 3, list_end - *set - 3));
    if (!assignments) return Error{assignments.error()};
    out.assignments = std::move(*assignments);
    out.condition = tail.condition;
    out.returning = tail.returning;
    return out;
}

// A SET item with its expression compiled once for the statement.
struct ResolvedAssignment {
    std::size_t column;
    CompiledExpr expression;
    bool string_literal;  // the expression is a quoted text: its value is input text
    bool is_default;      // SET column = DEFAULT
};

// The whole item has to be the bare word in any letter case. A quoted 'DEFAULT' still carries its
// quotes here and stays an ordinary string.
bool is_default_item(std::string_view expression) {
    return iequals_ascii(trim(expression), "DEFAULT");
}

// SET column = DEFAULT: the column's default, or a SERIAL column's next number.
Result<Value> assigned_default(WriteContext& ctx, std::size_t column) {
    // Each call for a SERIAL column draws a number, and new_values calls this once per row, so
    // rows updated by one statement get different numbers.
    if (ctx.engine.store().tables[ctx.table].columns[column].value_type == ValueType::Serial) {
        return next_serial_value(ctx, column);
    }
    return default_for_column(ctx.engine, ctx.table, column);
}

// The evaluated text of a SET item read as the column's input.
Result<Value> assigned_cell(const ColumnDef& column, const Result<std::string>& text,
                            bool string_literal) {
    // An evaluation error is passed on before any conversion. Quoted input and computed text then
    // go through different readers, so the caller must say which of the two it has.
    if (!text) return Error{text.error()};
    return string_literal ? cell_for_column(column, *text)
                          : computed_cell_for_column(column, *text);
}

// Runs once before any row is chosen, so an unknown column or an unreadable literal fails the
// statement even when no row would match. The result keeps the order of the SET list.
Result<std::vector<ResolvedAssignment>> resolve(Engine& engine, const TableDef& def,
                                                const Assignments& list) {
    std::vector<ResolvedAssignment> out;
    for (const auto& [name, expression] : list) {
        std::optional<std::size_t> column = find_column_index(def, name);
        if (!column) return Error{"Column '" + name + "' not found"};
        const std::string_view written = trim(expression);
        // DEFAULT is recognised first and gets an empty expression, so the word never reaches the
        // expression compiler; new_values looks at is_default before it would evaluate anything.
        if (is_default_item(expression)) {
            out.push_back({*column, {}, false, true});
            continue;
        }
        if (auto refused = unreadable_literal_for(def.columns[*column], written)) {
            return Error{std::move(*refused)};
        }
        out.push_back({*column, engine.expr_cache.get(def, expression),
                       !written.empty() && written.front() == '\'', false});
    }
    return out;
}

// A GENERATED ALWAYS identity column keeps the values its sequence gave: SET may only name
// DEFAULT for it.
Status check_identity_assignments(const Engine& engine, std::size_t table,
                                  const Assignments& list) {
    const TableDef& def = engine.store().tables[table];
    for (const auto& [name, expression] : list) {
        const std::optional<std::size_t> column = find_column_index(def, name);
        // An unknown column is passed over here, because resolve and resolve_on_pair report it
        // with their own message.
        if (!column || is_default_item(expression)) continue;
        const std::string message =
            "column \"" + def.columns[*column].name + "\" can only be updated to DEFAULT";
        // Tested before the identity rule, so a generated column is answered with the extra detail
        // line.
        if (is_generated_column(engine, table, *column)) {
            return Error{with_detail(
                message, "Column \"" + def.columns[*column].name + "\" is a generated column.")};
        }
        if (is_identity_always(engine, table, *column)) return Error{message};
    }
    return ok_status();
}

// The row's new values: every expression sees the row as stored before the statement.
Result<std::vector<Value>> new_values(WriteContext& ctx, const std::vector<Value>& old,
                                      const std::vector<ResolvedAssignment>& assignments) {
    // Expressions read old while results go into a separate copy, so items cannot see each other's
    // results. With a = 1 and b = 2, SET a = b, b = a gives a = 2 and b = 1. Columns that are not
    // assigned keep their stored value.
    const TableDef& def = ctx.engine.store().tables[ctx.table];
    std::vector<Value> values = old;
    for (const ResolvedAssignment& a : assignments) {
        Result<Value> value =
            a.is_default ? assigned_default(ctx, a.column)
                         : assigned_cell(def.columns[a.column],
                                         evaluate_on_row(a.expression, def, old, &ctx.engine),
                                         a.string_literal);
        if (!value) return Error{value.error()};
        values[a.column] = std::move(*value);
    }
    return values;
}

// Writes the row's new values; under a partitioned `root`, a row whose new values belong to
// another partition moves there.
Status write_update(WriteContext& ctx, std::size_t row, std::vector<Value> values,
                    const std::vector<std::size_t>& columns,
                    const std::optional<std::size_t>& root) {
    // Without a root there is no partition to move to and the row is rewritten in place. With one,
    // new_home is asked using the finished values, since the assignment itself may have changed
    // the partition key. A moved row does not pass through update_one_row.
    if (root) {
        if (auto home = new_home(ctx.engine, *root, ctx.table, values)) {
            return move_row(ctx, row, *home, std::move(values));
        }
    }
    return update_one_row(ctx, row, std::move(values), columns);
}

// `root`: the partitioned table the statement names, when the context's table is it or one of
// its partitions; a row whose new values belong to another partition moves there.
Status update_rows(WriteContext& ctx, const std::vector<ResolvedAssignment>& assignments,
                   const std::vector<std::size_t>& rows, const std::optional<std::size_t>& root) {
    // Handles the chosen rows of one table and stops at the first failure. Rows already written
    // stay written at that point; undoing them is left to the caller, which holds the journal for
    // the whole statement.
    std::vector<std::size_t> columns;
    for (const ResolvedAssignment& a : assignments) columns.push_back(a.column);
    StatementBudget& budget = ctx.engine.statement().budget;
    for (std::size_t row : rows) {
        // Charged for each row, including dead ones, so a long update can be stopped between two
        // rows.
        if (Status within = budget.tick(); !within) return within;
        // The rows were chosen before the first write, and work done for an earlier row, such as a
        // trigger's statement, may have removed this one since.
        if (!row_is_live(ctx.engine, ctx.table, row)) continue;
        // The row is read now and not at selection, so a change made to it while an earlier row
        // was written is carried on instead of being overwritten with older values.
        Result<std::vector<Value>> values =
            new_values(ctx, ctx.engine.store().rows[ctx.table][row].copy_values(), assignments);
        if (!values) return Error{values.error()};
        if (Status done = write_update(ctx, row, std::move(*values), columns, root); !done) {
            return done;
        }
    }
    return ok_status();
}

// SERIAL is left out on purpose of the callers: plan_point_update refuses it as the column to
// change but adds it back for the key column.
bool is_integer_class(ValueType type) {
    return type == ValueType::Integer || type == ValueType::BigInt || type == ValueType::SmallInt;
}

// The refusals every UPDATE of the table meets before its rows are chosen.
bool is_immutable(const Engine& engine, std::size_t table) {
    // The set is looked up by lower-case name, so the stored spelling has to be folded first or a
    // table with capitals would not be found.
    return engine.immutable_tables.count(to_lower_ascii(engine.store().tables[table].name)) != 0;
}

// A SET item compiled against the pair relation of the paired road.
struct PairAssignment {
    std::size_t column;
    std::optional<RowExpression> expression;  // nothing: DEFAULT
    bool string_literal;
};

// The column on the left of each item is looked up in the target table alone, while the expression
// on the right is compiled against the pair and so can read the sources as well.
Result<std::vector<PairAssignment>> resolve_on_pair(Engine& engine, const TableDef& def,
                                                    const Relation& pair, const Assignments& list) {
    std::vector<PairAssignment> out;
    for (const auto& [name, expression] : list) {
        std::optional<std::size_t> column = find_column_index(def, name);
        if (!column) return Error{"Column '" + name + "' not found"};
        if (is_default_item(expression)) {
            out.push_back({*column, std::nullopt, false});
            continue;
        }
        Result<RowExpression> compiled =
            RowExpression::compile(engine, expression, pair, SubqueryReuse::EveryRow);
        if (!compiled) return Error{compiled.error()};
        const std::string_view written = trim(expression);
        out.push_back({*column, std::move(*compiled), !written.empty() && written.front() == '\''});
    }
    return out;
}

// The target row's new values, every expression reading the pair row it matched; the target
// part is the row as it stands now, as on the plain road.
Result<std::vector<Value>> pair_new_values(WriteContext& ctx, JoinedMatch& match,
                                           std::vector<PairAssignment>& assignments) {
    const TableDef& def = ctx.engine.store().tables[ctx.table];
    std::vector<Value> values = ctx.engine.store().rows[ctx.table][match.row].copy_values();
    // The stored row is brought to the table's column count so that each assigned index is in
    // range and the copy below fills the target part exactly. The pair must therefore have at
    // least that many cells, with the target's columns first.
    values.resize(def.columns.size());
    // The pair was built when the rows were matched. Refreshing its target part lets the
    // expressions see changes made to the row since then, while the source part stays as matched.
    std::copy(values.begin(), values.end(), match.pair.begin());
    for (PairAssignment& a : assignments) {
        Result<Value> value =
            a.expression ? assigned_cell(def.columns[a.column],
                                         a.expression->eval(ctx.engine, RowRef(match.pair)),
                                         a.string_literal)
                         : assigned_default(ctx, a.column);
        if (!value) return Error{value.error()};
        values[a.column] = std::move(*value);
    }
    return values;
}

// The condition is checked before the SET items, and the first refusal found is the one reported.
std::optional<QueryResult> reference_error_in(const Relation& pair, const UpdateStatement& s) {
    if (auto refused = reference_error(pair, s.condition)) return refused;
    for (const auto& assignment : s.assignments) {
        if (auto refused = reference_error(pair, assignment.second)) return refused;
    }
    return std::nullopt;
}

// UPDATE ... FROM and the other forms that read more than the target's own row: each target
// row is updated once, by the first source row it matches.
QueryResult update_joined(Engine& engine, std::size_t table, const UpdateStatement& s) {
    // Sources, expressions, condition and RETURNING are all prepared and the matches collected
    // before the journal exists, so errors up to there have no row writes to undo. From the write
    // loop on, a failing row reverts the whole journal.
    JoinedSources sources;
    if (Status loaded = load_joined_sources(engine, table, s.form, s.condition, sources); !loaded) {
        return QueryResult::error(loaded.error());
    }
    if (std::optional<QueryResult> refused = reference_error_in(sources.pair, s)) return *refused;
    const TableDef& def = engine.store().tables[table];
    Result<std::vector<PairAssignment>> assignments =
        resolve_on_pair(engine, def, sources.pair, s.assignments);
    if (!assignments) return QueryResult::error(assignments.error());
    Result<RowCondition> condition =
        RowCondition::compile(engine, s.condition, sources.pair, SubqueryReuse::EveryRow);
    if (!condition) return QueryResult::error(condition.error());
    Result<std::optional<ReturningList>> returning =
        compile_returning(engine, sources.pair, s.returning);
    if (!returning) return QueryResult::error(returning.error());

    const std::vector<std::size_t> tables = statement_tables(engine, table);
    Result<std::vector<JoinedMatch>> matches =
        match_targets(engine, sources, tables, *condition, s.condition);
    if (!matches) return QueryResult::error(matches.error());
    // A root is set only when the statement covers more than one table, which is what makes
    // write_update look for a new partition.
    const std::optional<std::size_t> root =
        tables.size() > 1 ? std::optional<std::size_t>(table) : std::nullopt;
    std::vector<std::size_t> columns;
    for (const PairAssignment& a : *assignments) columns.push_back(a.column);
    RowJournal journal(engine);
    std::uint64_t updated = 0;
    std::vector<RowValues> written;
    for (JoinedMatch& match : *matches) {
        if (Status within = engine.statement().budget.tick(); !within) {
            journal.revert();
            return QueryResult::error(within.error());
        }
        if (!row_is_live(engine, match.table, match.row)) continue;
        // Matches may lie in different partitions, so each gets its own context on the shared
        // journal. Its updated count and written rows then belong to this match alone.
        WriteContext ctx(engine, match.table, journal);
        Result<std::vector<Value>> values = pair_new_values(ctx, match, *assignments);
        Status done = values ? write_update(ctx, match.row, std::move(*values), columns, root)
                             : Status(Error{values.error()});
        // Done before the result is tested, because the context ends with this iteration and the
        // reference checks it still owes must reach the statement's journal.
        ctx.journal.hand_owed_checks_to(journal);
        if (!done) {
            journal.revert();
            return QueryResult::error(done.error());
        }
        updated += ctx.updated;
        // No written row means that nothing was stored, for instance because a BEFORE trigger
        // skipped it, and such a match adds no line to RETURNING.
        if (!*returning || ctx.written_rows.empty()) continue;
        RowValues row = written_values(ctx).back();
        // The target part is set to its fixed width so that the source cells land where the
        // RETURNING list expects them. With a target width of 3 and two source columns, the row
        // has five cells and the source's are at 3 and 4.
        row.resize(sources.target_width);
        const auto source_part = static_cast<std::ptrdiff_t>(sources.target_width);
        row.insert(row.end(), match.pair.begin() + source_part, match.pair.end());
        written.push_back(std::move(row));
    }
    if (std::optional<QueryResult> refused = settle_or_refuse(engine, journal)) return *refused;
    return joined_answer(engine, *returning, written, "UPDATE " + std::to_string(updated), updated,
                         journal);
}

}  // namespace

// The order is fixed: BEFORE triggers, a second look at the row, the serial counters, the write,
// then AFTER triggers. A skipped row returns success without being written, so callers must take
// the number of changed rows from the context and not from the status.
Status update_one_row(WriteContext& ctx, std::size_t row, std::vector<Value> values,
                      const std::vector<std::size_t>& assigned) {
    const Result<RowWrite> fired =
        fire_before_update(ctx.engine, ctx.journal, ctx.table, row, values);
    if (!fired) return Error{fired.error()};
    // A BEFORE trigger may have skipped or removed the row; its statements may have moved the
    // store.
    if (*fired == RowWrite::Skip || !row_is_live(ctx.engine, ctx.table, row)) return ok_status();
    const TableDef& def = ctx.engine.store().tables[ctx.table];
    for (std::size_t column : assigned) {
        // The column list holds what the statement assigned, so a SERIAL column that was not named
        // is not reported to its counter.
        if (def.columns[column].value_type == ValueType::Serial) {
            note_explicit_serial(ctx, column, values[column]);
        }
    }
    const bool after =
        has_triggers(ctx.engine, ctx.table, TriggerTiming::After, TriggerEvent::Update);
    // The old values are copied only when an AFTER trigger will need them, and the copy has to
    // come before rewrite_row replaces them in the store.
    std::vector<Value> before_write;
    if (after) before_write = ctx.engine.store().rows[ctx.table][row].copy_values();
    if (Status done = rewrite_row(ctx, row, std::move(values)); !done) return done;
    if (!after) return ok_status();
    return fire_after_update(ctx.engine, ctx.journal, ctx.table, row, before_write);
}

// Refusals come first, then the choice between the joined and the plain road, then the selection
// of rows, and only then the writes. All tables of the statement share one journal, so a failure
// in the third partition also undoes the first two.
QueryResult exec_update(Engine& engine, std::string_view text) {
    std::string masked = mask_upper(text);
    Result<UpdateStatement> parsed = parse_update(text, masked);
    if (!parsed) return QueryResult::error(parsed.error());
    // Decided by name before the store is searched, so the answer for a ledger table does not
    // depend on finding it there.
    if (is_ledger_table(parsed->table)) return QueryResult::error(std::string(kLedgerImmutable));
    std::optional<std::size_t> table = find_table_named(engine.store(), parsed->table);
    if (!table) return QueryResult::error("Table '" + parsed->table + "' not found");
    if (auto refused = check_table_privilege(engine, parsed->table, "UPDATE")) return *refused;
    // Tested after the privilege check, so a user without the UPDATE right gets that refusal and
    // not this one.
    if (is_immutable(engine, *table)) {
        return QueryResult::error("cannot UPDATE immutable table '" + parsed->table + "'");
    }
    if (Status allowed = check_identity_assignments(engine, *table, parsed->assignments);
        !allowed) {
        return QueryResult::error(allowed.error(), "428C9");
    }
    // The condition and each SET expression are judged together, since one of them needing more
    // than the target's own row is a matter for the whole statement.
    std::vector<std::string_view> texts{parsed->condition};
    for (const auto& assignment : parsed->assignments) texts.push_back(assignment.second);
    if (needs_joined_road(parsed->form, texts)) {
        return update_joined(engine, *table, *parsed);
    }
    const TableDef& def = engine.store().tables[*table];
    Result<std::vector<ResolvedAssignment>> assignments = resolve(engine, def, parsed->assignments);
    if (!assignments) return QueryResult::error(assignments.error());
    Result<RowFilter> filter = RowFilter::compile(engine, def, parsed->condition);
    if (!filter) return QueryResult::error(filter.error());
    Result<std::optional<ReturningList>> compiled =
        compile_returning(engine, *table, parsed->returning);
    if (!compiled) return QueryResult::error(compiled.error());
    std::optional<ReturningList>& returning = *compiled;

    // Every row is chosen before any changes: a row moved to a later partition is not met again.
    const std::vector<std::size_t> tables = statement_tables(engine, *table);
    Result<std::vector<std::vector<std::size_t>>> selected =
        select_statement_rows(engine, tables, *filter, parsed->condition);
    if (!selected) return QueryResult::error(selected.error());
    // Entry t holds the rows chosen in tables[t]; the write loop relies on the two lists running
    // in parallel.
    const std::vector<std::vector<std::size_t>>& chosen = *selected;
    const std::optional<std::size_t> root =
        tables.size() > 1 ? std::optional<std::size_t>(*table) : std::nullopt;
    RowJournal journal(engine);
    std::uint64_t updated = 0;
    std::vector<std::vector<Value>> written;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        WriteContext ctx(engine, tables[t], journal);
        Status done = update_rows(ctx, *assignments, chosen[t], root);
        // As on the joined road, owed checks move to the shared journal before the context ends,
        // whatever the result was.
        ctx.journal.hand_owed_checks_to(journal);
        if (!done) {
            journal.revert();
            return QueryResult::error(done.error());
        }
        updated += ctx.updated;
        if (!returning) continue;
        for (std::vector<Value>& values : written_values(ctx)) written.push_back(std::move(values));
    }
    // Reference checks are settled after the last table, so they judge the finished statement and
    // not a state halfway through it.
    if (std::optional<QueryResult> refused = settle_or_refuse(engine, journal)) return *refused;
    std::string tag = "UPDATE " + std::to_string(updated);
    if (!returning) return QueryResult::command(tag, updated);
    QueryResult result = returning->answer(engine, written, tag, updated);
    // The RETURNING list is evaluated after the writes, so an error in it must still take the
    // changes back.
    if (!result.ok) journal.revert();
    return result;
}

// Plans adding delta to one integer column of the row with the given key, without writing the row.
// No plan means that the general path must handle the statement, including any error it deserves.
// A plan without a row means the key was looked up and does not exist, which is a finished answer
// of zero rows.
std::optional<PointUpdatePlan> plan_point_update(Engine& engine, std::string_view table,
                                                 std::string_view column, std::int64_t delta,
                                                 std::string_view key_column, std::int64_t key) {
    const std::optional<std::size_t> t = find_table_index(engine.store(), table);
    if (!t || is_immutable(engine, *t) || !partition_tables(engine, *t).empty()) {
        return std::nullopt;
    }
    // Triggers fire on the general path only, which also hands a trigger's own statements'
    // changes to the statement that fired it.
    if (!engine.statement().firing_journals.empty() ||
        has_triggers(engine, *t, TriggerTiming::Before, TriggerEvent::Update) ||
        has_triggers(engine, *t, TriggerTiming::After, TriggerEvent::Update)) {
        return std::nullopt;
    }
    const TableDef& def = engine.store().tables[*t];
    // Tables with row-level security are left to the general path, as nothing here looks at
    // policies.
    if (engine.rls_enabled_tables.count(to_lower_ascii(def.name)) != 0) return std::nullopt;
    const std::optional<std::size_t> c = find_column_index(def, column);
    const std::optional<std::size_t> k = find_column_index(def, key_column);
    // Changing the key column itself is declined, as are tables with generated columns, whose
    // values might depend on the changed one.
    if (!c || !k || *c == *k || !is_integer_class(def.columns[*c].value_type) ||
        is_identity_always(engine, *t, *c) || has_generated_columns(engine, *t)) {
        return std::nullopt;
    }
    const ValueType key_type = def.columns[*k].value_type;
    if (!is_integer_class(key_type) && key_type != ValueType::Serial) return std::nullopt;
    const KeyProbe probe = probe_key(engine, *t, *k, parse_value(std::to_string(key), key_type));
    // Declined says that the probe could not decide, which differs from Missing below, where the
    // key is known to be absent.
    if (probe.outcome == KeyLookup::Declined) return std::nullopt;
    PointUpdatePlan plan{*t, std::nullopt, *c, Value::null()};
    if (probe.outcome == KeyLookup::Missing) return plan;
    const CellView old = engine.store().rows[*t][probe.row].view(*c);
    // Adding to NULL or to a cell that holds no integer is left to the general path's expression
    // rules.
    if (old.is_null || !is_integer_class(old.value_type)) return std::nullopt;
    std::int64_t sum = 0;
    // A sum beyond 64 bits, such as 9223372036854775807 + 1, gives no plan instead of a wrapped
    // number.
    if (__builtin_add_overflow(old.int_val, delta, &sum)) return std::nullopt;
    // The sum goes through the column's own input rules, so a column narrower than 64 bits can
    // still refuse it. That too gives no plan, and the general path reports the error.
    Result<Value> value = cell_for_column(def.columns[*c], std::to_string(sum));
    if (!value) return std::nullopt;
    plan.row = probe.row;
    plan.value = std::move(*value);
    return plan;
}

// The plan holds the finished value and not the delta, so it must run on the store it was planned
// on. If 41 + 1 was planned as 42 and the cell changed in between, writing 42 would lose that
// change.
QueryResult point_update(Engine& engine, const PointUpdatePlan& plan) {
    if (!plan.row) return QueryResult::command("UPDATE 0", 0);
    WriteContext ctx(engine, plan.table);
    std::vector<Value> values = engine.store().rows[plan.table][*plan.row].copy_values();
    values[plan.column] = plan.value;
    // Calls rewrite_row directly, without triggers or partition moves, which holds only because
    // the planner turned such tables away.
    Status done = rewrite_row(ctx, *plan.row, std::move(values));
    // Checks are settled only after a successful write, and a failure of either step reverts this
    // context's own journal.
    if (done) done = settle_reference_checks(engine, ctx.journal);
    if (!done) {
        ctx.journal.revert();
        return QueryResult::error(done.error());
    }
    return QueryResult::command("UPDATE " + std::to_string(ctx.updated), ctx.updated);
}

}  // namespace kivdb
