// ALTER TABLE ... ADD / DROP CONSTRAINT.
#include <algorithm>
#include <iostream>

#include "core/text_util.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "expr/declared_literals.h"
#include "schema/alter_table_internal.h"
#include "schema/check_names.h"
#include "schema/constraint_validation.h"
#include "schema/create_table_statement.h"
#include "schema/derived_keys.h"
#include "schema/foreign_keys.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Adds and drops table constraints. An add picks its form by the leading keywords of the clause;
// keys and checks are tested against the stored rows before their IndexDef is appended. A drop
// searches the foreign keys first, then index_defs, and afterwards releases the columns of the
// removed record. A plain single-column key lives in two places, its IndexDef and the column's
// constraint_kind, so both have to change together. Whatever adds a key or removes a record from
// index_defs also invalidates the table's entry in key_indexes.
bool constraint_exists(const Engine& engine, std::size_t table, const std::string& name) {
    for (const IndexDef& index : engine.index_defs) {
        if (index.table == table && index.name == name) return true;
    }
    for (const ForeignKeyDef& fk : engine.foreign_keys) {
        if (fk.child_table == table && fk.name == name) return true;
    }
    return false;
}

// Positions keep the written order: "(b, a)" over columns a and b gives {1, 0}. Text after the
// matching parenthesis is not looked at here, and one unknown column refuses the whole list.
Result<std::vector<std::size_t>> column_list(const TableDef& def, std::string_view text,
                                             std::string_view kind) {
    text = trim(text);
    std::vector<std::size_t> positions;
    if (text.empty() || text.front() != '(' || !find_matching_paren_from(text, 0)) {
        return Error{std::string(kind) + ": no columns specified"};
    }
    std::size_t close = *find_matching_paren_from(text, 0);
    // For "(a, b)" the match is at 5, so substr(1, 4) leaves "a, b" without either parenthesis.
    for (std::string_view name : split_top_level(text.substr(1, close - 1))) {
        std::optional<std::size_t> at = find_column_index(def, unquote_name(name));
        if (!at) return Error{"Column '" + std::string(unquote_name(name)) + "' not found"};
        positions.push_back(*at);
    }
    if (positions.empty()) return Error{std::string(kind) + ": no columns specified"};
    return positions;
}

// A column already marked PRIMARY KEY without a key record (as a checkpoint loads it) may be
// declared the key again, so the re-logged constraint restores its record.
bool has_primary_key(const Engine& engine, std::size_t table, const std::vector<std::size_t>& adding) {
    const std::vector<ColumnDef>& columns = engine.store().tables[table].columns;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Only a one-column key over the marked column itself passes: with column 0 marked, adding
        // {0} gets through this loop, while {0, 1} is refused.
        bool redeclared = adding.size() == 1 && adding[0] == c;
        if (columns[c].constraint_kind == ConstraintKind::PrimaryKey && !redeclared) return true;
    }
    // A key over several columns leaves no mark on them, so the records are searched as well. This
    // also refuses a redeclared column whose key record does exist.
    return std::any_of(engine.index_defs.begin(), engine.index_defs.end(), [&](const IndexDef& i) {
        return i.table == table && i.kind == IndexKind::PrimaryKey;
    });
}

// UNIQUE NULLS NOT DISTINCT: a derived key (schema/derived_keys.h), refused over rows whose keys
// already collide, NULLs included.
QueryResult add_derived_unique(AlterTarget& t, const std::string& name, std::string_view list) {
    Result<std::vector<std::size_t>> columns =
        column_list(t.engine.store().tables[t.table], list, "UNIQUE");
    if (!columns) return QueryResult::error(columns.error());
    // The closing true sets the field that add_key fills with false, which makes this a derived
    // key. No column is marked on this path, so the record alone carries the constraint.
    IndexDef key{name, std::move(*columns), std::nullopt, t.table, IndexKind::Unique, true};
    if (std::optional<std::string> duplicate = derived_key_duplicate(t.engine, key)) {
        return QueryResult::error(*duplicate);
    }
    t.engine.index_defs.push_back(std::move(key));
    t.engine.key_indexes.invalidate(t.table);
    return altered();
}

// Every refusal comes before the first write to the table definition, so a rejected key leaves the
// columns and index_defs as they were. Keep new checks above the nullable change.
QueryResult add_key(AlterTarget& t, const std::string& name, std::string_view list, IndexKind kind) {
    // column_list wants '(' as the first character, so a NULLS phrase standing before the columns
    // has to be handled before the list is parsed.
    const bool nulls_not_distinct = take_nulls_distinction(list);
    const Result<KeyDeferral> deferral = read_key_deferral(mask_upper(list), nulls_not_distinct);
    if (!deferral) return QueryResult::error(deferral.error());
    if (nulls_not_distinct) return add_derived_unique(t, name, list);
    TableStore& store = t.engine.store();
    TableDef& def = store.tables[t.table];
    bool primary = kind == IndexKind::PrimaryKey;
    Result<std::vector<std::size_t>> columns = column_list(def, list, primary ? "PRIMARY KEY" : "UNIQUE");
    if (!columns) return QueryResult::error(columns.error());
    if (primary && has_primary_key(t.engine, t.table, *columns)) {
        return QueryResult::error("multiple primary keys for table '" + t.name + "' are not allowed");
    }
    if (primary) {
        // Uniqueness alone is not enough for a primary key: a stored NULL in one of its columns
        // refuses it too.
        if (auto nulls = validate_not_null_on_rows(store, t.table, *columns)) {
            return QueryResult::error(*nulls);
        }
    }
    if (auto duplicate = validate_unique_on_rows(store, t.table, *columns, name)) {
        return QueryResult::error(*duplicate);
    }
    if (primary) {
        // Applies to every column of the key, including composite and deferrable keys, which get
        // no constraint_kind mark below.
        for (std::size_t c : *columns) def.columns[c].nullable = false;
    }
    // A DEFERRABLE key is checked through its record alone; a column's mark is checked row by row.
    if (columns->size() == 1 && !deferral->deferrable) {
        ColumnDef& col = def.columns[(*columns)[0]];
        // A UNIQUE added over a column already marked PRIMARY KEY must not downgrade the mark;
        // only the new record is added then.
        if (primary || col.constraint_kind != ConstraintKind::PrimaryKey) {
            col.constraint_kind = primary ? ConstraintKind::PrimaryKey : ConstraintKind::Unique;
        }
    }
    // The positions are moved into the record here, so *columns must not be read after this line.
    t.engine.index_defs.push_back({name, std::move(*columns), std::nullopt, t.table, kind, false,
                                   deferral->deferrable, deferral->initially_deferred});
    t.engine.key_indexes.invalidate(t.table);
    return altered();
}

QueryResult add_check(AlterTarget& t, const std::optional<std::string>& written, std::string_view rest) {
    rest = trim(rest);
    if (rest.empty() || rest.front() != '(') return QueryResult::error("CHECK: missing expression");
    std::optional<std::size_t> close = find_matching_paren_from(rest, 0);
    if (!close) return QueryResult::error("CHECK: unmatched parenthesis");
    // The expression is kept without its outer parentheses: "(a > 0)" closes at 6 and yields "a >
    // 0". Literals are bound first, so naming, row validation and the stored record all see the
    // same text.
    const std::string expression = expr::bind_datetime_literals(trim(rest.substr(1, *close - 1)),
                                                                t.engine.store().tables[t.table]);
    const std::string name =
        written.value_or(unnamed_check_name(t.engine, t.engine.store().tables[t.table], expression));
    if (auto bad = validate_check_on_rows(t.engine.store(), t.table, expression, name)) {
        return QueryResult::error(*bad);
    }
    // A check is a Plain record with an expression and no columns, so dropping it gives
    // release_columns nothing to loop over.
    t.engine.index_defs.push_back({name, {}, expression, t.table, IndexKind::Plain});
    return altered();
}

QueryResult add_reference(AlterTarget& t, std::optional<std::string> name, std::string_view clause) {
    Result<ReferenceSpec> spec = parse_foreign_key_clause(clause);
    if (!spec) return QueryResult::error(spec.error());
    // A name given by the caller wins over the one made from the table and its child columns.
    spec->name = name.value_or(foreign_key_name(t.name, spec->child_columns));
    Status added = add_foreign_key(t.engine, t.table, *spec);
    return added ? altered() : QueryResult::error(added.error());
}

// Column kinds no constraint backs any more go back to plain (PRIMARY KEY columns nullable).
void release_columns(Engine& engine, std::size_t table, const IndexDef& removed) {
    TableDef& def = engine.store().tables[table];
    for (std::size_t c : removed.columns) {
        // The caller must already have erased the removed record, or this search would find it and
        // release nothing. Dropping UNIQUE (a) while UNIQUE (a, b) remains leaves the mark on a
        // untouched.
        bool still_listed = std::any_of(engine.index_defs.begin(), engine.index_defs.end(),
                                        [&](const IndexDef& i) {
                                            return i.table == table && i.is_key() &&
                                                   std::find(i.columns.begin(), i.columns.end(), c) !=
                                                       i.columns.end();
                                        });
        if (still_listed || c >= def.columns.size()) continue;
        ColumnDef& col = def.columns[c];
        if (removed.kind == IndexKind::PrimaryKey) {
            // Nullability is restored even where no mark was set, since the columns of a composite
            // key were made non-nullable without one.
            col.nullable = true;
            if (col.constraint_kind == ConstraintKind::PrimaryKey) col.constraint_kind = ConstraintKind::None;
        } else if (removed.kind == IndexKind::Unique && col.constraint_kind == ConstraintKind::Unique) {
            // A column that still refuses NULL falls back to NotNull, so dropping its UNIQUE does
            // not lose that rule.
            col.constraint_kind = col.nullable ? ConstraintKind::None : ConstraintKind::NotNull;
        }
    }
}

// Matches on the child table, so a key that merely references this table is not found. The false
// result lets the caller try another spelling of the name.
bool remove_foreign_key(Engine& engine, std::size_t table, const std::string& name) {
    auto it = std::find_if(engine.foreign_keys.begin(), engine.foreign_keys.end(),
                           [&](const ForeignKeyDef& fk) { return fk.child_table == table && fk.name == name; });
    if (it == engine.foreign_keys.end()) return false;
    engine.foreign_keys.erase(it);
    return true;
}

// Repeated endings all go, so "t_a_fkey_fkey" becomes "t_a", but a text equal to the suffix is
// kept and the result is never emptied.
std::string without_suffix(std::string text, std::string_view suffix) {
    while (text.size() > suffix.size() && text.ends_with(suffix)) text.resize(text.size() - suffix.size());
    return text;
}

}  // namespace

QueryResult add_table_constraint(AlterTarget& t, std::optional<std::string> name,
                                 std::string_view constraint) {
    // Offsets found in the masked copy are used to cut the original clause, so mask_upper has to
    // keep every byte in its place.
    std::string masked = mask_upper(constraint);
    std::string lower_table = to_lower_ascii(t.name);
    if (name && constraint_exists(t.engine, t.table, *name)) {
        return QueryResult::error("Constraint '" + *name + "' already exists");
    }
    if (starts_with_keyword(masked, "PRIMARY KEY")) {
        // In "PRIMARY KEY (id)" KEY starts at 8, so the cut at 11 leaves " (id)". Unnamed, the key
        // of table Orders becomes "orders_pkey".
        return add_key(t, name.value_or(lower_table + "_pkey"),
                       constraint.substr(masked.find("KEY") + 3), IndexKind::PrimaryKey);
    }
    if (starts_with_keyword(masked, "UNIQUE")) {
        return add_key(t, name.value_or(unique_key_name(t.name, constraint.substr(masked.find("UNIQUE") + 6))),
                       constraint.substr(masked.find("UNIQUE") + 6), IndexKind::Unique);
    }
    if (starts_with_keyword(masked, "CHECK")) {
        return add_check(t, name, constraint.substr(masked.find("CHECK") + 5));
    }
    // The clause goes on whole, keywords included, unlike the forms above that cut theirs off.
    if (starts_with_keyword(masked, "FOREIGN KEY")) return add_reference(t, std::move(name), constraint);
    if (starts_with_keyword(masked, "EXCLUDE")) return QueryResult::error(std::string(kExcludeRefusal));
    return QueryResult::error("Unsupported constraint type: " + std::string(trim(constraint)));
}

QueryResult drop_table_constraint(AlterTarget& t, std::string_view rest) {
    rest = trim(rest);
    bool if_exists = istarts_with_ascii(rest, "IF EXISTS ");
    if (if_exists) rest = trim(rest.substr(10));
    std::vector<std::string_view> words = split_words(rest);
    // Only the first word is read as the name, and it is lower-cased even when quoted; words after
    // it have no effect.
    std::string name = words.empty() ? "" : to_lower_ascii(unquote_name(words[0]));
    while (!name.empty() && name.back() == ';') name.pop_back();

    if (remove_foreign_key(t.engine, t.table, name)) return altered();
    // Unnamed foreign keys were once named fk_<table>_<column>; they are <table>_<column>_fkey
    // now, as PostgreSQL names them. Either spelling finds a key made under the other, so older
    // logs and scripts still drop what they made.
    if (name.ends_with("_fkey") && remove_foreign_key(t.engine, t.table, "fk_" + without_suffix(name, "_fkey"))) {
        return altered();
    }
    // The reverse spelling: "fk_orders_cust" is looked up as "orders_cust_fkey".
    if (name.starts_with("fk_") && remove_foreign_key(t.engine, t.table, name.substr(3) + "_fkey")) {
        return altered();
    }
    // An old-style check name is swapped for the current one, and the search below then finds the
    // record by it.
    if (std::optional<std::string> made_up = check_for_old_name(t.engine, t.table, name)) {
        name = *made_up;
    }
    auto index = std::find_if(t.engine.index_defs.begin(), t.engine.index_defs.end(),
                              [&](const IndexDef& i) { return i.table == t.table && i.name == name; });
    if (index != t.engine.index_defs.end()) {
        // Copied because the erase ends the iterator's validity, while release_columns still needs
        // the kind and columns.
        IndexDef removed = *index;
        t.engine.index_defs.erase(index);
        release_columns(t.engine, t.table, removed);
        t.engine.key_indexes.invalidate(t.table);
        return altered();
    }
    if (if_exists) return altered();
    // A missing name shaped like a foreign key's is answered with a notice and success even
    // without IF EXISTS. "fk_" alone is too short and falls through to the error, while "_fkey"
    // alone qualifies.
    if ((name.size() > 3 && name.starts_with("fk_")) || (name.size() >= 5 && name.ends_with("_fkey"))) {
        std::cerr << "NOTICE:  constraint \"" << name
                  << "\" does not exist, skipping (FK idempotent drop)\n";
        return altered();
    }
    return QueryResult::error("Constraint '" + name + "' does not exist");
}

}  // namespace kivdb
