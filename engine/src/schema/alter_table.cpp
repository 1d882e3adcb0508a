// ALTER TABLE: the statement head, the table of forms and the column forms.
#include <charconv>

#include "core/error_fields.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/reserved_words.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/generated_values.h"
#include "dml/row_validation.h"
#include "dml/undo_log.h"
#include "dml/value_input.h"
#include "expr/declared_literals.h"
#include "query/volatile_calls.h"
#include "schema/alter_table_features.h"
#include "schema/alter_table_internal.h"
#include "schema/bound_declarations.h"
#include "schema/check_names.h"
#include "schema/column_definition.h"
#include "schema/constraint_messages.h"
#include "schema/constraint_validation.h"
#include "schema/create_table_statement.h"
#include "schema/foreign_keys.h"
#include "schema/generated_columns.h"
#include "schema/partitions.h"
#include "schema/schema_handlers.h"
#include "schema/schema_membership.h"
#include "schema/serial_sequences.h"
#include "schema/table_constraints.h"
#include "schema/view_dependencies.h"
#include "schema/view_renames.h"
#include "state/engine.h"

namespace kivdb {

namespace {

using FormHandler = QueryResult (*)(AlterTarget& target, std::string_view clause);

// One row of the dispatch table that alter_table walks from top to bottom. A null handler sends
// the clause to add_constraint_or_column, which looks at the next words to decide. Since the first
// match wins, a longer prefix has to stand above a shorter one that begins it.
struct AlterForm {
    std::string_view prefix;  // upper-case words the clause begins with
    FormHandler handler;      // receives the clause after the prefix
};

// Gives the first word without its quotes and without trailing semicolons, or an empty string when
// the text holds no word. Callers look that name up as it is.
std::string first_word(std::string_view text) {
    std::vector<std::string_view> words = split_words(text);
    if (words.empty()) return {};
    std::string word(unquote_name(words[0]));
    while (!word.empty() && word.back() == ';') word.pop_back();
    return word;
}

// Reads a default as an integer only if the whole text is one: "+5" gives 5, while "5x", "now()"
// and a number too large for 64 bits all give 0. The plus sign is removed by hand because
// std::from_chars does not accept it.
std::int64_t integer_default(std::string_view text) {
    std::int64_t value = 0;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Removes the last column again (a failed ADD COLUMN).
void drop_last_column(Engine& engine, std::size_t table) {
    TableDef& def = engine.store().tables[table];
    std::size_t column = def.columns.size() - 1;
    // This runs while the index still names the column being removed; after pop_back the
    // definition would no longer have a column at that position.
    forget_column(engine, table, column);
    def.columns.pop_back();
    for (RowSlot& row : engine.store().rows[table]) {
        row.erase_value(column);
    }
}

// The new column's value in each live row, in row order: a SERIAL column counts them; a
// volatile default (nextval, an identity's sequence, random()) is drawn for each row, as
// PostgreSQL fills a column whose default is volatile; any other default is the same value.
Result<std::vector<Value>> new_column_values(AlterTarget& t, std::size_t column, bool counted) {
    // The values are gathered without touching the rows, so a default that fails leaves the stored
    // rows as they were. The result holds one value per live row, and add_column relies on that
    // count and order.
    const std::optional<std::string> text = column_default_text(t.engine, t.table, column);
    const bool per_row = text && (is_identity_mark(*text) || calls_volatile(t.engine, *text));
    std::optional<Value> same;
    if (!counted && !per_row) {
        // A fixed default is evaluated once, before the loop, so one that cannot be evaluated is
        // refused even when the table has no rows.
        Result<Value> fill = default_for_column(t.engine, t.table, column);
        if (!fill) return Error{fill.error()};
        same = std::move(*fill);
    }
    std::vector<Value> values;
    for (const RowSlot& row : t.engine.store().rows[t.table]) {
        if (!row.live) continue;
        if (same) {
            values.push_back(*same);
        } else if (counted) {
            // The number comes from how many values are already collected, so three live rows get
            // 1, 2 and 3, and dead slots between them leave no gap.
            values.push_back(Value::typed_int(static_cast<std::int64_t>(values.size() + 1),
                                              ValueType::Integer));
        } else {
            Result<Value> drawn = default_for_column(t.engine, t.table, column);
            if (!drawn) return Error{drawn.error()};
            values.push_back(std::move(*drawn));
        }
    }
    return values;
}

// A generated column's value in each live row, in row order, computed from the row.
Result<std::vector<Value>> generated_column_values(AlterTarget& t, std::size_t column) {
    std::vector<Value> values;
    for (const RowSlot& row : t.engine.store().rows[t.table]) {
        if (!row.live) continue;
        // The new column is already in the definition but not yet in the rows, so the copied row
        // is one value short at this point. The stored rows grow only after every value has been
        // computed.
        Result<Value> value = generated_value(t.engine, t.table, column, row.copy_values());
        if (!value) return Error{value.error()};
        values.push_back(std::move(*value));
    }
    return values;
}

QueryResult add_column(AlterTarget& t, std::string_view clause) {
    // The column is added to the definition first, then filled, then checked against its
    // constraints. Each failure after the definition has grown must therefore remove the column
    // again before returning.
    bool if_not_exists = starts_with_keyword(mask_upper(clause), "IF NOT EXISTS");
    // The offset is found in the masked copy and applied to the original clause, which keeps the
    // letter case: "IF NOT EXISTS note TEXT" leaves "note TEXT".
    if (if_not_exists) clause = trim(clause.substr(mask_upper(clause).find("EXISTS") + 6));
    if (split_words(clause).size() < 2) {
        return QueryResult::error("syntax error at end of input", "42601");
    }
    // The clause is read exactly as a CREATE TABLE column: its type must exist and nothing
    // that is no column constraint may follow it.
    const std::string as_table = "CREATE TABLE x (" + std::string(clause) + ")";
    // 15 is the position of the opening parenthesis in "CREATE TABLE x (". Its partner must be the
    // very last character: the clause "a INT) b" would close the list early and leave text behind
    // it.
    if (find_matching_paren_from(as_table, 15) != as_table.size() - 1) {
        return QueryResult::error("syntax error at or near \")\"", "42601");
    }
    Result<CreateTableStatement> parsed = parse_create_table(as_table);
    if (!parsed) {
        // The closing parenthesis is ours: the user's clause simply ended there.
        const bool cut_short = parsed.error() == "syntax error at or near \")\"";
        return QueryResult::error(cut_short ? "syntax error at end of input" : parsed.error());
    }
    // "a INT, b INT" parses as two columns, and a clause holding only a table constraint gives
    // none; both are refused here.
    if (parsed->columns.size() != 1) return QueryResult::error("ADD: need <col> <type>");
    const ColumnSpec& spec = parsed->columns[0];
    TableStore& store = t.engine.store();
    // The name is known only after parsing, so a malformed clause is an error even with IF NOT
    // EXISTS. When the column is there already, the early return leaves the table unchanged.
    if (find_column_index(store.tables[t.table], spec.name)) {
        if (if_not_exists) return altered();
        return QueryResult::error(column_exists_message(store.tables[t.table], spec.name));
    }
    // The qualified name selects the catalog helper of the same name and not this handler.
    kivdb::add_column(store.tables[t.table], spec.name, spec.type, spec.kind);
    std::size_t column = store.tables[t.table].columns.size() - 1;
    ColumnDef& col = store.tables[t.table].columns[column];
    col.nullable = !spec.not_null;
    col.array_element = spec.array_element;
    col.length = spec.length;
    col.numeric_modifier = spec.numeric_modifier;
    const std::string table_name = store.tables[t.table].name;
    if (spec.owned_sequence_max) {
        // The sequence has to exist before the column can draw from it, and the text returned
        // becomes the column's default. If this step fails there is no sequence to drop, so
        // removing the column is enough.
        Result<std::string> drawn =
            create_owned_sequence(t.engine, table_name, spec.name, *spec.owned_sequence_max);
        if (!drawn) {
            drop_last_column(t.engine, t.table);
            return QueryResult::error(drawn.error());
        }
        t.engine.column_defaults[{t.table, column}] = std::move(*drawn);
    } else if (spec.default_text) {
        t.engine.column_defaults[{t.table, column}] =
            bound_default_text(store.tables[t.table], col, *spec.default_text);
        // The integer form is kept beside the text: DEFAULT 7 sets 7 here, while a default that is
        // no plain integer sets 0 and lives in column_defaults alone.
        col.int_default = integer_default(*spec.default_text);
    }
    if (spec.identity != IdentityKind::None) {
        mark_identity(t.engine, t.table, column, spec.identity == IdentityKind::Always);
    }
    if (spec.generated) {
        // A generated column keeps its expression in the slot of the default, wrapped in a mark so
        // that readers can tell the two apart.
        t.engine.column_defaults[{t.table, column}] =
            generated_mark(expr::bind_datetime_literals(*spec.generated, store.tables[t.table]));
    }
    // The column's sequence goes with it when the column cannot be added after all.
    const auto undo_column = [&] {
        if (spec.owned_sequence_max) drop_owned_sequence(t.engine, table_name, spec.name);
        drop_last_column(t.engine, t.table);
    };
    if (spec.generated) {
        // The check is given the column's index, so it can run only once the column is in the
        // definition. It comes before any value is computed, so a refused expression never reaches
        // the rows.
        Status checked = check_generation_expression(t.engine, t.table, column, *spec.generated);
        if (!checked) {
            undo_column();
            return QueryResult::error(checked.error());
        }
    }
    Result<std::vector<Value>> values =
        spec.generated ? generated_column_values(t, column)
                       : new_column_values(t, column, spec.type == ValueType::Serial);
    // No row has been extended yet, so undoing the column needs no repair of values already handed
    // out to rows.
    if (!values) {
        undo_column();
        return QueryResult::error(values.error());
    }
    std::size_t next = 0;
    for (RowSlot& row : store.rows[t.table]) {
        // Every slot gains a value so that rows stay as wide as the definition, but only live ones
        // take from the list. For slots live, dead, live the results are the first value, NULL and
        // the second value. The cursor must skip exactly the rows that were skipped when the list
        // was built.
        row.append_value(row.live ? std::move((*values)[next++]) : Value::null());
    }
    // `next` now equals the number of live rows, which were numbered from 1. With three of them
    // the next insert gets 4, and with an empty table it gets 1.
    if (spec.type == ValueType::Serial) store.tables[t.table].columns[column].next_serial = next + 1;
    std::optional<std::string> problem;
    // From here on the first problem found stops the remaining steps, and all of them share the
    // single undo below. Rows are checked after filling, so NOT NULL without a default is refused
    // when the table has live rows and accepted when it has none.
    if (spec.not_null) problem = validate_not_null_on_rows(store, t.table, {column});
    // NotNull was dealt with just above, so this leaves the key kinds. A constant default other
    // than NULL on a UNIQUE column passes with one live row and fails with two, since both hold
    // the same value.
    if (!problem && spec.kind != ConstraintKind::None && spec.kind != ConstraintKind::NotNull) {
        problem = validate_unique_on_rows(
            store, t.table, {column},
            column_key_name(store.tables[t.table], column, spec.kind == ConstraintKind::PrimaryKey));
    }
    // A DEFERRABLE key written on the column (the only key the clause can hold).
    for (const KeySpec& key : parsed->keys) {
        if (problem) break;
        const bool primary = key.kind == IndexKind::PrimaryKey;
        const std::string name = key.name.empty()
                                     ? column_key_name(store.tables[t.table], column, primary)
                                     : key.name;
        // The rows are tested before the key is recorded, so a key that the present data violates
        // never enters index_defs.
        problem = validate_unique_on_rows(store, t.table, {column}, name);
        if (!problem) {
            t.engine.index_defs.push_back({name, {column}, std::nullopt, t.table, key.kind, false,
                                           key.deferral.deferrable,
                                           key.deferral.initially_deferred});
        }
    }
    for (const CheckSpec& check : parsed->checks) {
        if (problem) break;
        std::string name = check.name.empty()
                               ? unnamed_check_name(t.engine, store.tables[t.table], check.expression)
                               : check.name;
        // Date and time literals are bound first, so the rows are tested against the same text
        // that is then stored for later statements.
        std::string expression =
            expr::bind_datetime_literals(check.expression, store.tables[t.table]);
        problem = validate_check_on_rows(store, t.table, expression, name);
        if (!problem) {
            t.engine.index_defs.push_back(
                {std::move(name), {column}, std::move(expression), t.table, IndexKind::Plain});
        }
    }
    for (ReferenceSpec ref : parsed->references) {
        if (problem) break;
        ref.name = foreign_key_name(t.name, {spec.name});
        if (Status added = add_foreign_key(t.engine, t.table, ref); !added) problem = added.error();
    }
    if (problem) {
        undo_column();
        return QueryResult::error(*problem);
    }
    // Key indexes built before the rows were extended no longer describe them, so they are
    // discarded once the column is in place.
    t.engine.key_indexes.invalidate(t.table);
    return altered();
}

// The first generated column of the table other than `column` whose expression names it.
std::optional<std::size_t> generated_reader(const Engine& engine, std::size_t table,
                                            std::size_t column) {
    const TableDef& def = engine.store().tables[table];
    // The masked expression is in upper case, so the name must be too. The match is by whole word:
    // a column "price" is found in "price * 2" but not in "price_net * 2".
    const std::string name = to_upper_ascii(def.columns[column].name);
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (c == column) continue;
        const std::optional<std::string> expression = generation_expression(engine, table, c);
        if (expression && find_word(mask_upper(*expression), name)) return c;
    }
    return std::nullopt;
}

// The expression with each whole-word mention of `from` (outside literals) spelt `to`.
std::string renamed_in_expression(std::string_view expression, std::string_view from,
                                  std::string_view to) {
    // Matches are located in the masked copy and cut from the original at the same offsets, so
    // literals and letter case survive. Renaming a to x turns "a + ab" into "x + ab".
    const std::string masked = mask_upper(expression);
    const std::string upper = to_upper_ascii(from);
    std::string out;
    std::size_t copied = 0;
    // Each search resumes after the previous match in the old text, so a new name that contains
    // the old one is not replaced again.
    for (std::optional<std::size_t> at = find_word(masked, upper); at;
         at = find_word(masked, upper, *at + upper.size())) {
        out.append(expression.substr(copied, *at - copied));
        out += as_identifier(to);
        copied = *at + upper.size();
    }
    out.append(expression.substr(copied));
    return out;
}

QueryResult drop_column(AlterTarget& t, std::string_view clause) {
    bool if_exists = find_word(mask_upper(clause), "IF EXISTS").has_value();
    if (starts_with_keyword(mask_upper(clause), "IF EXISTS")) {
        clause = trim(clause.substr(mask_upper(clause).find("EXISTS") + 6));
    }
    std::string name = first_word(clause);
    TableDef& def = t.engine.store().tables[t.table];
    std::optional<std::size_t> column = find_column_index(def, name);
    if (!column) {
        return if_exists ? altered() : QueryResult::error("Column '" + name + "' not found");
    }
    // A table keeps at least one column, so this is tested before dependents are looked for or
    // anything is changed.
    if (def.columns.size() < 2) return QueryResult::error("Cannot drop last column");
    // A generated column computed from this one would be left reading a column that is gone.
    if (const std::optional<std::size_t> reader = generated_reader(t.engine, t.table, *column)) {
        const std::string of_table = " of table " + to_lower_ascii(def.name);
        return QueryResult::error(
            with_detail("cannot drop column " + def.columns[*column].name + of_table +
                            " because other objects depend on it",
                        "column " + def.columns[*reader].name + of_table + " depends on column " +
                            def.columns[*column].name + of_table),
            "2BP01");
    }
    // The views reading the column go with CASCADE; a replayed drop was accepted once.
    const std::vector<DependentView> views =
        views_depending_on_column(t.engine, def.name, def.columns[*column].name);
    const std::vector<std::string_view> words = split_words(clause);
    const bool cascade = words.size() > 1 && iequals_ascii(words[1], "CASCADE");
    if (!views.empty() && !cascade && !t.engine.replaying_log) {
        return dependents_refusal("column " + def.columns[*column].name + " of table " +
                                      to_lower_ascii(read_qualified_name(def.name).name),
                                  views);
    }
    // The list of views was gathered while the column still existed. They are dropped before the
    // column goes, so none of them is left reading a missing column.
    if (cascade) drop_dependent_views(t.engine, views);
    // Order matters: once the column is erased, the same index belongs to the column that followed
    // it, and the wrong records would be forgotten.
    forget_column(t.engine, t.table, *column);
    def.columns.erase(def.columns.begin() + static_cast<std::ptrdiff_t>(*column));
    for (RowSlot& row : t.engine.store().rows[t.table]) {
        // Dead slots lose the value as well. A row's values are found by column position, so a
        // slot left alone would have its later values one place off.
        row.erase_value(*column);
    }
    return altered();
}

QueryResult rename_column(AlterTarget& t, std::string_view clause) {
    std::string masked = mask_upper(clause);
    std::optional<std::size_t> to = find_word(masked, "TO");
    if (!to) return QueryResult::error("RENAME: missing TO");
    std::string old_name(unquote_name(trim(clause.substr(0, *to))));
    std::string new_name = first_word(clause.substr(*to + 2));
    // Exactly one word may follow TO: "a TO b c" is refused at "c".
    if (const auto words = split_words(clause.substr(*to + 2)); words.size() > 1) {
        return QueryResult::error("syntax error at or near \"" + std::string(words[1]) + "\"",
                                  "42601");
    }
    TableDef& def = t.engine.store().tables[t.table];
    std::optional<std::size_t> column = find_column_index(def, old_name);
    if (!column) return QueryResult::error("Column '" + old_name + "' not found");
    // Renaming a column to its own name is refused too, as PostgreSQL does.
    if (find_column_index(def, new_name)) {
        return QueryResult::error(column_exists_message(def, new_name));
    }
    // The views reading the column follow the new name; a replayed rename was made once.
    if (Status followed =
            views_follow_column_rename(t.engine, def.name, def.columns[*column].name, new_name);
        !followed && !t.engine.replaying_log) {
        // The refusal comes before the column and the generated expressions are touched, so the
        // table keeps its old names.
        return QueryResult::error(followed.error(), "0A000");
    }
    // Generated columns keep their expressions as text: they follow the new name.
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (const std::optional<std::string> expression =
                generation_expression(t.engine, t.table, c)) {
            // Every generated column is rewritten, whichever columns it reads; one that does not
            // mention the old name gets the same expression back.
            t.engine.column_defaults[{t.table, c}] =
                generated_mark(renamed_in_expression(*expression, old_name, new_name));
        }
    }
    // The definition changes last because the step that updates the views reads the old name from
    // it.
    set_column_name(def.columns[*column], new_name);
    return altered();
}

QueryResult rename_table(AlterTarget& t, std::string_view clause) {
    std::string new_name = first_word(clause);
    std::optional<std::size_t> taken = find_table_index(t.engine.store(), new_name);
    // A table may be renamed to its own name, since the match is then the table itself; a column
    // rename is stricter and refuses that.
    if (taken && *taken != t.table) return QueryResult::error("Table '" + new_name + "' already exists");
    if (Status followed =
            views_follow_table_rename(t.engine, t.engine.store().tables[t.table].name, new_name);
        !followed && !t.engine.replaying_log) {
        return QueryResult::error(followed.error(), "0A000");
    }
    // The schema membership moves first, while the definition still holds the old name that it is
    // looked up by.
    rename_schema_table(t.engine, t.engine.store().tables[t.table].name, new_name);
    set_table_name(t.engine.store().tables[t.table], new_name);
    return altered();
}

// The declared length of a type text (VARCHAR(n), CHAR(n)), read as CREATE TABLE reads it.
std::optional<std::uint32_t> declared_type_length(std::string_view type_text) {
    // The type is parsed as the only column of a throwaway table, so VARCHAR(20) gives 20. Text
    // that does not parse as exactly one column gives nullopt, which the caller stores as no
    // declared length.
    Result<CreateTableStatement> parsed =
        parse_create_table("CREATE TABLE x (c " + std::string(type_text) + ")");
    if (!parsed || parsed->columns.size() != 1) return std::nullopt;
    return parsed->columns[0].length;
}

// What may follow ALTER COLUMN's new type: COLLATE name and USING expression.
bool is_retype_tail(std::string_view tail) {
    const std::string masked = mask_upper(tail);
    return tail.empty() || starts_with_keyword(masked, "USING") ||
           starts_with_keyword(masked, "COLLATE");
}

// ALTER COLUMN c TYPE t: stored values are converted, and a value that does not read as the new
// type (or is longer than its declared length) refuses the statement.
QueryResult retype_column(AlterTarget& t, std::size_t column, std::string_view written) {
    Result<ColumnType> type = read_column_type(written);
    if (!type) return QueryResult::error(type.error());
    // read_column_type reports where the type ends, which splits the text: "INT USING c" gives the
    // type "INT" and the tail "USING c".
    const std::string_view tail = trim(written.substr(type->end));
    if (!is_retype_tail(tail)) {
        return QueryResult::error("syntax error at or near \"" + first_word(tail) + "\"", "42601");
    }
    const std::string_view type_text = trim(written.substr(0, type->end));
    // This is a working copy: values are converted against the new shape while the stored
    // definition keeps the old one, so a refusal part way through needs no undo.
    ColumnDef target = t.engine.store().tables[t.table].columns[column];
    // A view's query was bound to the column's type; a replayed change was accepted once.
    if (auto refused =
            column_type_refusal(t.engine, t.engine.store().tables[t.table].name, target.name);
        refused && !t.engine.replaying_log) {
        return std::move(*refused);
    }
    target.value_type = type->type;
    target.array_element = type->array_element;
    target.length = declared_type_length(type_text);
    Result<std::optional<NumericModifier>> modifier = declared_numeric_modifier(*type);
    if (!modifier) return QueryResult::error(modifier.error());
    target.numeric_modifier = *modifier;
    RowList& rows = t.engine.store().rows[t.table];
    std::vector<Value> converted;
    for (const RowSlot& row : rows) {
        // Each value is turned into text and read again as input for the new type, so the rules
        // for entered values decide what is accepted. A dead slot gets NULL as a placeholder,
        // which keeps converted[r] in step with rows[r].
        Result<Value> v =
            row.live ? cell_for_column(target, value_to_text(row.value(column))) : Value::null();
        if (!v) return QueryResult::error(v.error());
        converted.push_back(std::move(*v));
    }
    // Rows are written only after every value has converted, so one bad value cannot leave the
    // column half in the old type and half in the new.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].live) rows[r].set_value(column, std::move(converted[r]));
    }
    ColumnDef& retyped = t.engine.store().tables[t.table].columns[column];
    retyped.value_type = target.value_type;
    retyped.array_element = target.array_element;
    retyped.length = target.length;
    retyped.numeric_modifier = target.numeric_modifier;
    // Key indexes were built from values of the old type and would no longer match the stored
    // ones.
    t.engine.key_indexes.invalidate(t.table);
    record_column_shape(t.engine, t.engine.store().tables[t.table].name, target.name, type_text);
    return altered();
}

QueryResult alter_column(AlterTarget& t, std::string_view clause) {
    std::string name = first_word(clause);
    std::vector<std::string_view> words = split_words(clause);
    // The cut uses the length of the word as written, quotes included, and not that of the
    // unquoted name, so "Qty" in quotes followed by TYPE BIGINT leaves "TYPE BIGINT".
    std::string_view rest = words.empty() ? "" : trim(clause.substr(words[0].size()));
    TableDef& def = t.engine.store().tables[t.table];
    std::optional<std::size_t> column = find_column_index(def, name);
    if (!column) return QueryResult::error("Column '" + name + "' not found");
    std::string masked = mask_upper(rest);
    ColumnDef& col = def.columns[*column];
    // 4 and, below, 13 are the lengths of "TYPE" and "SET DATA TYPE"; both spellings lead to the
    // same conversion.
    if (starts_with_keyword(masked, "TYPE")) return retype_column(t, *column, rest.substr(4));
    if (starts_with_keyword(masked, "SET DATA TYPE")) return retype_column(t, *column, rest.substr(13));
    if (starts_with_keyword(masked, "SET NOT NULL")) {
        // The rows are checked before the flag is set, so a column that already holds a NULL stays
        // nullable.
        if (auto nulls = validate_not_null_on_rows(t.engine.store(), t.table, {*column})) {
            return QueryResult::error(*nulls);
        }
        col.nullable = false;
        // The kind holds one value, so NotNull is recorded only where nothing stood; a UNIQUE or
        // PRIMARY KEY mark must not be overwritten by it.
        if (col.constraint_kind == ConstraintKind::None) col.constraint_kind = ConstraintKind::NotNull;
        return altered();
    }
    if (starts_with_keyword(masked, "DROP NOT NULL")) {
        if (col.constraint_kind == ConstraintKind::PrimaryKey) {
            return QueryResult::error("Column '" + name + "' is in a primary key");
        }
        col.nullable = true;
        // Only a plain NotNull mark is cleared. A UNIQUE column becomes nullable and stays unique.
        if (col.constraint_kind == ConstraintKind::NotNull) col.constraint_kind = ConstraintKind::None;
        return altered();
    }
    // A generated column has its expression in place of a default; neither is changed here.
    if ((starts_with_keyword(masked, "SET DEFAULT") ||
         starts_with_keyword(masked, "DROP DEFAULT")) &&
        is_generated_column(t.engine, t.table, *column)) {
        return QueryResult::error("column \"" + col.name + "\" of relation \"" +
                                      t.engine.store().tables[t.table].name +
                                      "\" is a generated column",
                                  "42601");
    }
    if (starts_with_keyword(masked, "SET DEFAULT")) {
        std::string_view value = trim(rest.substr(masked.find("DEFAULT") + 7));
        while (!value.empty() && value.back() == ';') value = trim(value.substr(0, value.size() - 1));
        std::string text = unquote_literal(value);
        col.int_default = integer_default(text);
        // Stored rows are left alone; the new default matters only when a value is drawn later.
        // The text and int_default are set together so that they describe the same default.
        t.engine.column_defaults[{t.table, *column}] =
            bound_default_text(t.engine.store().tables[t.table], col, text);
        return altered();
    }
    if (starts_with_keyword(masked, "DROP DEFAULT")) {
        // A default lives in two places, and both must be cleared or the integer would outlast its
        // text.
        col.int_default = 0;
        t.engine.column_defaults.erase({t.table, *column});
        return altered();
    }
    // Forms not handled above are offered to the feature handler. An empty result means it did not
    // recognise the clause either, which leads to the final error.
    if (auto feature = alter_column_feature(t, name, rest)) return std::move(*feature);
    return QueryResult::error("Unsupported ALTER COLUMN: " + std::string(rest));
}

QueryResult add_named_constraint(AlterTarget& t, std::string_view clause) {
    std::vector<std::string_view> words = split_words(clause);
    if (words.empty()) return QueryResult::error("Unsupported constraint type: ");
    std::string name = to_lower_ascii(unquote_name(words[0]));
    // The words are views into the clause, so pointer arithmetic finds where the name ends: "ck
    // CHECK (a > 0)" gives the name "ck" and the body "CHECK (a > 0)". This would break if
    // split_words returned copies.
    const char* start = words[0].data() + words[0].size();
    return add_table_constraint(t, name, trim(std::string_view(start, clause.data() + clause.size() - start)));
}

QueryResult add_unnamed_constraint(AlterTarget& t, std::string_view clause) {
    // nullopt says that no name was written, which is different from passing an empty name.
    return add_table_constraint(t, std::nullopt, clause);
}

QueryResult partition_by(AlterTarget& t, std::string_view clause) {
    return alter_partition_by(t.engine, t.table, clause);
}

QueryResult attach_partition(AlterTarget& t, std::string_view clause) {
    return alter_attach_partition(t.engine, t.table, clause);
}

// The clause's first words choose the form; the first matching row wins.
constexpr AlterForm kForms[] = {
    {"PARTITION BY", partition_by},
    {"ATTACH PARTITION", attach_partition},
    {"ADD CONSTRAINT", add_named_constraint},
    {"DROP CONSTRAINT", drop_table_constraint},
    {"ADD COLUMN", add_column},
    {"DROP COLUMN", drop_column},
    {"RENAME COLUMN", rename_column},
    {"RENAME TO", rename_table},
    {"ALTER COLUMN", alter_column},
    {"ADD", nullptr},  // ADD PRIMARY KEY / UNIQUE / CHECK / FOREIGN KEY, else a column
    {"DROP", drop_column},
    {"RENAME", rename_column},
    {"ALTER", alter_column},
};

QueryResult add_constraint_or_column(AlterTarget& t, std::string_view clause) {
    std::string masked = mask_upper(clause);
    // Serves the bare ADD form. "ADD UNIQUE (a)" begins with one of these words and becomes a
    // constraint, while "ADD note TEXT" begins with none of them and is read as a column.
    for (std::string_view word : {"PRIMARY KEY", "UNIQUE", "CHECK", "FOREIGN KEY"}) {
        if (starts_with_keyword(masked, word)) return add_unnamed_constraint(t, clause);
    }
    return add_column(t, clause);
}

}  // namespace

QueryResult alter_table(Engine& engine, std::string_view text) {
    // Keywords are searched in the masked copy while names and clauses are cut from the original
    // at the same positions. The head gives the table, and the rest is passed to the first
    // matching form.
    std::string masked = mask_upper(text);
    std::size_t pos = find_word(masked, "TABLE").value_or(0) + 5;
    auto skip = [&](std::string_view word) {
        while (std::size_t ws = whitespace_length_at(text, pos)) pos += ws;
        // The word counts only when it stands exactly at the current position. Found further on,
        // or not at all, it leaves the position alone, so the optional words may be absent.
        if (find_word(masked, word, pos) == pos) pos += word.size();
    };
    // The two calls follow the order of the syntax, IF EXISTS before ONLY, because each can only
    // consume what comes next.
    skip("IF EXISTS");
    skip("ONLY");
    while (std::size_t ws = whitespace_length_at(text, pos)) pos += ws;
    const std::size_t end = pos + name_until(text, pos, {}).size();
    std::string name = read_qualified_name(text.substr(pos, end - pos)).name;
    std::optional<std::size_t> table = find_table_named(engine.store(), name);
    if (!table) return QueryResult::error("Table '" + name + "' not found");

    std::string_view clause = trim(text.substr(end));
    while (!clause.empty() && clause.back() == ';') clause = trim(clause.substr(0, clause.size() - 1));
    std::string clause_masked = mask_upper(clause);
    AlterTarget target{engine, *table, name};
    // Handlers change the definition and rows in place, so the table is captured before any of
    // them runs. This happens even if the clause is refused afterwards.
    capture_table(engine, *table, TableCapture::Copy);
    for (const AlterForm& form : kForms) {
        // With ADD ahead of ADD COLUMN, "ADD COLUMN a INT" would match the short form and COLUMN
        // would be taken for the column's name.
        if (!starts_with_keyword(clause_masked, form.prefix)) continue;
        std::string_view rest = trim(clause.substr(clause_masked.find(form.prefix) + form.prefix.size()));
        return form.handler ? form.handler(target, rest) : add_constraint_or_column(target, rest);
    }
    // Only clauses that no row of the table claims get here. A clause whose handler fails has
    // already returned its error and is not offered a second time.
    if (auto feature = alter_table_feature(target, clause)) return std::move(*feature);
    return QueryResult::error("Unsupported ALTER TABLE: " + std::string(clause));
}

}  // namespace kivdb
