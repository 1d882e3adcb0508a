// Adding foreign keys and listing them.
#include "schema/foreign_keys.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/error_fields.h"
#include "expr/branch_types.h"
#include "schema/constraint_messages.h"
#include "schema/table_constraints.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// A constraint name has to be free among both the foreign keys and the index records of its own
// table; another table may use the same name. The comparison is exact, letter case included.
bool name_taken(const Engine& engine, std::size_t table, const std::string& name) {
    for (const ForeignKeyDef& fk : engine.foreign_keys) {
        if (fk.child_table == table && fk.name == name) return true;
    }
    for (const IndexDef& index : engine.index_defs) {
        if (index.table == table && index.name == name) return true;
    }
    return false;
}

// The parent's primary key columns, for REFERENCES without a column list.
std::vector<std::size_t> primary_key_of(const Engine& engine, std::size_t table) {
    const TableDef& def = engine.store().tables[table];
    // A primary key marked on a column is found here, and one kept as an index record in the loop
    // below. An empty answer means that the table has neither, and add_foreign_key then refuses
    // the reference.
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        if (def.columns[c].constraint_kind == ConstraintKind::PrimaryKey) return {c};
    }
    for (const IndexDef& index : engine.index_defs) {
        if (index.table == table && index.kind == IndexKind::PrimaryKey) return index.columns;
    }
    return {};
}

// PostgreSQL's refusal of a parent key whose rows may share a key for a while: its primary key
// when the reference names no columns, else the only keys over exactly the columns it names.
std::optional<std::string> deferrable_parent_key(const Engine& engine, std::size_t parent,
                                                 const std::vector<std::size_t>& columns,
                                                 bool primary) {
    // Compared as sets, so the order of columns does not matter: a reference to (b, a) matches a
    // unique key over (a, b).
    const std::set<std::size_t> wanted(columns.begin(), columns.end());
    bool deferrable = false;
    for (const IndexDef& index : engine.index_defs) {
        if (index.table != parent || !index.is_key() || index.definition) continue;
        if (primary ? index.kind != IndexKind::PrimaryKey
                    : std::set<std::size_t>(index.columns.begin(), index.columns.end()) != wanted) {
            continue;
        }
        // One matching key that is not deferrable is enough to accept the reference, even when a
        // deferrable one over the same columns came before it. The refusal therefore waits until
        // the loop has seen all the keys.
        if (!index.deferrable) return std::nullopt;
        deferrable = true;
    }
    if (!deferrable) return std::nullopt;
    const std::string table = engine.store().tables[parent].name;
    return with_sqlstate("cannot use a deferrable " +
                             std::string(primary ? "primary key" : "unique constraint") +
                             " for referenced table \"" + table + "\"",
                         "55000");
}

// The positions come back in the order of `names`, which matters because child and parent columns
// are later paired by position. The first unknown name ends the search; the prefix and suffix go
// around it, so the caller decides how the error reads.
Result<std::vector<std::size_t>> resolve_columns(const TableDef& table,
                                                 const std::vector<std::string>& names,
                                                 const std::string& missing_prefix,
                                                 const std::string& missing_suffix) {
    std::vector<std::size_t> positions;
    for (const std::string& name : names) {
        std::optional<std::size_t> at = find_column_index(table, name);
        if (!at) return Error{missing_prefix + name + missing_suffix};
        positions.push_back(*at);
    }
    return positions;
}

// Where a type stands among the types its values compare with: PostgreSQL lets a foreign key
// join two columns when the child's type casts implicitly to the parent's or one operator family
// holds both. Numbers cast upwards only (integer to numeric to float); the texts, and the date
// and time stamps, compare with each other either way; a time casts to an interval.
struct KeyFamily {
    // Types of different families do not compare, whatever their ranks.
    int family;
    int rank;  // within a family whose casts go one way: a child may rank at most its parent
};

// An integer child (0, 0) may reference a numeric parent (0, 1), but a numeric child may not
// reference an integer parent, since rank 1 is above 0. Types that share both numbers, such as
// text and varchar, go either way.
KeyFamily key_family(ValueType type) {
    switch (type) {
        case ValueType::Integer:
        case ValueType::BigInt:
        case ValueType::SmallInt:
        case ValueType::Serial:
            return {0, 0};
        case ValueType::Numeric:
            return {0, 1};
        case ValueType::Real:
        case ValueType::DoublePrecision:
            return {0, 2};
        case ValueType::Text:
        case ValueType::Varchar:
        case ValueType::Char:
            return {1, 0};
        case ValueType::Date:
        case ValueType::Timestamp:
        case ValueType::TimestampTz:
            return {2, 0};
        case ValueType::Time:
            return {3, 0};
        case ValueType::Interval:
            return {3, 1};
        default:
            // Any other type is a family of its own, numbered from its enum value and kept apart
            // from the families 0 to 3 above, so it compares with itself alone.
            return {100 + static_cast<int>(type), 0};
    }
}

bool key_types_compare(const ColumnDef& child, const ColumnDef& parent) {
    // Arrays are settled before the families, which would look at the array type alone and let
    // arrays of different elements pass. The element types must be equal: an integer array does
    // not match a bigint array, although the plain types do.
    if (child.value_type == ValueType::Array || parent.value_type == ValueType::Array) {
        return child.value_type == parent.value_type && child.array_element == parent.array_element;
    }
    const KeyFamily from = key_family(child.value_type);
    const KeyFamily to = key_family(parent.value_type);
    return from.family == to.family && from.rank <= to.rank;
}

// The first pair of key columns whose types do not compare, in PostgreSQL's words.
Status check_key_types(const ForeignKeyDef& fk, const TableDef& child, const TableDef& parent) {
    // Reads both column lists at the same index, so they must be equally long; add_foreign_key
    // checks the counts before calling.
    for (std::size_t i = 0; i < fk.child_columns.size(); ++i) {
        const ColumnDef& from = child.columns[fk.child_columns[i]];
        const ColumnDef& to = parent.columns[fk.parent_columns[i]];
        if (key_types_compare(from, to)) continue;
        return Error{with_detail(
            "foreign key constraint \"" + fk.name + "\" cannot be implemented",
            "Key columns \"" + from.name + "\" and \"" + to.name +
                "\" are of incompatible types: " + expr::type_display_name(from.value_type) +
                " and " + expr::type_display_name(to.value_type) + ".")};
    }
    return ok_status();
}

}  // namespace

std::string referential_action_word(ReferentialAction action) {
    switch (action) {
        case ReferentialAction::Cascade: return "CASCADE";
        case ReferentialAction::SetNull: return "SET NULL";
        case ReferentialAction::SetDefault: return "SET DEFAULT";
        case ReferentialAction::Restrict: return "RESTRICT";
        case ReferentialAction::NoAction: break;
    }
    return "NO ACTION";
}

// Looks up each candidate row's key in the parent and stops at the first one without a match. The
// answer is a copy of the whole row, so it does not depend on the row list; nothing is returned
// when no such row is found. `fk` need not be in the engine's list yet, which lets add_foreign_key
// test a key before adding it.
std::optional<std::vector<Value>> dangling_row(Engine& engine, const ForeignKeyDef& fk) {
    for (const RowSlot& row : engine.store().rows[fk.child_table]) {
        if (!row.live) continue;
        bool has_null = false;
        for (std::size_t c : fk.child_columns) has_null = has_null || row.view(c).is_null;
        if (has_null) continue;
        if (!referenced_key_exists(engine, fk.parent_table, fk.parent_columns,
                                   row_value_texts(row, fk.child_columns))) {
            return row.copy_values();
        }
    }
    return std::nullopt;
}

std::string referential_action_clause(std::string_view event, ReferentialAction action) {
    // The default action is left out, and any other comes with a leading blank so that it can be
    // appended as it is: "DELETE" with Cascade gives " ON DELETE CASCADE".
    if (action == ReferentialAction::NoAction) return {};
    return " ON " + std::string(event) + " " + referential_action_word(action);
}

std::string match_clause(bool match_full) { return match_full ? " MATCH FULL" : ""; }

std::string deferral_clause(bool deferrable, bool initially_deferred) {
    // Tested first, because a key that is initially deferred is deferrable as well and needs the
    // longer clause.
    if (initially_deferred) return " DEFERRABLE INITIALLY DEFERRED";
    return deferrable ? " DEFERRABLE" : "";
}

// The key is put together in a local record and reaches engine.foreign_keys only after the last
// check, so each failure leaves the engine's list as it was. The order of the checks matters:
// names become positions first, then the counts are compared, and only then can types and rows be
// checked pair by pair.
Status add_foreign_key(Engine& engine, std::size_t child_table, const ReferenceSpec& spec) {
    if (name_taken(engine, child_table, spec.name)) {
        return Error{"Constraint '" + spec.name + "' already exists"};
    }
    std::optional<std::size_t> parent = find_table_index(engine.store(), spec.parent_table);
    if (!parent) return Error{"Referenced table '" + spec.parent_table + "' not found"};
    const TableDef& child_def = engine.store().tables[child_table];
    const TableDef& parent_def = engine.store().tables[*parent];

    ForeignKeyDef fk;
    fk.name = spec.name;
    fk.child_table = child_table;
    fk.parent_table = *parent;
    fk.on_delete = spec.on_delete;
    fk.on_update = spec.on_update;
    // INITIALLY DEFERRED on its own makes the key deferrable too, so the record never says
    // deferred without deferrable.
    fk.deferrable = spec.deferrable || spec.initially_deferred;
    fk.initially_deferred = spec.initially_deferred;
    fk.match_full = spec.match_full;
    Result<std::vector<std::size_t>> children =
        resolve_columns(child_def, spec.child_columns, "Column '", "' not found in child table");
    if (!children) return Error{children.error()};
    fk.child_columns = std::move(*children);
    // REFERENCES without columns means the parent's primary key, in that key's own column order.
    if (spec.parent_columns.empty()) {
        fk.parent_columns = primary_key_of(engine, *parent);
        if (fk.parent_columns.empty()) return Error{"REFERENCES: missing column list"};
    } else {
        Result<std::vector<std::size_t>> parents = resolve_columns(
            parent_def, spec.parent_columns, "Column '",
            "' not found in parent table '" + spec.parent_table + "'");
        if (!parents) return Error{parents.error()};
        fk.parent_columns = std::move(*parents);
    }
    // Must stand before the type and row checks, which pair the columns by position. Two child
    // columns against a parent whose primary key has one column are refused here.
    if (fk.child_columns.size() != fk.parent_columns.size() || fk.child_columns.empty()) {
        return Error{"FOREIGN KEY: child and parent column counts must match"};
    }
    // The last argument says whether the columns came from the primary key, which decides both the
    // keys looked at and the wording of the refusal.
    if (std::optional<std::string> refused = deferrable_parent_key(
            engine, *parent, fk.parent_columns, spec.parent_columns.empty())) {
        return Error{std::move(*refused)};
    }
    // A key an earlier release logged stays readable: replay takes it as it was accepted.
    if (!engine.replaying_log) {
        if (Status types = check_key_types(fk, child_def, parent_def); !types) return types;
    }
    // The rows already in the child table must satisfy the new key. Unlike the type check, this
    // one also runs during replay.
    if (std::optional<std::vector<Value>> orphan = dangling_row(engine, fk)) {
        return Error{missing_parent_violation(engine.store(), fk, *orphan)};
    }
    engine.foreign_keys.push_back(std::move(fk));
    return ok_status();
}

std::vector<ForeignKeyLink> list_foreign_key_links(const Engine& engine) {
    std::vector<ForeignKeyLink> links;
    const TableStore& store = engine.store();
    // A foreign key holds table positions, so each is checked against the list's size and the
    // slot's live flag before its name is read.
    auto live = [&](std::size_t t) { return t < store.tables.size() && store.tables[t].live; };
    auto names = [&](std::size_t t, const std::vector<std::size_t>& columns) {
        std::vector<std::string> out;
        for (std::size_t c : columns) {
            // A column position beyond the table's columns is left out, so a list can come back
            // shorter than the key's own.
            if (c < store.tables[t].columns.size()) out.push_back(store.tables[t].columns[c].name);
        }
        return out;
    };
    for (const ForeignKeyDef& fk : engine.foreign_keys) {
        // A key with either end gone is not listed; the others keep the order of
        // engine.foreign_keys.
        if (!live(fk.child_table) || !live(fk.parent_table)) continue;
        links.push_back({fk.name, store.tables[fk.child_table].name,
                         names(fk.child_table, fk.child_columns), store.tables[fk.parent_table].name,
                         names(fk.parent_table, fk.parent_columns),
                         referential_action_word(fk.on_delete)});
    }
    return links;
}

}  // namespace kivdb
