// ON CONFLICT of INSERT.
#include "dml/on_conflict.h"

#include <set>
#include <utility>

#include "core/scanners.h"
#include "core/text_util.h"
#include "dml/expression_bridge.h"
#include "dml/value_input.h"
#include "schema/constraint_messages.h"
#include "schema/generated_columns.h"
#include "schema/derived_keys.h"
#include "schema/index_statement.h"
#include "schema/partial_keys.h"
#include "schema/relog_writers.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

std::size_t identifier_end(std::string_view text, std::size_t from) {
    while (from < text.size() && is_word_byte(text[from])) ++from;
    return from;
}

// The column name that starts at `from`, bare or double-quoted ("name", a doubled quote inside
// standing for one), and the offset past it.
struct NameAt {
    std::string name;
    std::size_t end = 0;
};

NameAt column_name_at(std::string_view text, std::size_t from) {
    if (from >= text.size() || text[from] != '"') {
        const std::size_t end = identifier_end(text, from);
        return {std::string(text.substr(from, end - from)), end};
    }
    std::string name;
    for (std::size_t i = from + 1; i < text.size(); ++i) {
        if (text[i] != '"') {
            name.push_back(text[i]);
        } else if (i + 1 < text.size() && text[i + 1] == '"') {
            name.push_back('"');
            ++i;
        } else {
            return {std::move(name), i + 1};
        }
    }
    return {{}, from};  // unclosed: no name
}

// The columns of the key constraint named `name` on the table: a table constraint or a
// column's own PRIMARY KEY or UNIQUE.
std::optional<KeyColumns> named_key(const Engine& engine, std::size_t table,
                                    const std::string& name) {
    for (const IndexDef& index : engine.index_defs) {
        // A unique index over expressions or with a predicate is no constraint, so ON
        // CONSTRAINT cannot name it.
        if (index.table == table && index.is_key() && index.name == name &&
            !is_derived_key(index)) {
            return index.columns;
        }
    }
    const TableDef& def = engine.store().tables[table];
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        const ConstraintKind kind = def.columns[c].constraint_kind;
        if (kind != ConstraintKind::PrimaryKey && kind != ConstraintKind::Unique) continue;
        if (column_key_name(def, c, kind == ConstraintKind::PrimaryKey) == name) {
            return KeyColumns{c};
        }
    }
    return std::nullopt;
}

// Whether a key of the table covers exactly `columns`, in any order: PostgreSQL infers the
// arbiter from a unique index on just those columns.
bool is_key_of_table(const Engine& engine, std::size_t table, const KeyColumns& columns) {
    const std::set<std::size_t> wanted(columns.begin(), columns.end());
    for (const KeyColumns& key : key_column_sets(engine, table)) {
        if (std::set<std::size_t>(key.begin(), key.end()) == wanted) return true;
    }
    return false;
}

// Whether a DEFERRABLE key of the table would arbitrate: one named `name`, one over exactly
// `columns` (any order), or any when neither is given. PostgreSQL refuses such an arbiter.
bool deferrable_arbiter(const Engine& engine, std::size_t table, const std::string& name,
                        const std::optional<KeyColumns>& columns) {
    for (const IndexDef& index : engine.index_defs) {
        if (index.table != table || !index.deferrable) continue;
        if (!name.empty() && index.name != name) continue;
        if (columns && std::set<std::size_t>(index.columns.begin(), index.columns.end()) !=
                           std::set<std::size_t>(columns->begin(), columns->end())) {
            continue;
        }
        return true;
    }
    return false;
}

constexpr std::string_view kDeferrableArbiter =
    "ON CONFLICT does not support deferrable unique constraints/exclusion constraints as "
    "arbiters";

// An expression or predicate as compared between ON CONFLICT and an index: outer
// parentheses, case outside literals and white space do not count.
std::string comparable_text(std::string_view text) {
    text = trim(text);
    while (std::optional<std::string_view> inner = strip_outer_parens(text)) {
        if (!is_enclosed_in_parens(text)) break;
        text = trim(*inner);
    }
    std::string out;
    char quote = 0;
    for (const char c : text) {
        if (quote != 0) {
            out.push_back(c);
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out.push_back(c);
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
            out.push_back(ascii_upper(c));
        }
    }
    return out;
}

// One item of a conflict target or an index: a column, or an expression's comparable text.
struct KeyItem {
    std::optional<std::size_t> column;
    std::string expression;
    auto operator<=>(const KeyItem&) const = default;
};

KeyItem key_item(const TableDef& def, std::string_view text) {
    if (std::optional<std::string> name = index_item_column(text)) {
        if (std::optional<std::size_t> at = find_column_index(def, *name)) return {at, {}};
    }
    return {std::nullopt, comparable_text(text)};
}

// The unique indexes kept as derived keys (schema/derived_keys.h) over exactly `items` (any
// order) that serve a conflict target with the predicate `where`: one without a predicate
// serves any, a partial one only its own.
std::vector<std::size_t> derived_arbiters(const Engine& engine, std::size_t table,
                                          const std::set<KeyItem>& items, std::string_view where) {
    const TableDef& def = engine.store().tables[table];
    const std::string predicate = comparable_text(where);
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < engine.index_defs.size(); ++i) {
        const IndexDef& index = engine.index_defs[i];
        if (index.table != table || !is_derived_key(index)) continue;
        std::set<KeyItem> held;
        for (const std::string& item : index_key_items(index, def)) {
            held.insert(key_item(def, item));
        }
        if (held != items) continue;
        const std::string_view own = index_predicate(index);
        if (own.empty() || (!where.empty() && comparable_text(own) == predicate)) {
            found.push_back(i);
        }
    }
    return found;
}

// The conflict target's items; a bare name must be a column of the table.
Result<std::set<KeyItem>> target_items(const TableDef& def, const OnConflictClause& clause) {
    std::set<KeyItem> items;
    for (const std::string& text : clause.target) {
        KeyItem item = key_item(def, text);
        if (!item.column && text.find('(') == std::string::npos) {
            return Error{"ON CONFLICT column '" + text + "' not found"};
        }
        items.insert(std::move(item));
    }
    return items;
}

// The columns of an all-column conflict target in its written order; nothing when an item
// is an expression.
std::optional<KeyColumns> target_column_list(const TableDef& def,
                                             const OnConflictClause& clause) {
    KeyColumns columns;
    for (const std::string& text : clause.target) {
        const KeyItem item = key_item(def, text);
        if (!item.column) return std::nullopt;
        columns.push_back(*item.column);
    }
    return columns;
}

Status named_constraint_error(const WriteContext& ctx, const OnConflictClause& clause) {
    // A foreign key of the table is a constraint, but no index can arbitrate a conflict.
    for (const ForeignKeyDef& fk : ctx.engine.foreign_keys) {
        if (fk.child_table == ctx.table && fk.name == clause.constraint) {
            return Error{"constraint in ON CONFLICT clause has no associated index"};
        }
    }
    return Error{"constraint \"" + clause.constraint + "\" for table \"" +
                 relation_name(ctx.engine.store().tables[ctx.table]) + "\" does not exist"};
}

std::optional<std::size_t> scan_for_key(const RowList& rows, const KeyColumns& columns,
                                        const std::vector<Value>& values) {
    std::optional<std::string> key = render_key(values, columns);
    if (!key) return std::nullopt;
    CellSet key_cells = CellSet::none();
    for (const std::size_t column : columns) key_cells.add(column);
    std::vector<Value> scratch;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r].live) continue;
        rows[r].cells(scratch, key_cells);
        if (render_key(scratch, columns) == key) return r;
    }
    return std::nullopt;
}

// A prefix for the EXCLUDED columns that no column of the table begins with.
std::string excluded_prefix(const TableDef& table) {
    std::string prefix = "excluded.";
    auto taken = [&] {
        for (const ColumnDef& column : table.columns) {
            if (istarts_with_ascii(column.name, prefix)) return true;
        }
        return false;
    };
    while (taken()) prefix.insert(0, "_");
    return prefix;
}

}  // namespace

std::string refer_to_excluded(std::string_view expression, const TableDef& table,
                              std::string_view prefix) {
    std::string out;
    std::string table_prefix = to_upper_ascii(table.name) + ".";
    bool quoted = false;
    for (std::size_t i = 0; i < expression.size();) {
        char c = expression[i];
        bool word_start = i == 0 || !is_word_byte(expression[i - 1]);
        if (c == '\'') quoted = !quoted;
        if (!quoted && word_start && istarts_with_ascii(expression.substr(i), "EXCLUDED.")) {
            const NameAt column = column_name_at(expression, i + 9);
            std::optional<std::size_t> col = find_column_index(table, column.name);
            if (col) {
                out += quoted_name(std::string(prefix) + table.columns[*col].name);
                i = column.end;
                continue;
            }
        }
        if (!quoted && word_start && istarts_with_ascii(expression.substr(i), table_prefix)) {
            i += table_prefix.size();
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// DO UPDATE compiled against the table's columns followed by the EXCLUDED row's columns, so an
// expression is evaluated on the current row's values followed by the new row's.
struct ConflictHandler::Update {
    struct Assignment {
        std::string name;
        std::optional<std::size_t> column;  // none: the name is no column, refused when reached
        CompiledExpr expression;
    };

    TableDef both;
    std::optional<CompiledExpr> where;
    std::vector<Assignment> assignments;

    // `generated`: the table's generated columns, whose assignments are DEFAULT (any other
    // was refused before the statement wrote anything).
    Update(const TableDef& table, const OnConflictClause& clause,
           const std::set<std::size_t>& generated)
        : both(table) {
        const std::string prefix = excluded_prefix(table);
        for (const ColumnDef& column : table.columns) {
            ColumnDef excluded = column;
            set_column_name(excluded, prefix + column.name);
            both.columns.push_back(std::move(excluded));
        }
        auto compile = [&](std::string_view text) {
            return compile_expr(refer_to_excluded(text, table, prefix), both);
        };
        if (!clause.where.empty()) where = compile(clause.where);
        for (const auto& [name, expression] : clause.assignments) {
            const std::optional<std::size_t> column = find_column_index(table, name);
            // SET c = DEFAULT of a generated column: the rewrite computes it again.
            if (column && generated.count(*column) != 0) continue;
            assignments.push_back({name, column, compile(expression)});
        }
    }
};

Result<std::optional<std::size_t>> ConflictHandler::find_conflicting_row(
    WriteContext& ctx, const std::vector<Value>& values) {
    if (!arbiters_) {
        Result<std::vector<Arbiter>> chosen = choose_arbiters(ctx);
        if (!chosen) return Error{chosen.error()};
        arbiters_ = std::move(*chosen);
    }
    const TableKeys& keys = table_keys(ctx.engine, ctx.table);
    for (const Arbiter& arbiter : *arbiters_) {
        std::optional<std::size_t> row;
        if (arbiter.derived) {
            row = keys.find_derived(*arbiter.derived, values);
        } else if (keys.covers(arbiter.columns)) {
            row = keys.find(arbiter.columns, values);
        } else {
            row = scan_for_key(ctx.engine.store().rows[ctx.table], arbiter.columns, values);
        }
        if (row) return row;
    }
    return std::optional<std::size_t>{};
}

Result<std::vector<ConflictHandler::Arbiter>> ConflictHandler::choose_arbiters(
    WriteContext& ctx) const {
    Engine& engine = ctx.engine;
    const TableDef& def = engine.store().tables[ctx.table];
    std::vector<Arbiter> arbiters;
    const auto add_derived = [&](std::size_t at) {
        arbiters.push_back({{}, derived_key_identity(engine, engine.index_defs[at])});
    };
    const std::optional<KeyColumns> listed =
        clause_.target.empty() ? std::nullopt : target_column_list(def, clause_);
    if (clause_.target.empty() || listed) {
        if (deferrable_arbiter(engine, ctx.table, clause_.constraint, listed)) {
            return Error{std::string(kDeferrableArbiter)};
        }
    }
    if (!clause_.constraint.empty()) {
        std::optional<KeyColumns> key = named_key(engine, ctx.table, clause_.constraint);
        if (!key) return Error{named_constraint_error(ctx, clause_).error()};
        arbiters.push_back({std::move(*key), {}});
        return arbiters;
    }
    if (!clause_.target.empty()) {
        Result<std::set<KeyItem>> items = target_items(def, clause_);
        if (!items) return Error{items.error()};
        const std::optional<KeyColumns> columns = target_column_list(def, clause_);
        // A key over all rows serves whatever predicate is written; a partial one only its own.
        if (columns && is_key_of_table(engine, ctx.table, *columns)) {
            arbiters.push_back({*columns, {}});
        }
        for (std::size_t at : derived_arbiters(engine, ctx.table, *items, clause_.target_where)) {
            add_derived(at);
        }
        if (arbiters.empty()) {
            return Error{
                "there is no unique or exclusion constraint matching the ON CONFLICT "
                "specification"};
        }
        return arbiters;
    }
    // Without a target every unique index arbitrates, partial ones included.
    for (KeyColumns& columns : key_column_sets(engine, ctx.table)) {
        arbiters.push_back({std::move(columns), {}});
    }
    for (std::size_t at = 0; at < engine.index_defs.size(); ++at) {
        const IndexDef& index = engine.index_defs[at];
        if (index.table == ctx.table && is_derived_key(index)) add_derived(at);
    }
    return arbiters;
}

Status ConflictHandler::apply_update(WriteContext& ctx, std::size_t row,
                                     const std::vector<Value>& excluded) {
    if (!touched_.insert(row).second) {
        return Error{"ON CONFLICT DO UPDATE command cannot affect row a second time"};
    }
    const TableDef& def = ctx.engine.store().tables[ctx.table];
    if (!update_) {
        std::set<std::size_t> generated;
        for (std::size_t c = 0; c < def.columns.size(); ++c) {
            if (is_generated_column(ctx.engine, ctx.table, c)) generated.insert(c);
        }
        update_ = std::make_shared<const Update>(def, clause_, generated);
    }
    // The current row is read once, into the front of the row the expressions see; every
    // assignment reads the values from before the update, so the new values are set only
    // after the last one is evaluated, and then the front becomes the updated row.
    std::vector<Value> both = ctx.engine.store().rows[ctx.table][row].copy_values();
    const std::size_t width = both.size();
    both.insert(both.end(), excluded.begin(), excluded.end());
    if (update_->where) {
        Result<std::string> holds = evaluate_on_row(*update_->where, update_->both, both);
        if (!holds) return Error{holds.error()};
        if (*holds != "true" && *holds != "t") return ok_status();
    }
    std::vector<std::pair<std::size_t, Value>> assigned;
    assigned.reserve(update_->assignments.size());
    for (const Update::Assignment& assignment : update_->assignments) {
        if (!assignment.column) return Error{"Column '" + assignment.name + "' not found"};
        Result<std::string> text = evaluate_on_row(assignment.expression, update_->both, both);
        if (!text) return Error{text.error()};
        Result<Value> value = cell_for_column(def.columns[*assignment.column], *text);
        if (!value) return Error{value.error()};
        assigned.emplace_back(*assignment.column, std::move(*value));
    }
    both.resize(width);
    for (auto& [column, value] : assigned) both[column] = std::move(value);
    return rewrite_row(ctx, row, std::move(both));
}

}  // namespace kivdb
