// Firing row triggers: selection, row images, reference substitution, NEW assignments, the row
// offered to a trigger routine and the nested run of each body statement.
#include "dml/trigger_firing.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "core/quoting.h"
#include "core/text_util.h"
#include "dml/row_journal.h"
#include "dml/value_input.h"
#include "state/engine.h"
#include "state/nested_statement.h"
#include "state/trigger_row.h"

namespace kivdb {

namespace {

// ---- Scanning body text ----

// When a string literal, quoted name or comment starts at `i`, the offset just past it (the
// end of the text when it is never closed); otherwise `i`.
std::size_t skip_opaque(std::string_view text, std::size_t i) {
    // Callers compare the result with `i`: an equal offset means an ordinary byte, which they must
    // step over themselves.
    if (const std::optional<std::size_t> end = quoted_token_end(text, i)) return *end;
    return comment_end(text, i).value_or(i);
}

// Returns `i` itself when no word byte stands there, which is how callers recognise an empty name.
std::size_t word_end(std::string_view text, std::size_t i) {
    while (i < text.size() && is_word_byte(text[i])) ++i;
    return i;
}

// Just these three spellings are substituted; a mixed form such as "nEw." stays in the text as
// written.
constexpr std::array<std::string_view, 3> kNewPrefixes{"NEW.", "new.", "New."};
constexpr std::array<std::string_view, 3> kOldPrefixes{"OLD.", "old.", "Old."};

// `length` covers prefix and name together. `literal` points into the caller's RowImage, so a
// Reference must not outlive that image.
struct Reference {
    std::size_t length;
    const std::string* literal;
};

// The comparison is exact and row_image lower-cases its names, so NEW.id finds column "Id" while
// NEW.Id finds nothing.
const std::string* find_in_image(const RowImage& image, std::string_view name) {
    for (const ImageColumn& column : image) {
        if (column.name == name) return &column.literal;
    }
    return nullptr;
}

// The NEW./OLD. reference that starts at `i`, when its name is in the matching image.
std::optional<Reference> reference_at(std::string_view text, std::size_t i,
                                      const RowImage& new_image, const RowImage& old_image) {
    for (const auto& [prefixes, image] :
         {std::pair{&kNewPrefixes, &new_image}, std::pair{&kOldPrefixes, &old_image}}) {
        for (std::string_view prefix : *prefixes) {
            if (text.substr(i, prefix.size()) != prefix) continue;
            const std::size_t name_start = i + prefix.size();
            const std::size_t end = word_end(text, name_start);
            const std::string* literal =
                find_in_image(*image, text.substr(name_start, end - name_start));
            // No other prefix can match at the same offset, so an unknown name ends the search and
            // the text stays as it is.
            if (literal == nullptr) return std::nullopt;
            // For "NEW.id" at offset 4 the name runs from 8 to 10, giving a length of 6.
            return Reference{end - i, literal};
        }
    }
    return std::nullopt;
}

// ---- Assignments to NEW ----

struct NewAssignment {
    std::string column;
    // Still as written in the body: run_body_statement replaces its row references before it is
    // evaluated.
    std::string expression;
};

// Steps by the byte length of each whitespace character, and a length of zero ends the loop.
std::size_t skip_space(std::string_view text, std::size_t i) {
    while (std::size_t n = whitespace_length_at(text, i)) i += n;
    return i;
}

// "SET NEW.column = expression" (or "NEW.column := expression"). Nothing when the statement
// is no assignment to NEW; an error when it starts like one but is malformed.
std::optional<Result<NewAssignment>> read_new_assignment(std::string_view statement) {
    std::size_t i = 0;
    // The whitespace test keeps a longer word that merely begins with "SET" from being taken for
    // the keyword.
    const bool set = istarts_with_ascii(statement, "SET") && whitespace_length_at(statement, 3) > 0;
    if (set) i = skip_space(statement, 3);
    if (!istarts_with_ascii(statement.substr(i), "NEW.")) return std::nullopt;
    const std::size_t name_start = i + 4;
    const std::size_t name_end = word_end(statement, name_start);
    std::size_t at = skip_space(statement, name_end);
    // In "SET NEW.qty = 5" the name spans 8 to 11, `at` is 12 and the operator length 1, which
    // leaves "5" as the expression. A length of 0 means that no operator was found.
    std::size_t operator_length = 0;
    if (statement.substr(at, 2) == ":=") {
        operator_length = 2;
    } else if (statement.substr(at, 1) == "=") {
        operator_length = 1;
    }
    // Without SET, a missing operator means this is some other statement, to be run as usual. With
    // SET it can only be a broken assignment, which is reported below.
    if (operator_length == 0 && !set) return std::nullopt;
    std::string_view expression = trim(statement.substr(std::min(statement.size(), at + operator_length)));
    // Refuses "SET NEW. = 1" (no name), "SET NEW.a 1" (no operator) and "SET NEW.a =" (no
    // expression).
    if (name_end == name_start || operator_length == 0 || expression.empty()) {
        return Result<NewAssignment>{Error{"syntax error in assignment to NEW: " + std::string(statement)}};
    }
    return Result<NewAssignment>{NewAssignment{
        std::string(statement.substr(name_start, name_end - name_start)), std::string(expression)}};
}

// ---- Firing ----

// Statements that would pull rows or the transaction from under the statements still writing
// around the trigger: transaction words end or roll back the transaction mid-statement, and
// VACUUM moves rows to other positions.
bool refused_in_trigger(std::string_view statement) {
    // The whole first word is compared, so a longer word that starts with "END" is not refused.
    // The statement must come in trimmed, as split_trigger_statements leaves it.
    const std::string_view word = statement.substr(0, word_end(statement, 0));
    for (std::string_view refused : {"BEGIN", "START", "COMMIT", "END", "ROLLBACK", "ABORT",
                                     "SAVEPOINT", "RELEASE", "VACUUM"}) {
        if (iequals_ascii(word, refused)) return true;
    }
    return false;
}

// run_trigger recognises this failure by comparing the complete text, so both places must get it
// from here.
std::string nesting_too_deep() {
    return "trigger nesting too deep: more than " + std::to_string(kMaxTriggerDepth) +
           " triggers firing inside each other";
}

Error failed(const TriggerDef& trigger, std::string_view message) {
    return Error{"Trigger '" + trigger.name + "' failed: " + std::string(message)};
}

// The row a firing works on: NEW (assignable in BEFORE INSERT and BEFORE UPDATE triggers)
// and OLD, both caller-owned copies, never rows of the store.
struct FiringRow {
    // A null pointer means that the side does not exist: an insert has no OLD, a delete no NEW.
    // Copies of a FiringRow share the same vectors, so an assignment made by one trigger reaches
    // the next trigger and the caller.
    std::vector<Value>* new_values = nullptr;
    const std::vector<Value>* old_values = nullptr;
    bool assignable = false;
};

// What must not change under a running statement: a body that drops or alters the table
// being written, or changes the current database, is refused.
struct TableShape {
    // Compared by address, so a body that makes another store current yields an unequal shape even
    // if the tables look alike.
    const TableStore* store = nullptr;
    std::size_t columns = 0;
    bool live = false;

    static TableShape of(const Engine& engine, std::size_t table) {
        const TableStore& store = engine.store();
        // A position past the end gives a shape that is not live instead of an out-of-range read,
        // so a vanished table differs from the live one recorded earlier.
        if (table >= store.tables.size()) return {&store, 0, false};
        return {&store, store.tables[table].columns.size(), store.tables[table].live};
    }
    bool operator==(const TableShape&) const = default;
};

// Keeps the firing statement's journal on the engine while its triggers run.
class FiringScope {
  public:
    // The number of journals on this stack is the nesting depth that fire_triggers checks. The
    // destructor pops on each way out, including early returns, and copying is disabled because a
    // copy would pop a second time.
    FiringScope(Engine& engine, RowJournal& journal) : engine_(engine) {
        engine_.statement().firing_journals.push_back(&journal);
    }
    ~FiringScope() { engine_.statement().firing_journals.pop_back(); }
    FiringScope(const FiringScope&) = delete;
    FiringScope& operator=(const FiringScope&) = delete;

  private:
    Engine& engine_;
};

Status assign_new_value(Engine& engine, std::size_t table, const NewAssignment& assignment,
                        std::string_view expression, std::vector<Value>& new_values) {
    // This reference may dangle once evaluate_item has run statements, so it serves only the
    // lookup before that call.
    const TableDef& def = engine.store().tables[table];
    std::optional<std::size_t> column = find_column_index(def, assignment.column);
    if (!column || *column >= new_values.size()) {
        return Error{"Column '" + assignment.column + "' not found"};
    }
    Result<ItemValue> item = evaluate_item(engine, expression);
    if (!item) return Error{item.error()};
    // The evaluation may have run statements: look the column up again.
    const std::vector<ColumnDef>& columns = engine.store().tables[table].columns;
    if (*column >= columns.size()) return Error{"Column '" + assignment.column + "' not found"};
    const ColumnDef& col = columns[*column];
    // Stays as the result for the Null kind; the other kinds overwrite it.
    Result<Value> value = Value::null();
    switch (item->kind) {
        case ItemValue::Kind::Null:
            break;
        case ItemValue::Kind::Default:
            value = default_for_column(engine, table, *column);
            break;
        case ItemValue::Kind::Text:
            value = value_for_column(col, item->text, item->quoted);
            break;
    }
    // The row is touched only after conversion has succeeded, so a failed assignment leaves the
    // old value in place.
    if (!value) return Error{value.error()};
    new_values[*column] = std::move(*value);
    return ok_status();
}

// Runs one statement of a body; the failure carries the bare message.
Status run_body_statement(Engine& engine, std::size_t table, std::string_view statement,
                          FiringRow& row, const RowImage& old_image) {
    // Rebuilt for each statement so that earlier assignments are visible: in "SET NEW.a = 1; SET
    // NEW.b = NEW.a" the second statement sees a as 1.
    const RowImage new_image =
        row.new_values ? row_image(engine.store().tables[table], *row.new_values) : RowImage{};
    // Assignments are recognised in the raw text. Substituting first would turn the target
    // NEW.column into a literal and hide the assignment.
    if (std::optional<Result<NewAssignment>> assignment = read_new_assignment(statement)) {
        if (!*assignment) return Error{assignment->error()};
        if (!row.assignable) {
            return Error{"NEW can only be assigned in a BEFORE INSERT or BEFORE UPDATE trigger"};
        }
        const std::string expression =
            substitute_row_references((*assignment)->expression, new_image, old_image);
        // new_values cannot be null here: the hooks set `assignable` only for inserts and updates,
        // which both supply it.
        return assign_new_value(engine, table, **assignment, expression, *row.new_values);
    }
    if (refused_in_trigger(statement)) {
        return Error{"statement not allowed in a trigger: " + std::string(statement)};
    }
    QueryResult result = run_nested_statement(engine, substitute_row_references(statement, new_image, old_image));
    if (!result.ok) return Error{std::move(result.message)};
    return ok_status();
}

// Offers a trigger's row on the firing statement's journal while its body runs; the row
// offered before (a trigger firing around this one) comes back after.
class OfferedRow {
  public:
    // The previous row is read before the new one is offered, and nested firings restore in
    // reverse order. `row` must outlive this object, because the journal holds its address.
    OfferedRow(RowJournal& journal, TriggerRow& row)
        : journal_(journal), saved_(journal.offered_trigger_row()) {
        journal_.offer_trigger_row(&row);
    }
    ~OfferedRow() { journal_.offer_trigger_row(saved_); }
    OfferedRow(const OfferedRow&) = delete;
    OfferedRow& operator=(const OfferedRow&) = delete;

  private:
    RowJournal& journal_;
    TriggerRow* saved_;
};

// Runs the body statement by statement until one fails, changes the table's shape or leaves the
// row marked as skipped. A body that reaches its end answers Go.
Result<RowWrite> run_trigger(Engine& engine, RowJournal& journal, std::size_t table,
                             const TriggerDef& trigger, FiringRow& row) {
    const TableShape shape = TableShape::of(engine, table);
    // Copied now, because the definition may be gone by the time the message below needs the name.
    const std::string table_name = engine.store().tables[table].name;
    // Built once for the whole body, unlike the NEW image, since the old values are read-only
    // here.
    const RowImage old_image =
        row.old_values ? row_image(engine.store().tables[table], *row.old_values) : RowImage{};
    // Carries the same pointers as `row`, so values written through them show up in the NEW image
    // of the next statement.
    TriggerRow offered{trigger.name,
                       table,
                       std::string(timing_keyword(trigger.timing)),
                       std::string(event_keyword(trigger.event)),
                       row.new_values,
                       row.old_values,
                       row.assignable};
    const OfferedRow offering(journal, offered);
    for (const std::string& statement : split_trigger_statements(trigger.body)) {
        Status ran = run_body_statement(engine, table, statement, row, old_image);
        if (!ran) {
            // The bound is reported once, not wrapped again by every level it passed.
            if (ran.error() == nesting_too_deep()) return Error{ran.error()};
            return failed(trigger, ran.error());
        }
        // Checked after each statement, before the next one indexes store.tables[table] again;
        // without it that index could hit a different table or run past the end.
        if (!(TableShape::of(engine, table) == shape)) {
            return failed(trigger, "table '" + table_name + "' was dropped or altered while its trigger ran");
        }
        // The rest of the body is not run once the row has been marked as skipped.
        if (offered.skip) return RowWrite::Skip;
    }
    return RowWrite::Go;
}

// Selects the matching triggers in list order and runs them on one shared row. The first failure
// or Skip ends the walk, so later triggers do not see that row.
Result<RowWrite> fire_triggers(Engine& engine, RowJournal& journal, std::size_t table,
                               TriggerTiming timing, TriggerEvent event, FiringRow row) {
    // Copies: a body may create or drop triggers while the list is being walked.
    std::vector<TriggerDef> selected;
    for (const TriggerDef& trigger : engine.triggers) {
        if (trigger.table == table && trigger.timing == timing && trigger.event == event) {
            selected.push_back(trigger);
        }
    }
    if (selected.empty()) return RowWrite::Go;
    // Tested after the empty check, so statements without matching triggers still run at the
    // limit. With 16 journals on the stack, a further firing is refused.
    if (engine.statement().firing_journals.size() >= kMaxTriggerDepth) {
        return Error{nesting_too_deep()};
    }
    // One entry covers all selected triggers: those that run one after another count as a single
    // level, and only nested firings add to the depth.
    FiringScope scope(engine, journal);
    for (const TriggerDef& trigger : selected) {
        Result<RowWrite> ran = run_trigger(engine, journal, table, trigger, row);
        if (!ran || *ran == RowWrite::Skip) return ran;
    }
    return RowWrite::Go;
}

// The outcome of AFTER triggers, whose routines' answers change nothing.
Status after_outcome(const Result<RowWrite>& ran) {
    if (!ran) return Error{ran.error()};
    return ok_status();
}

std::vector<Value> stored_values(const Engine& engine, std::size_t table, std::size_t row) {
    const TableStore& store = engine.store();
    // A row or table that is gone gives no values. Its image is then empty, and references to it
    // stay as written.
    if (table >= store.rows.size() || row >= store.rows[table].size()) return {};
    // A copy, because a body may add rows to this table and move the list's storage.
    return store.rows[table][row].copy_values();
}

}  // namespace

RowImage row_image(const TableDef& table, const std::vector<Value>& values) {
    RowImage image;
    const std::size_t n = std::min(table.columns.size(), values.size());
    image.reserve(n);
    for (std::size_t c = 0; c < n; ++c) {
        // Written as SQL literals so that substitute_row_references can splice them straight into
        // statement text.
        image.push_back({to_lower_ascii(table.columns[c].name), sql_literal(values[c])});
    }
    return image;
}

// Makes a single pass from left to right and does not scan inserted literals again, so a string
// value that contains "NEW.x" is left alone. With qty as 5, "a = NEW.qty" becomes "a = 5".
std::string substitute_row_references(std::string_view statement, const RowImage& new_image,
                                      const RowImage& old_image) {
    std::string out;
    out.reserve(statement.size());
    std::size_t i = 0;
    while (i < statement.size()) {
        if (const std::size_t end = skip_opaque(statement, i); end != i) {
            out.append(statement.substr(i, end - i));
            i = end;
            continue;
        }
        // A reference starts a word: "RENEW.x" and "t.new.x" hold none.
        const bool word_start = i == 0 || (!is_word_byte(statement[i - 1]) && statement[i - 1] != '.');
        // The test looks at the source text, not at `out`, so what an earlier literal ended with
        // has no influence.
        if (word_start) {
            if (std::optional<Reference> ref = reference_at(statement, i, new_image, old_image)) {
                out += *ref->literal;
                i += ref->length;
                continue;
            }
        }
        out.push_back(statement[i++]);
    }
    return out;
}

std::vector<std::string> split_trigger_statements(std::string_view body) {
    std::vector<std::string> statements;
    std::size_t start = 0;
    // `end` is the offset of the separator, and the next piece starts one past it. In "a; ;b" the
    // cuts at 1, 3 and 5 give "a", a blank piece that is dropped, and "b".
    auto cut = [&](std::size_t end) {
        std::string_view piece = trim(body.substr(start, end - start));
        if (!piece.empty()) statements.emplace_back(piece);
        start = end + 1;
    };
    for (std::size_t i = 0; i < body.size();) {
        if (const std::size_t end = skip_opaque(body, i); end != i) {
            i = end;
        } else if (body[i] == ';') {
            cut(i++);
        } else {
            ++i;
        }
    }
    // Picks up a last statement without a closing ";". A body that ends in ";" has `start` at its
    // size and needs no further cut.
    if (start < body.size()) cut(body.size());
    return statements;
}

// Must test the same three fields as the selection in fire_triggers. The hooks ask here first to
// avoid copying row values when nothing would fire.
bool has_triggers(const Engine& engine, std::size_t table, TriggerTiming timing,
                  TriggerEvent event) {
    return std::any_of(engine.triggers.begin(), engine.triggers.end(), [&](const TriggerDef& t) {
        return t.table == table && t.timing == timing && t.event == event;
    });
}

// Needs no has_triggers test, as there are no stored values to copy and fire_triggers answers Go
// by itself when nothing matches. Assignments land directly in the caller's `new_values`.
Result<RowWrite> fire_before_insert(Engine& engine, RowJournal& journal, std::size_t table,
                                    std::vector<Value>& new_values) {
    return fire_triggers(engine, journal, table, TriggerTiming::Before, TriggerEvent::Insert,
                         {&new_values, nullptr, true});
}

Status fire_after_insert(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row) {
    if (!has_triggers(engine, table, TriggerTiming::After, TriggerEvent::Insert)) return ok_status();
    // Read back from the store, so the triggers see the row as it was written.
    std::vector<Value> new_values = stored_values(engine, table, row);
    return after_outcome(fire_triggers(engine, journal, table, TriggerTiming::After,
                                       TriggerEvent::Insert, {&new_values, nullptr, false}));
}

// Must be called before the row is written, because OLD is read from the store, while NEW is the
// caller's pending row.
Result<RowWrite> fire_before_update(Engine& engine, RowJournal& journal, std::size_t table,
                                    std::size_t row, std::vector<Value>& new_values) {
    if (!has_triggers(engine, table, TriggerTiming::Before, TriggerEvent::Update)) {
        return RowWrite::Go;
    }
    const std::vector<Value> old_values = stored_values(engine, table, row);
    return fire_triggers(engine, journal, table, TriggerTiming::Before, TriggerEvent::Update,
                         {&new_values, &old_values, true});
}

// The slot already holds the new values by now, so the caller has to pass the old ones in.
Status fire_after_update(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row,
                         const std::vector<Value>& old_values) {
    if (!has_triggers(engine, table, TriggerTiming::After, TriggerEvent::Update)) return ok_status();
    std::vector<Value> new_values = stored_values(engine, table, row);
    return after_outcome(fire_triggers(engine, journal, table, TriggerTiming::After,
                                       TriggerEvent::Update, {&new_values, &old_values, false}));
}

// Without a NEW side, an assignment to NEW in the body fails, but a routine can still answer Skip
// and keep the row.
Result<RowWrite> fire_before_delete(Engine& engine, RowJournal& journal, std::size_t table,
                                    std::size_t row) {
    if (!has_triggers(engine, table, TriggerTiming::Before, TriggerEvent::Delete)) {
        return RowWrite::Go;
    }
    const std::vector<Value> old_values = stored_values(engine, table, row);
    return fire_triggers(engine, journal, table, TriggerTiming::Before, TriggerEvent::Delete,
                         {nullptr, &old_values, false});
}

Status fire_after_delete(Engine& engine, RowJournal& journal, std::size_t table, std::size_t row) {
    if (!has_triggers(engine, table, TriggerTiming::After, TriggerEvent::Delete)) return ok_status();
    // The removed row keeps its values in its slot.
    const std::vector<Value> old_values = stored_values(engine, table, row);
    return after_outcome(fire_triggers(engine, journal, table, TriggerTiming::After,
                                       TriggerEvent::Delete, {nullptr, &old_values, false}));
}

bool row_is_live(const Engine& engine, std::size_t table, std::size_t row) {
    const TableStore& store = engine.store();
    // The bounds are tested before the row is read, so a position past the end of a shortened list
    // answers false.
    return table < store.rows.size() && row < store.rows[table].size() && store.rows[table][row].live;
}

}  // namespace kivdb
