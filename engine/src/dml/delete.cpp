// DELETE.
#include "dml/delete.h"

#include <algorithm>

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
#include "schema/privileges.h"
#include "state/engine.h"

namespace kivdb {

// Removes the rows a DELETE selects and applies the ON DELETE actions and triggers that go with
// them. exec_delete resolves the table and its condition, then either filters the target's own
// rows or passes the statement to delete_joined, which pairs target rows with source rows. Both
// roads choose their rows before the first one goes, then hand them one at a time to
// delete_one_row. One RowJournal spans the statement, so a failure at a late row can undo the
// earlier ones. Checks are settled after the last row, and RETURNING is answered from values
// copied before removal.
Result<std::optional<std::vector<Value>>> delete_one_row(Engine& engine, RowJournal& journal,
                                                         std::size_t table, std::size_t row,
                                                         RowSet& removed) {
    const Result<RowWrite> before = fire_before_delete(engine, journal, table, row);
    if (!before) return Error{before.error()};
    // A BEFORE trigger may have skipped the row, or its statements removed it already.
    if (*before == RowWrite::Skip || !row_is_live(engine, table, row)) {
        return std::optional<std::vector<Value>>();
    }
    // Copied after the BEFORE triggers, so changes they made to the row are included, and before
    // the removal, so the answer does not depend on what the store keeps of a dead row.
    std::vector<Value> values = engine.store().rows[table][row].copy_values();
    // The actions can reach rows the same statement has also chosen, which is why both callers
    // test row_is_live before each call.
    if (Status done = delete_row_with_actions(engine, journal, table, row, removed); !done) {
        return Error{done.error()};
    }
    // A failure here leaves the row already removed in the store; only the caller's revert brings
    // it back.
    if (Status fired = fire_after_delete(engine, journal, table, row); !fired) {
        return Error{fired.error()};
    }
    return std::optional<std::vector<Value>>(std::move(values));
}

namespace {

// The alias and USING list between the target's name (ending at `end`) and WHERE / RETURNING.
WriteTargetForm delete_form(std::string_view text, std::string_view masked, std::size_t end) {
    // Ends at whichever of WHERE and RETURNING comes first, or at the end of the text when neither
    // is there.
    std::size_t stop = text.size();
    for (std::string_view word : {"WHERE", "RETURNING"}) {
        if (std::optional<std::size_t> at = find_top_level_keyword(masked, word, end)) {
            stop = std::min(stop, *at);
        }
    }
    while (stop > end && (text[stop - 1] == ';' || whitespace_length_at(text, stop - 1) > 0)) {
        --stop;
    }
    WriteTargetForm form;
    std::size_t alias_end = stop;
    // A USING at or past `stop` belongs to the condition or the RETURNING list and is not a source
    // list. In "DELETE FROM t a USING u WHERE a.id = u.id", `end` is 13, USING is at 16 and `stop`
    // is 23 once the blank is trimmed, so the sources are "u" and the alias is read from 13 to 16.
    if (std::optional<std::size_t> at = find_top_level_keyword(masked, "USING", end);
        at && *at < stop) {
        form.sources = trim(text.substr(*at + 5, stop - *at - 5));
        alias_end = *at;
    }
    form.alias = target_alias(text, end, alias_end);
    return form;
}

// DELETE ... USING and the other forms that read more than the target's own row: the target
// rows some source row matches, each removed once.
QueryResult delete_joined(Engine& engine, std::size_t table, const WriteTargetForm& form,
                          const ConditionAndReturning& tail) {
    JoinedSources sources;
    if (Status loaded = load_joined_sources(engine, table, form, tail.condition, sources);
        !loaded) {
        return QueryResult::error(loaded.error());
    }
    // The sources have to be loaded first: the condition and the RETURNING list are both compiled
    // against the joined row they describe, `sources.pair`.
    if (auto refused = reference_error(sources.pair, tail.condition)) return *refused;
    Result<RowCondition> condition =
        RowCondition::compile(engine, tail.condition, sources.pair, SubqueryReuse::EveryRow);
    if (!condition) return QueryResult::error(condition.error());
    Result<std::optional<ReturningList>> returning =
        compile_returning(engine, sources.pair, tail.returning);
    if (!returning) return QueryResult::error(returning.error());

    const std::vector<std::size_t> tables = statement_tables(engine, table);
    // Matching finishes before any row is removed, so the deletions and their triggers cannot
    // change which rows are chosen.
    Result<std::vector<JoinedMatch>> matches =
        match_targets(engine, sources, tables, *condition, tail.condition);
    if (!matches) return QueryResult::error(matches.error());
    RowJournal journal{engine};
    RowSet removed;
    std::vector<RowValues> removed_rows;
    std::uint64_t count = 0;
    for (JoinedMatch& match : *matches) {
        // Earlier rows of the loop are already gone when the budget runs out, so stopping has to
        // revert them.
        if (Status within = engine.statement().budget.tick(); !within) {
            journal.revert();
            return QueryResult::error(within.error());
        }
        // Taken by an earlier cascade, or by a trigger's statement.
        if (!row_is_live(engine, match.table, match.row)) continue;
        Result<std::optional<std::vector<Value>>> done =
            delete_one_row(engine, journal, match.table, match.row, removed);
        if (!done) {
            journal.revert();
            return QueryResult::error(done.error());
        }
        // A row that a BEFORE trigger skipped or removed is neither counted nor returned.
        if (!*done) continue;
        ++count;
        // The target's columns lead the pair. They are overwritten with the values read at
        // removal, since a trigger may have changed the row after it was matched; the source
        // columns behind them stay as matched.
        std::copy_n((*done)->begin(), std::min((*done)->size(), sources.target_width),
                    match.pair.begin());
        removed_rows.push_back(std::move(match.pair));
    }
    if (std::optional<QueryResult> refused = settle_or_refuse(engine, journal)) return *refused;
    return joined_answer(engine, *returning, removed_rows, "DELETE " + std::to_string(count), count,
                         journal);
}

}  // namespace

QueryResult exec_delete(Engine& engine, std::string_view text) {
    // Positions found in the masked copy are used directly on `text`, so the two must stay aligned
    // byte for byte.
    std::string masked = mask_upper(text);
    std::optional<std::size_t> from = find_word(masked, "FROM");
    if (!from) return QueryResult::error("Missing FROM");
    std::size_t pos = *from + 4;
    while (std::size_t ws = whitespace_length_at(text, pos)) pos += ws;
    if (find_word(masked, "ONLY", pos) == pos) {
        pos += 4;
        while (std::size_t ws = whitespace_length_at(text, pos)) pos += ws;
    }
    const std::size_t end = pos + name_until(text, pos, ";").size();
    std::string name = read_qualified_name(text.substr(pos, end - pos)).name;
    // Tested before the look-up, so a ledger table gets this answer whether or not the store holds
    // a table of that name.
    if (is_ledger_table(name)) return QueryResult::error(std::string(kLedgerImmutable));

    std::optional<std::size_t> table = find_table_named(engine.store(), name);
    if (!table) return QueryResult::error("Table '" + name + "' not found");
    if (auto refused = check_table_privilege(engine, name, "DELETE")) return *refused;
    // The set is keyed by the lower-cased stored name, so the spelling used in the statement does
    // not matter.
    if (engine.immutable_tables.count(to_lower_ascii(engine.store().tables[*table].name)) != 0) {
        return QueryResult::error("cannot DELETE from immutable table '" + name + "'");
    }
    ConditionAndReturning tail = cut_condition(text, masked, end);
    const WriteTargetForm form = delete_form(text, masked, end);
    if (needs_joined_road(form, {tail.condition})) {
        return delete_joined(engine, *table, form, tail);
    }
    const TableDef& def = engine.store().tables[*table];
    // The filter and the RETURNING list are compiled before the journal exists: an error in either
    // returns with nothing to undo.
    Result<RowFilter> filter = RowFilter::compile(engine, def, tail.condition);
    if (!filter) return QueryResult::error(filter.error());
    Result<std::optional<ReturningList>> compiled =
        compile_returning(engine, *table, tail.returning);
    if (!compiled) return QueryResult::error(compiled.error());
    std::optional<ReturningList>& returning = *compiled;

    // A partitioned table's rows are its own and its partitions', all chosen before any goes.
    const std::vector<std::size_t> tables = statement_tables(engine, *table);
    // chosen[t] holds row positions within tables[t]; the two lists run in parallel.
    Result<std::vector<std::vector<std::size_t>>> selected =
        select_statement_rows(engine, tables, *filter, tail.condition);
    if (!selected) return QueryResult::error(selected.error());
    const std::vector<std::vector<std::size_t>>& chosen = *selected;
    RowJournal journal{engine};
    RowSet removed;
    std::vector<std::vector<Value>> removed_values;
    std::uint64_t count = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        for (std::size_t row : chosen[t]) {
            if (Status within = engine.statement().budget.tick(); !within) {
                journal.revert();
                return QueryResult::error(within.error());
            }
            // Taken by an earlier cascade, or by a trigger's statement.
            if (!row_is_live(engine, tables[t], row)) continue;
            Result<std::optional<std::vector<Value>>> done =
                delete_one_row(engine, journal, tables[t], row, removed);
            if (!done) {
                journal.revert();
                return QueryResult::error(done.error());
            }
            if (*done) {
                removed_values.push_back(std::move(**done));
                ++count;
            }
        }
    }
    if (std::optional<QueryResult> refused = settle_or_refuse(engine, journal)) return *refused;
    std::string tag = "DELETE " + std::to_string(count);
    if (!returning) return QueryResult::command(tag, count);
    // The RETURNING expressions run after the rows are gone and may still fail, in which case the
    // whole deletion is undone.
    QueryResult result = returning->answer(engine, removed_values, tag, count);
    if (!result.ok) journal.revert();
    return result;
}

}  // namespace kivdb
