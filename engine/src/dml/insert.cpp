// INSERT: building rows from written values, query rows or defaults, and storing them.
#include "dml/insert.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <span>

#include "core/error_fields.h"
#include "core/number_text.h"
#include "core/text_util.h"
#include "crypto/table_chain.h"
#include "dml/generated_values.h"
#include "dml/insert_statement.h"
#include "dml/ledger_tables.h"
#include "dml/on_conflict.h"
#include "dml/referential_actions.h"
#include "dml/returning.h"
#include "dml/row_cap.h"
#include "dml/trigger_firing.h"
#include "dml/unreadable_literals.h"
#include "dml/value_input.h"
#include "dml/write_context.h"
#include "schema/generated_columns.h"
#include "schema/privileges.h"
#include "schema/serial_sequences.h"
#include "state/engine.h"
#include "state/nested_statement.h"

namespace kivdb {

namespace {

// Turns the written values, query rows or defaults of an INSERT into complete rows and stores
// them. insert_into checks the whole statement first, then each tuple becomes a GivenRow,
// complete_row fills what was left out, and place_row runs triggers, generated columns and
// conflict handling before storing. The rows share one WriteContext, whose journal undoes them
// together when one fails. VALUES lists made only of literals can be read ahead into LiteralItems,
// which replaces the evaluation of items but joins the same path afterwards.
Result<std::vector<std::size_t>> target_positions(const TableDef& def,
                                                  const std::vector<std::string>& names) {
    std::vector<std::size_t> positions;
    if (names.empty()) {
        // Without a column list, item i goes to column i.
        for (std::size_t c = 0; c < def.columns.size(); ++c) positions.push_back(c);
        return positions;
    }
    for (const std::string& name : names) {
        std::optional<std::size_t> at = find_column_index(def, name);
        if (!at) return Error{"Column '" + name + "' not found"};
        positions.push_back(*at);
    }
    return positions;
}

Error too_many_values() { return Error{"INSERT has more expressions than target columns"}; }

// One evaluated item into its column of the given row.
Status give_item(WriteContext& ctx, GivenRow& given, std::size_t position, ItemValue::Kind kind,
                 std::string_view text, bool quoted) {
    // Default leaves the slot unset, which complete_row later reads as "not given", whereas Null
    // stores a given NULL that keeps an ordinary column's default from applying.
    switch (kind) {
        case ItemValue::Kind::Default:
            break;
        case ItemValue::Kind::Null:
            given[position] = Value::null();
            break;
        case ItemValue::Kind::Text: {
            const ColumnDef& col = ctx.engine.store().tables[ctx.table].columns[position];
            Result<Value> value = value_for_column(col, text, quoted);
            if (!value) return Error{value.error()};
            given[position] = std::move(*value);
            break;
        }
    }
    return ok_status();
}

// The given row of one tuple of `count` items: `give(i, into)` hands item i to `into`, which
// stores it in its column (by way of give_item).
template <class Give>
Result<GivenRow> given_from(WriteContext& ctx, const std::vector<std::size_t>& positions,
                            std::size_t count, const Give& give) {
    // Too many items are refused, but fewer are accepted and the remaining columns stay unset.
    // With positions {2, 0}, the tuple (7, 8) puts 7 in column 2 and 8 in column 0, and the tuple
    // (7) leaves column 0 to its default.
    if (count > positions.size()) return too_many_values();
    GivenRow given(ctx.engine.store().tables[ctx.table].columns.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto into = [&](ItemValue::Kind kind, std::string_view text, bool quoted) {
            return give_item(ctx, given, positions[i], kind, text, quoted);
        };
        if (Status given_item = give(i, into); !given_item) return Error{given_item.error()};
    }
    return given;
}

Result<GivenRow> given_from_items(WriteContext& ctx, const std::vector<std::size_t>& positions,
                                  const std::vector<std::string_view>& items) {
    return given_from(ctx, positions, items.size(), [&](std::size_t i, const auto& into) {
        // Items are evaluated one at a time, left to right, and each is stored before the next is
        // evaluated. `into` must be called while `item` is alive, because it receives a view of
        // the item's text.
        Result<ItemValue> item = evaluate_item(ctx.engine, items[i]);
        if (!item) return Status{Error{item.error()}};
        return into(item->kind, item->text, item->quoted);
    });
}

// given_from_items for a tuple whose items were read ahead.
Result<GivenRow> given_from_literals(WriteContext& ctx, const std::vector<std::size_t>& positions,
                                     const LiteralItems& literals,
                                     std::span<const LiteralItems::Item> items) {
    return given_from(ctx, positions, items.size(), [&](std::size_t i, const auto& into) {
        // The kinds and the text were settled when the tuple was read ahead, so no evaluation
        // happens here; only the conversion to the column's type can fail.
        return into(items[i].kind, literals.content(items[i]), items[i].quoted);
    });
}

Result<GivenRow> given_from_cells(WriteContext& ctx, const std::vector<std::size_t>& positions,
                                  const ResultRow& cells) {
    // A query row has no way to say DEFAULT: each of its cells becomes a given value, and only
    // columns beyond the row's width are left unset.
    if (cells.size() > positions.size()) return too_many_values();
    GivenRow given(ctx.engine.store().tables[ctx.table].columns.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const ColumnDef& col = ctx.engine.store().tables[ctx.table].columns[positions[i]];
        Result<Value> value = cell_for_column(col, cells[i]);
        if (!value) return Error{value.error()};
        given[positions[i]] = std::move(*value);
    }
    return given;
}

// Stores a row that passed its BEFORE triggers, then runs its AFTER triggers. A row routed to a
// partition is not a row of the target table, so the target's AFTER triggers do not see it.
Status store_and_fire_after(WriteContext& ctx, std::vector<Value> row) {
    const Result<WrittenRow> written = store_new_row(ctx, std::move(row));
    if (!written) return Error{written.error()};
    // Noted before the AFTER triggers run, together with the table the row landed in, which may be
    // a partition and not ctx.table.
    ctx.written_rows.push_back(*written);
    if (written->table != ctx.table) return ok_status();
    return fire_after_insert(ctx.engine, ctx.journal, ctx.table, written->row);
}

// Stores one built row, or settles it under ON CONFLICT. BEFORE INSERT triggers see the row
// (and may change it, or skip it) before any check.
Status place_row(WriteContext& ctx, ConflictHandler* conflict, std::vector<Value> row) {
    const Result<RowWrite> fired = fire_before_insert(ctx.engine, ctx.journal, ctx.table, row);
    if (!fired) return Error{fired.error()};
    if (*fired == RowWrite::Skip) return ok_status();
    // Runs after the BEFORE triggers so the expressions see the columns as the triggers left them,
    // and before the checks and the conflict search so both see the computed values.
    if (Status generated = fill_generated(ctx.engine, ctx.table, row); !generated) {
        return generated;
    }
    if (conflict) {
        // A row that breaks NOT NULL or a CHECK is refused before any conflict settles it.
        if (Status valid = check_new_row(ctx, row); !valid) return valid;
        Result<std::optional<std::size_t>> existing = conflict->find_conflicting_row(ctx, row);
        if (!existing) return Error{existing.error()};
        if (*existing) {
            // DO NOTHING ends here: nothing is stored and no written row is noted, so RETURNING
            // does not show the row.
            if (!conflict->do_update()) return ok_status();
            return conflict->apply_update(ctx, **existing, row);
        }
    }
    if (Status stored = store_and_fire_after(ctx, std::move(row)); !stored) return stored;
    // A row position has meaning only within its own table, so a row routed to a partition is not
    // noted with the handler. The last written row is the one store_and_fire_after has just added.
    if (conflict && ctx.written_rows.back().table == ctx.table) {
        conflict->note_inserted(ctx.written_rows.back().row);
    }
    return ok_status();
}

std::optional<ConflictHandler> conflict_handler(const InsertStatement& s) {
    if (!s.on_conflict) return std::nullopt;
    // Built in place, once per statement: the rows of one INSERT share the handler, so what
    // note_inserted records for one row is there when later rows are settled.
    return std::optional<ConflictHandler>(std::in_place, *s.on_conflict);
}

// Completes and places one given row.
Status place_given(WriteContext& ctx, ConflictHandler* conflict, Result<GivenRow> given) {
    // The tuple arrives as a Result, so the callers can pass the building step straight in and
    // have its failure reported here.
    if (!given) return Error{given.error()};
    Result<std::vector<Value>> row = complete_row(ctx, std::move(*given));
    if (!row) return Error{row.error()};
    return place_row(ctx, conflict, std::move(*row));
}

Status insert_values(WriteContext& ctx, const InsertStatement& s,
                     const std::vector<std::size_t>& positions, const LiteralItems* literals) {
    std::optional<ConflictHandler> conflict = conflict_handler(s);
    ConflictHandler* handler = conflict ? &*conflict : nullptr;
    // With literals read ahead, s.tuples is not consulted again. On either road a tuple is built
    // only after the tuple before it has been placed, so a failure in the third tuple comes after
    // two rows were handled, and insert_into has to revert them.
    if (literals) {
        for (std::size_t t = 0; t < literals->tuple_count(); ++t) {
            Status placed = place_given(
                ctx, handler, given_from_literals(ctx, positions, *literals, literals->tuple(t)));
            if (!placed) return placed;
        }
        return ok_status();
    }
    for (const std::vector<std::string_view>& tuple : s.tuples) {
        Status placed = place_given(ctx, handler, given_from_items(ctx, positions, tuple));
        if (!placed) return placed;
    }
    return ok_status();
}

Status insert_query_rows(WriteContext& ctx, const InsertStatement& s,
                         const std::vector<std::size_t>& positions) {
    // Checked on the query's text before it runs, so a refusal costs no reading of rows.
    if (auto refused =
            unreadable_select_literals(ctx.engine.store().tables[ctx.table], positions, s.query)) {
        return Error{std::move(*refused)};
    }
    // The query runs to its end and its rows are held before the first one is placed. An INSERT
    // that selects from its own target therefore does not read the rows it adds.
    QueryResult rows = run_nested_statement(ctx.engine, s.query);
    if (!rows.ok) return Error{"INSERT...SELECT failed: " + rows.message};
    std::optional<ConflictHandler> conflict = conflict_handler(s);
    StatementBudget& budget = ctx.engine.statement().budget;
    for (const ResultRow& cells : rows.rows) {
        // The nested query has finished by now, so the placing of its rows is counted against the
        // budget separately.
        if (Status within = budget.tick(); !within) return within;
        Status placed = place_given(ctx, conflict ? &*conflict : nullptr,
                                    given_from_cells(ctx, positions, cells));
        if (!placed) return placed;
    }
    return ok_status();
}

Status insert_defaults(WriteContext& ctx) {
    // All slots are left unset, so complete_row takes a serial value or the default for each
    // column.
    GivenRow given(ctx.engine.store().tables[ctx.table].columns.size());
    Result<std::vector<Value>> row = complete_row(ctx, std::move(given));
    if (!row) return Error{row.error()};
    return place_row(ctx, nullptr, std::move(*row));
}

// Whether every tuple of a VALUES list leaves item i out or writes DEFAULT there (`literals`:
// the tuples as read ahead).
bool all_default_at(const InsertStatement& s, const LiteralItems* literals, std::size_t i) {
    // For the tuples (1, DEFAULT) and (2), item 1 answers true, since one tuple writes DEFAULT and
    // the other stops short of it, while item 0 answers false because of the 1.
    if (literals) {
        for (std::size_t t = 0; t < literals->tuple_count(); ++t) {
            const std::span<const LiteralItems::Item> tuple = literals->tuple(t);
            if (i < tuple.size() && tuple[i].kind != ItemValue::Kind::Default) return false;
        }
        return true;
    }
    // The same test on the written text, for a statement whose items were not read ahead.
    return std::all_of(s.tuples.begin(), s.tuples.end(), [&](const auto& tuple) {
        return i >= tuple.size() || iequals_ascii(trim(tuple[i]), "DEFAULT");
    });
}

// An explicit value for a GENERATED ALWAYS identity column is refused unless the statement says
// OVERRIDING SYSTEM VALUE; DEFAULT in its place asks for the next value.
// A generated column takes no written value at all, whatever OVERRIDING says.
Status check_identity_values(const Engine& engine, std::size_t table, const InsertStatement& s,
                             const LiteralItems* literals,
                             const std::vector<std::size_t>& positions) {
    if (s.on_conflict) {
        // DO UPDATE may set a generated column only to DEFAULT, which computes it again.
        const TableDef& def = engine.store().tables[table];
        for (const auto& [name, expression] : s.on_conflict->assignments) {
            const std::optional<std::size_t> column = find_column_index(def, name);
            // An unknown column name is passed over here, since this loop looks only for generated
            // columns.
            if (!column || !is_generated_column(engine, table, *column) ||
                iequals_ascii(trim(expression), "DEFAULT")) {
                continue;
            }
            return Error{with_detail(
                "column \"" + def.columns[*column].name + "\" can only be updated to DEFAULT",
                "Column \"" + def.columns[*column].name + "\" is a generated column.")};
        }
    }
    // DEFAULT VALUES writes no items, so there is nothing below to refuse.
    if (s.form == InsertForm::DefaultValues) return ok_status();
    // `i` is the item's place in a tuple and positions[i] the column it goes to; the two differ as
    // soon as a column list reorders or leaves out columns.
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (!is_generated_column(engine, table, positions[i])) continue;
        // Only a VALUES list can write DEFAULT, so a SELECT that targets a generated column is
        // refused without looking at its rows.
        if (s.form == InsertForm::Values && all_default_at(s, literals, i)) continue;
        const std::string& name = engine.store().tables[table].columns[positions[i]].name;
        return Error{with_detail("cannot insert a non-DEFAULT value into column \"" + name + "\"",
                                 "Column \"" + name + "\" is a generated column.")};
    }
    // Placed after the loop over generated columns, so that OVERRIDING SYSTEM VALUE lifts the
    // identity rule alone.
    if (s.overriding == Overriding::SystemValue) return ok_status();
    if (s.overriding == Overriding::UserValue) {
        return Error{"OVERRIDING USER VALUE is not supported"};
    }
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (!is_identity_always(engine, table, positions[i])) continue;
        if (s.form == InsertForm::Values && all_default_at(s, literals, i)) continue;
        return Error{"cannot insert a non-DEFAULT value into column \"" +
                     engine.store().tables[table].columns[positions[i]].name + "\""};
    }
    return ok_status();
}

// The insert into the table at position `table`, which the statement names; with `literals`,
// its VALUES items as read ahead.
QueryResult insert_into(Engine& engine, std::size_t table, const InsertStatement& s,
                        const LiteralItems* literals = nullptr) {
    // Privileges, columns, identity rules and RETURNING are all settled before the WriteContext is
    // made, so the early returns have no rows to undo.
    if (auto refused = check_table_privilege(engine, s.table, "INSERT")) return *refused;
    Result<std::vector<std::size_t>> positions =
        target_positions(engine.store().tables[table], s.columns);
    if (!positions) return QueryResult::error(positions.error());
    if (Status allowed = check_identity_values(engine, table, s, literals, *positions); !allowed) {
        const bool unbuilt = s.overriding == Overriding::UserValue;
        return QueryResult::error(allowed.error(), unbuilt ? "0A000" : "428C9");
    }

    Result<std::optional<ReturningList>> compiled = compile_returning(engine, table, s.returning);
    if (!compiled) return QueryResult::error(compiled.error());
    std::optional<ReturningList>& returning = *compiled;
    WriteContext ctx(engine, table);
    Status done = s.form == InsertForm::Values   ? insert_values(ctx, s, *positions, literals)
                  : s.form == InsertForm::Select ? insert_query_rows(ctx, s, *positions)
                                                 : insert_defaults(ctx);
    // Reference checks wait until all rows are in, so a row may refer to another row of the same
    // statement. They are skipped when placing already failed, and either failure reverts
    // everything.
    if (done) done = settle_reference_checks(engine, ctx.journal);
    if (!done) {
        ctx.journal.revert();
        return QueryResult::error(done.error());
    }
    // Rows updated through ON CONFLICT count along with inserted ones: 2 inserted and 1 updated
    // answer "INSERT 0 3".
    std::uint64_t total = ctx.inserted + ctx.updated;
    std::string tag = "INSERT 0 " + std::to_string(total);
    QueryResult result = returning ? returning->answer(engine, written_values(ctx), tag, total)
                                   : QueryResult::command(tag, total);
    // RETURNING is evaluated on rows already stored, so its failure must take them out again.
    if (!result.ok) {
        ctx.journal.revert();
        return result;
    }
    // Reached only once nothing can fail any more, and passed the inserted rows alone, since an
    // update adds no row to the table.
    count_capped_rows(engine, table, ctx.inserted);
    return result;
}

QueryResult missing_table(const InsertStatement& s) {
    return QueryResult::error("Table '" + s.table + "' not found");
}

QueryResult run_insert(Engine& engine, const InsertStatement& s) {
    const std::optional<std::size_t> table = find_table_index(engine.store(), s.table);
    return table ? insert_into(engine, *table, s) : missing_table(s);
}

bool is_immutable(const Engine& engine, std::size_t table) {
    // The set holds lower-cased names, so the stored name is folded before the look-up.
    return engine.immutable_tables.count(to_lower_ascii(engine.store().tables[table].name)) != 0;
}

bool is_bare_literal(std::string_view item) {
    // Quoted strings are not accepted here; a value written as one sends literal_row_statement's
    // caller away empty-handed.
    return iequals_ascii(item, "NULL") || iequals_ascii(item, "TRUE") ||
           iequals_ascii(item, "FALSE") || parse_float_literal(item).has_value();
}

}  // namespace

// Fills the row column by column, in table order. For columns (id serial, name, qty) with only
// name given as 'a', id draws the next serial value, name takes 'a' and qty takes its default. The
// first default that fails ends the work.
Result<std::vector<Value>> complete_row(WriteContext& ctx, GivenRow given) {
    std::vector<Value> row(given.size());
    const std::size_t columns = given.size();
    for (std::size_t c = 0; c < columns; ++c) {
        bool serial =
            ctx.engine.store().tables[ctx.table].columns[c].value_type == ValueType::Serial;
        // A serial column draws its next value when it is left out and also when NULL is given for
        // it.
        if (serial && (!given[c] || given[c]->is_null)) {
            row[c] = next_serial_value(ctx, c);
        } else if (given[c]) {
            // Must come before the move below, which empties the given value. Identity columns are
            // left out: an explicit value for one of them is stored without being noted.
            if (serial && !is_identity(ctx.engine, ctx.table, c)) {
                note_explicit_serial(ctx, c, *given[c]);
            }
            row[c] = std::move(*given[c]);
        } else {
            Result<Value> value = default_for_column(ctx.engine, ctx.table, c);
            if (!value) return Error{value.error()};
            row[c] = std::move(*value);
        }
    }
    return row;
}

Status place_new_row(WriteContext& ctx, std::vector<Value> row) {
    // Takes a row that is already complete, with one value per column, and runs it through the
    // triggers, generated columns and storing without any conflict handling.
    return place_row(ctx, nullptr, std::move(row));
}

QueryResult exec_insert(Engine& engine, std::string_view text) {
    Result<InsertStatement> parsed = parse_insert(text);
    // Comes before the table look-up, because a ledger insert is recorded by its text and goes
    // through none of the row steps.
    if (!parsed) return QueryResult::error(parsed.error());
    // The ledger tables keep audit entries, not rows.
    if (is_ledger_table(parsed->table)) return record_ledger_insert(engine, text);
    const std::optional<std::size_t> table = find_table_named(engine.store(), parsed->table);
    if (!table) return missing_table(*parsed);
    QueryResult result = insert_into(engine, *table, *parsed);
    // Hashed only after the insert succeeded, so a refused or reverted statement leaves no link in
    // the table's chain.
    if (result.ok && is_immutable(engine, *table)) {
        append_table_chain_hash(engine, parsed->table, text);
    }
    return result;
}

std::optional<InsertStatement> literal_row_statement(const Engine& engine, std::string_view table,
                                                     const std::vector<std::string_view>& values) {
    // An empty answer means the values need the ordinary path, not that they are wrong. The items
    // are views into the caller's text, which must stay alive until the statement has run.
    InsertStatement s;
    s.table = std::string(table);
    std::vector<std::string_view> items;
    for (std::string_view value : values) {
        value = trim(value);
        if (!is_bare_literal(value)) return std::nullopt;
        items.push_back(value);
    }
    std::optional<std::size_t> position = find_table_index(engine.store(), s.table);
    // An immutable table chains the normalised statement text, which only the ordinary path
    // sees.
    if (!position || items.size() > engine.store().tables[*position].columns.size() ||
        is_immutable(engine, *position)) {
        return std::nullopt;
    }
    s.tuples.push_back(std::move(items));
    return s;
}

QueryResult insert_literal_row(Engine& engine, const InsertStatement& statement) {
    return run_insert(engine, statement);
}

std::optional<LiteralItems> read_literal_items(const InsertStatement& statement,
                                               std::string_view text) {
    if (statement.form != InsertForm::Values) return std::nullopt;
    // Items store their offsets and sizes in 32 bits, so a longer text is not read ahead.
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    LiteralItems literals(text);
    for (const std::vector<std::string_view>& tuple : statement.tuples) {
        for (const std::string_view item : tuple) {
            // One item that is not a plain literal gives up the whole list: the statement runs
            // either entirely from read-ahead items or entirely by evaluation.
            if (!literals.add(item)) return std::nullopt;
        }
        literals.end_tuple();
    }
    return literals;
}

bool LiteralItems::add(std::string_view item) {
    item = trim(item);
    const std::optional<LiteralKind> kind = literal_item_kind(item);
    if (!kind) return false;
    // Items of kind Default or Null keep offset and size 0, so their content reads as empty text.
    Item added{kind->kind, kind->quoted, false, 0, 0};
    if (kind->kind == ItemValue::Kind::Text) {
        std::string_view content = kind->quoted ? item.substr(1, item.size() - 2) : item;
        // Most string literals hold no doubled quote: their content is the text between the
        // quotes.
        if (kind->quoted && content.find('\'') != std::string_view::npos) {
            // Content that differs from the source is appended to copies_ and addressed by offset,
            // because the string may move as it grows. With 3 characters already there, 'it''s'
            // becomes it's at offset 3 with size 4.
            added.copied = true;
            added.at = static_cast<std::uint32_t>(copies_.size());
            append_literal_content(item, *kind, copies_);
            added.size = static_cast<std::uint32_t>(copies_.size() - added.at);
        } else {
            // The subtraction is valid only when `item` is a view into the same text the object
            // was built on. For 'abc' with its opening quote at offset 10, the item is stored as
            // offset 11 and size 3.
            added.at = static_cast<std::uint32_t>(content.data() - source_.data());
            added.size = static_cast<std::uint32_t>(content.size());
        }
    }
    items_.push_back(added);
    return true;
}

std::span<const LiteralItems::Item> LiteralItems::tuple(std::size_t t) const {
    // Each entry of tuple_ends_ is the running item count at the end of a tuple. Tuples of two
    // items and one item give ends 2 and 3, so tuple 1 begins at 2 and has length 1. `t` must be
    // below the tuple count.
    const std::uint32_t begin = t == 0 ? 0 : tuple_ends_[t - 1];
    return std::span(items_).subspan(begin, tuple_ends_[t] - begin);
}

std::string_view LiteralItems::content(const Item& item) const {
    // The view points into the statement text or into copies_, so it holds only while both the
    // text and this object live, and adding further items may invalidate it.
    const std::string_view from = item.copied ? std::string_view(copies_) : source_;
    return from.substr(item.at, item.size);
}

std::optional<std::size_t> literal_rows_target(const Engine& engine, std::string_view table) {
    // Ledger and immutable tables answer nothing, which keeps them on the road through
    // exec_insert, where the statement text is recorded or hashed.
    if (is_ledger_table(table)) return std::nullopt;
    const std::optional<std::size_t> position = find_table_named(engine.store(), table);
    if (!position || is_immutable(engine, *position)) return std::nullopt;
    return position;
}

QueryResult insert_literal_rows(Engine& engine, const InsertStatement& statement,
                                const LiteralItems& items) {
    // No chain hash is added on this road, so the caller must have ruled out immutable tables
    // first, as literal_rows_target does. `items` must have been read from this same statement,
    // because its tuples are used in place of the statement's own.
    const std::optional<std::size_t> table = find_table_index(engine.store(), statement.table);
    return table ? insert_into(engine, *table, statement, &items) : missing_table(statement);
}

}  // namespace kivdb
