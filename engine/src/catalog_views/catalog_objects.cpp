// Numbering of the catalog objects and the PostgreSQL texts that describe them.
#include "catalog_views/catalog_objects.h"

#include <algorithm>
#include <cctype>

#include "core/fraction_digits.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "schema/constraint_messages.h"
#include "schema/databases.h"
#include "schema/foreign_keys.h"
#include "schema/generated_columns.h"
#include "schema/index_statement.h"
#include "schema/serial_sequences.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// Builds a snapshot of the engine's tables, views, sequences, indexes, constraints, triggers and
// routines, gives them oids, and renders defaults, indexes and constraints as PostgreSQL texts.
// collect_catalog_objects drives the numbering with one running counter over the kinds in a fixed
// order, and later steps read what earlier ones filled in, such as table_oids and the index oids.
// Nothing is written back to the engine, so an oid follows from the current state and can shift
// when an earlier object goes away. The text functions take snapshot entries together with the
// engine, and the table positions in those entries must still fit its table store.
constexpr std::int64_t kInformationSchemaOid = 13000;
// Created schemas count up from here in the order of engine.schemas, with "public" skipped:
// public, sales, hr gives sales 13100 and hr 13101. table_namespace_oid and catalog_namespaces
// each do this count on their own, so a change to one must be made in the other.
constexpr std::int64_t kFirstCreatedSchemaOid = 13100;

// Scans the materialized views for one whose storage table has this name. is_listed_table runs it
// per table, so the cost of a listing grows with tables times materialized views.
bool is_storage_table(const Engine& engine, std::string_view name) {
    for (const auto& [key, view] : engine.views.materialized) {
        if (names_match(view.storage_table, name)) return true;
    }
    return false;
}

// A live table pg_class lists: a materialized view's storage is listed as the view.
bool is_listed_table(const Engine& engine, const TableDef& def) {
    // table_oid_of, catalog_table_count and collect_catalog_objects share this test; if one of
    // them used another rule, the oids they report for the same table would drift apart.
    return def.live && !is_storage_table(engine, def.name);
}

// Sorting makes the oids handed out from these names independent of the map's own iteration order.
std::vector<std::string> sorted_keys(const auto& map) {
    std::vector<std::string> keys;
    for (const auto& entry : map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The entry arrives with oid 0; collect_catalog_objects numbers the indexes once those of the
// listed tables are gathered.
void add_index(CatalogObjects& objects, CatalogIndex index) {
    objects.indexes.push_back(std::move(index));
}

// Maps column positions to names, keeping order and length. A position past the table's columns
// yields "?" instead of reading out of bounds, so the result still lines up with the input.
std::vector<std::string> column_names(const TableDef& table, const std::vector<std::size_t>& at) {
    std::vector<std::string> names;
    for (const std::size_t c : at) {
        names.push_back(c < table.columns.size() ? table.columns[c].name : std::string("?"));
    }
    return names;
}

// Whether the index list holds the key a column is marked with: ALTER TABLE … ADD CONSTRAINT
// marks a one-column key on the column too, and the key is one index, not two.
bool key_listed(const Engine& engine, std::size_t table, std::size_t column, bool primary) {
    return std::any_of(engine.index_defs.begin(), engine.index_defs.end(), [&](const IndexDef& i) {
        if (i.table != table) return false;
        // A table has at most one primary key, so a listed one settles the question without
        // comparing columns, even if it spans several.
        if (primary) return i.kind == IndexKind::PrimaryKey;
        // A listed UNIQUE (a, b) does not stand for an inline UNIQUE on a, so the entry must have
        // exactly this one column.
        return i.kind == IndexKind::Unique && i.columns.size() == 1 && i.columns[0] == column;
    });
}

// Indexes of one table: its inline keys first, then the index list's entries.
// An index item as PostgreSQL shows it: a column name that needs no quotes without them (the
// checkpoint writes every column item quoted, so that any name reads back).
std::string shown_index_item(std::string_view item) {
    item = trim(item);
    const std::optional<std::size_t> end = quoted_token_end(item, 0);
    // Items that do not open with a complete quoted name, such as lower(code), are passed through
    // with just the outer blanks removed.
    if (item.empty() || item.front() != '"' || !end) return std::string(item);
    const std::string name = unquote_name(item.substr(0, *end));
    // Quotes are dropped when the name is lower-case letters, digits and underscores and does not
    // start with a digit. "code" DESC becomes code DESC, while "Code" and "1st" keep their quotes
    // because without them they would read as something else.
    const bool plain = !name.empty() && !is_ascii_digit(name.front()) &&
                       std::all_of(name.begin(), name.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '_';
                       });
    // What follows the closing quote, such as a sort order, is carried over unchanged.
    return plain ? name + std::string(item.substr(*end)) : std::string(item);
}

// Appends the table's indexes to the snapshot, first those from marks on the columns, then those
// from engine.index_defs. The table position must be valid, since it is used unchecked; the caller
// passes listed tables.
void collect_indexes(const Engine& engine, std::size_t table, CatalogObjects& objects) {
    const TableDef& def = engine.store().tables[table];
    for (std::size_t c = 0; c < def.columns.size(); ++c) {
        const ConstraintKind kind = def.columns[c].constraint_kind;
        if (kind != ConstraintKind::PrimaryKey && kind != ConstraintKind::Unique) continue;
        const bool primary = kind == ConstraintKind::PrimaryKey;
        // Without this skip, a one-column key that is both marked on the column and held in the
        // index list would appear as two indexes and, through collect_constraints, as two
        // constraints.
        if (key_listed(engine, table, c, primary)) continue;
        add_index(objects, {0,
                            column_key_name(def, c, primary),
                            table,
                            {c},
                            {def.columns[c].name},
                            true,
                            primary,
                            true,
                            {}});
    }
    for (const IndexDef& index : engine.index_defs) {
        // CHECK constraints live in the same list but have no index behind them;
        // collect_constraints picks them up.
        if (index.table != table || index.is_check()) continue;
        // An entry without a definition text is a key constraint, so the constraint flag is the
        // absence of that text. An index that carries a definition is listed as an index but
        // yields no pg_constraint row.
        CatalogIndex entry{0,
                           index.name,
                           table,
                           index.columns,
                           {},
                           index.is_key(),
                           index.kind == IndexKind::PrimaryKey,
                           !index.definition.has_value(),
                           {},
                           index.nulls_not_distinct,
                           index.deferrable,
                           index.initially_deferred};
        // For a plain index the keys come from its text, since an expression key such as
        // lower(code) has no column position to name it by. Commas are split at top level, so a
        // call like coalesce(a, b) stays one item.
        if (index.definition && index.definition->starts_with(kPlainIndexPrefix)) {
            const IndexDefinitionParts parts = split_index_definition(
                std::string_view(*index.definition).substr(kPlainIndexPrefix.size()));
            for (const auto item : split_top_level_commas(parts.items))
                entry.items.push_back(shown_index_item(item));
            entry.predicate = std::string(parts.predicate);
        } else {
            entry.items = column_names(def, index.columns);
        }
        add_index(objects, std::move(entry));
    }
}

// Derives constraints from key indexes, CHECK entries and foreign keys, in that order. It copies
// index.oid into the key constraints, so the indexes must be numbered before it runs; the
// constraints' own oids stay 0 until the caller sets them.
void collect_constraints(const Engine& engine, CatalogObjects& objects) {
    for (const CatalogIndex& index : objects.indexes) {
        if (!index.constraint) continue;
        // The 0 for the parent table is a filler here, and 0 is also a valid table position, so
        // readers must go by the constraint type before using the parent fields.
        CatalogConstraint key{0,
                              index.name,
                              index.primary ? ConstraintType::Primary : ConstraintType::Unique,
                              index.table,
                              index.columns,
                              index.oid,
                              0,
                              {},
                              {}};
        key.nulls_not_distinct = index.nulls_not_distinct;
        key.deferrable = index.deferrable;
        key.initially_deferred = index.initially_deferred;
        objects.constraints.push_back(std::move(key));
    }
    for (const IndexDef& index : engine.index_defs) {
        // Oid 0 means the table is dropped or is a materialized view's storage; a constraint on it
        // would point at a relation the snapshot does not contain.
        if (!index.is_check() || objects.oid_of_table(index.table) == 0) continue;
        objects.constraints.push_back({0,
                                       index.name,
                                       ConstraintType::Check,
                                       index.table,
                                       index.columns,
                                       0,
                                       0,
                                       {},
                                       *index.definition});
    }
    for (const ForeignKeyDef& fk : engine.foreign_keys) {
        // The test is on the child table, which owns the constraint.
        if (objects.oid_of_table(fk.child_table) == 0) continue;
        objects.constraints.push_back({0,
                                       fk.name,
                                       ConstraintType::Foreign,
                                       fk.child_table,
                                       fk.child_columns,
                                       0,
                                       fk.parent_table,
                                       fk.parent_columns,
                                       {},
                                       fk.on_delete,
                                       fk.on_update,
                                       fk.deferrable,
                                       fk.initially_deferred,
                                       fk.match_full});
    }
}

}  // namespace

// Linear search; the pointer refers into the relations vector and is invalid once that vector
// grows or the snapshot is destroyed. An unknown oid gives nullptr.
const CatalogRelation* CatalogObjects::relation_by_oid(std::int64_t oid) const {
    for (const auto& relation : relations) {
        if (relation.oid == oid) return &relation;
    }
    return nullptr;
}

// As relation_by_oid, but over routines, which are not in the relations list although they draw
// oids from the same counter.
const CatalogRoutine* CatalogObjects::routine_by_oid(std::int64_t oid) const {
    for (const auto& routine : routines) {
        if (routine.oid == oid) return &routine;
    }
    return nullptr;
}

// The pseudo-types are answered from the table first, and other names go through the column type
// parser. The comparison is exact, so the type must arrive in upper case: VOID gives 2278, while
// void would fall through to the parser.
std::int64_t routine_type_oid(std::string_view upper_type) {
    static constexpr std::pair<std::string_view, std::int64_t> kPseudoTypes[] = {
        {"VOID", 2278}, {"RECORD", 2249}, {"TRIGGER", 2279}};
    for (const auto& [name, oid] : kPseudoTypes) {
        if (upper_type == name) return oid;
    }
    return type_oid(parse_type_name(upper_type));
}

// Returns one more than the highest oid in use, or kFirstTableOid for an empty snapshot. Tables,
// views, sequences and indexes are covered by the relations list, so a new kind of object kept
// outside it needs a loop of its own here.
std::int64_t CatalogObjects::next_oid() const {
    std::int64_t next = kFirstTableOid;
    for (const auto& r : relations) next = std::max(next, r.oid + 1);
    for (const auto& c : constraints) next = std::max(next, c.oid + 1);
    for (const auto& t : triggers) next = std::max(next, t.oid + 1);
    for (const auto& r : routines) next = std::max(next, r.oid + 1);
    return next;
}

// The first match wins, and relations are in numbering order, so a table is found before a view,
// sequence or index of the same name. Schemas are not considered.
const CatalogRelation* CatalogObjects::relation_by_name(std::string_view name) const {
    for (const auto& relation : relations) {
        if (names_match(relation.name, name)) return &relation;
    }
    return nullptr;
}

// Returns 0 both for a position out of range and for a table that is not listed; callers use 0 as
// the sign to leave dependent objects out.
std::int64_t CatalogObjects::oid_of_table(std::size_t table) const {
    return table < table_oids.size() ? table_oids[table] : 0;
}

namespace {

// A sequence created as schema.name lives in that schema under its own name.
std::pair<std::int64_t, std::string_view> sequence_schema_and_name(const Engine& engine,
                                                                   std::string_view name) {
    // With a schema app, "app.ids" gives the oid of app and "ids". If the part before the first
    // dot names no schema, the whole name, dot included, is placed in public. The returned view
    // borrows from the name passed in.
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos) {
        for (const CatalogNamespace& ns : catalog_namespaces(engine)) {
            if (names_match(ns.name, name.substr(0, dot))) return {ns.oid, name.substr(dot + 1)};
        }
    }
    return {kPublicNamespaceOid, name};
}

// Inverse of the schema numbering; an oid that matches no schema reads as public.
std::string namespace_name(const Engine& engine, std::int64_t oid) {
    for (const CatalogNamespace& ns : catalog_namespaces(engine)) {
        if (ns.oid == oid) return ns.name;
    }
    return "public";
}

// The sequences SERIAL columns own, each in its table's namespace.
void collect_serial_sequences(const Engine& engine, CatalogObjects& objects, std::int64_t& next) {
    const TableStore& store = engine.store();
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        // Serial columns of unlisted tables get no sequence, so this needs table_oids to be filled
        // already.
        if (objects.table_oids[t] == 0) continue;
        const TableDef& def = store.tables[t];
        for (std::size_t c = 0; c < def.columns.size(); ++c) {
            if (def.columns[c].value_type != ValueType::Serial) continue;
            // The sequence is appended first because the relation stores its position, size() - 1,
            // and takes its name from the new last element. The counter is passed by reference so
            // that the caller's numbering continues after these.
            objects.sequences.push_back(serial_sequence_image(def, c));
            objects.relations.push_back({next++, objects.sequences.back().name,
                                         RelationKind::Sequence,
                                         table_namespace_oid(engine, def.name), std::nullopt,
                                         objects.sequences.size() - 1, 0});
        }
    }
}

}  // namespace

// Counts with the same test that collect_catalog_objects uses, so the result equals the number of
// table relations in a snapshot without building one.
std::size_t catalog_table_count(const Engine& engine) {
    return static_cast<std::size_t>(
        std::count_if(engine.store().tables.begin(), engine.store().tables.end(),
                      [&](const TableDef& def) { return is_listed_table(engine, def); }));
}

// Computes a table's oid without a full snapshot. It equals table_oids of collect_catalog_objects
// because tables are numbered first, without gaps, in store order: with tables a, b (dropped), c,
// the oid of c is kFirstTableOid + 1. An unlisted or out-of-range table gives 0.
std::int64_t table_oid_of(const Engine& engine, std::size_t table) {
    const std::vector<TableDef>& tables = engine.store().tables;
    if (table >= tables.size() || !is_listed_table(engine, tables[table])) return 0;
    const auto before =
        std::count_if(tables.begin(), tables.begin() + static_cast<std::ptrdiff_t>(table),
                      [&](const TableDef& def) { return is_listed_table(engine, def); });
    return kFirstTableOid + before;
}

// The order of the passes below is the numbering: tables, views, materialized views, sequences,
// serial sequences, indexes, constraints, triggers, routines. Tables must stay first for
// table_oid_of to agree. With three tables and one view, the view gets kFirstTableOid + 3.
CatalogObjects collect_catalog_objects(const Engine& engine) {
    CatalogObjects objects;
    const TableStore& store = engine.store();
    std::int64_t next = kFirstTableOid;
    // The vector has a slot per stored table, dropped ones included, so table positions from the
    // engine index it directly; slots that stay 0 mark unlisted tables.
    objects.table_oids.assign(store.tables.size(), 0);
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        const TableDef& def = store.tables[t];
        if (!is_listed_table(engine, def)) continue;  // as table_oid_of
        objects.table_oids[t] = next;
        objects.relations.push_back({next++, def.name, RelationKind::Table,
                                     table_namespace_oid(engine, def.name), t, 0, 0});
    }
    for (const std::string& name : engine.views.names_in_definition_order()) {
        objects.relations.push_back(
            {next++, name, RelationKind::View, kPublicNamespaceOid, std::nullopt, 0, 0});
    }
    // The relation carries the position of its storage table, which is how a reader gets from the
    // view to its columns and rows; that table has no relation of its own.
    for (const std::string& name : sorted_keys(engine.views.materialized)) {
        const auto storage =
            find_table_index(store, engine.views.materialized.at(name).storage_table);
        objects.relations.push_back(
            {next++, name, RelationKind::MaterializedView, kPublicNamespaceOid, storage, 0, 0});
    }
    // Created sequences are copied first, so the position s stored in a relation is the same in
    // the engine's list and in the snapshot. Serial sequences are appended after them and leave
    // those positions valid.
    objects.sequences = engine.sequences;
    for (std::size_t s = 0; s < objects.sequences.size(); ++s) {
        const auto [schema, name] = sequence_schema_and_name(engine, objects.sequences[s].name);
        objects.relations.push_back(
            {next++, std::string(name), RelationKind::Sequence, schema, std::nullopt, s, 0});
    }
    collect_serial_sequences(engine, objects, next);
    for (std::size_t t = 0; t < store.tables.size(); ++t) {
        if (objects.table_oids[t] != 0) collect_indexes(engine, t, objects);
    }
    for (std::size_t i = 0; i < objects.indexes.size(); ++i) {
        CatalogIndex& index = objects.indexes[i];
        // An index and its relation share one oid, while a key constraint made from the index gets
        // another. This has to happen before collect_constraints, which copies the index oid.
        index.oid = next++;
        objects.relations.push_back({index.oid, index.name, RelationKind::Index,
                                     table_namespace_oid(engine, store.tables[index.table].name),
                                     index.table, 0, i});
    }
    collect_constraints(engine, objects);
    for (CatalogConstraint& c : objects.constraints) c.oid = next++;
    for (std::size_t k = 0; k < engine.triggers.size(); ++k) {
        const std::size_t table = engine.triggers[k].table;
        // The counter moves only for triggers that are kept, so skipped ones leave no gap; k
        // remains the position in engine.triggers.
        if (objects.oid_of_table(table) != 0) objects.triggers.push_back({next++, k, table});
    }
    for (RoutineListing& routine : list_user_routines(engine)) {
        objects.routines.push_back({next++, std::move(routine)});
    }
    return objects;
}

// Finds the schema whose table list holds the name, counting oids on the way. A table found in no
// created schema belongs to public.
std::int64_t table_namespace_oid(const Engine& engine, std::string_view table) {
    std::int64_t oid = kFirstCreatedSchemaOid;
    for (const SchemaDef& schema : engine.schemas) {
        // Skipped before the increment, as in catalog_namespaces; counting public here would shift
        // the oids of the schemas after it.
        if (schema.name == "public") continue;
        for (const std::string& name : schema.tables) {
            if (names_match(name, table)) return oid;
        }
        ++oid;
    }
    return kPublicNamespaceOid;
}

// Three built-in schemas come first, then the created ones in engine order. A "public" entry in
// engine.schemas is left out because it is already at the front.
std::vector<CatalogNamespace> catalog_namespaces(const Engine& engine) {
    std::vector<CatalogNamespace> out = {{kPublicNamespaceOid, "public", "admin"},
                                         {kCatalogNamespaceOid, "pg_catalog", "admin"},
                                         {kInformationSchemaOid, "information_schema", "admin"}};
    std::int64_t oid = kFirstCreatedSchemaOid;
    for (const SchemaDef& schema : engine.schemas) {
        if (schema.name == "public") continue;
        out.push_back({oid++, schema.name, schema.owner});
    }
    return out;
}

// The admin account goes to the front with its fixed oid and uses up no number: bob, admin, eve
// gives admin, bob 20000, eve 20001. The entries point into engine.users, so they must not outlive
// a change to that list.
std::vector<CatalogRole> catalog_roles(const Engine& engine) {
    constexpr std::int64_t kFirstRoleOid = 20000;
    std::vector<CatalogRole> roles;
    std::int64_t next = kFirstRoleOid;
    for (const UserAccount& account : engine.users) {
        if (account.name == "admin") {
            roles.insert(roles.begin(), {kAdminRoleOid, &account});
        } else {
            roles.push_back({next++, &account});
        }
    }
    return roles;
}

std::vector<std::string> catalog_database_names(const Engine& engine) {
    std::vector<std::string> names = {session_database(engine)};
    for (const auto& entry : engine.other_databases) {
        // names.front() is still the session's database here because sorting waits until after the
        // loop; the test keeps it from being listed twice.
        if (entry.first != engine.current_database && entry.first != names.front()) {
            names.push_back(entry.first);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Renders the type name with its modifiers in PostgreSQL's long form. column_default_expression
// cuts this text at the first parenthesis to get the bare type, so a modifier must keep its
// parentheses.
std::string format_column_type(const ColumnDef& column) {
    const auto with_length = [&](std::string base) {
        return column.length ? base + "(" + std::to_string(*column.length) + ")" : base;
    };
    const std::optional<int> digits = declared_fraction_digits(column);
    // The digits belong right after the base word, not at the end: three digits give "timestamp(3)
    // without time zone".
    const std::string fraction_digits = digits ? "(" + std::to_string(*digits) + ")" : "";
    switch (column.value_type) {
        case ValueType::Integer:
        case ValueType::Serial:
            return "integer";
        case ValueType::BigInt:
            return "bigint";
        case ValueType::SmallInt:
            return "smallint";
        case ValueType::Boolean:
            return "boolean";
        case ValueType::Date:
            return "date";
        case ValueType::Timestamp:
            return "timestamp" + fraction_digits + " without time zone";
        case ValueType::TimestampTz:
            return "timestamp" + fraction_digits + " with time zone";
        case ValueType::Time:
            return "time" + fraction_digits + " without time zone";
        case ValueType::TimeTz:
            return "time" + fraction_digits + " with time zone";
        case ValueType::Numeric:
            if (!column.numeric_modifier) return "numeric";
            return "numeric(" + std::to_string(column.numeric_modifier->precision) + "," +
                   std::to_string(column.numeric_modifier->scale) + ")";
        case ValueType::Real:
            return "real";
        case ValueType::DoublePrecision:
            return "double precision";
        case ValueType::Varchar:
            return with_length("character varying");
        case ValueType::Char:
            // CHAR without a length means one character in SQL, whereas VARCHAR without one is
            // unlimited and prints no length.
            return column.length ? with_length("character") : "character(1)";
        case ValueType::Uuid:
            return "uuid";
        case ValueType::Json:
            return "json";
        case ValueType::Jsonb:
            return "jsonb";
        case ValueType::Bytea:
            return "bytea";
        case ValueType::Interval:
            return "interval" + fraction_digits;
        case ValueType::Array:
            return "anyarray";
        case ValueType::Text:
            break;
    }
    return "text";
}

std::int64_t column_typmod(const ColumnDef& column) { return column_type_modifier(column); }

namespace {

// An expression text as PostgreSQL's catalogs print it: the engine keeps casts written
// CAST(operand AS type), and a quoted or parenthesised operand reads back as operand::type
// (nextval('s'::regclass), (0)::numeric), as tools that parse these texts expect.
std::string postgres_cast_text(std::string_view text) {
    // Offsets found in the masked copy are used directly on the original text, so the two must
    // have the same length.
    const std::string masked = mask_upper(text);
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = masked.find("CAST("); at != std::string::npos;
         at = masked.find("CAST(", at + 1)) {
        // Skips a longer name that merely ends in CAST, such as BROADCAST(.
        if (at > 0 && is_word_byte(masked[at - 1])) continue;
        const auto close = find_matching_paren_from(text, at + 4);
        // With no closing parenthesis the scan stops, and the rest of the text is copied as it
        // stands.
        if (!close) break;
        const std::string_view inside = text.substr(at + 5, *close - at - 5);
        // The last " AS " is taken because the operand may hold a cast of its own: in CAST(CAST(a
        // AS int) AS text) the outer type is text.
        const std::size_t as =
            std::string_view(masked).substr(at + 5, *close - at - 5).rfind(" AS ");
        if (as == std::string_view::npos) continue;
        const std::string_view operand = trim(inside.substr(0, as));
        const std::string_view type = trim(inside.substr(as + 4));
        // Accepts one plain literal: the first quote after the opening one must be the last
        // character. 'it''s' fails this, and its cast stays in the CAST form.
        const bool quoted = operand.size() >= 2 && operand.front() == '\'' &&
                            operand.back() == '\'' && operand.find('\'', 1) == operand.size() - 1;
        // The opening parenthesis must close at the very end, so (a) + (b) is not taken as
        // grouped; writing ::type after it would cast just (b).
        const bool grouped = operand.size() >= 2 && operand.front() == '(' &&
                             find_matching_paren(operand) == operand.size() - 1;
        // Other operands keep CAST(...), but the search goes on inside them, so a nested cast can
        // still be rewritten.
        if (!quoted && !grouped) continue;
        // Copies the untouched text before the cast, then the short form. For CAST('s' AS
        // regclass) the operand is 's' and the type regclass, giving 's'::regclass.
        out.append(text, copied, at - copied);
        out.append(operand);
        out.append("::");
        out.append(to_lower_ascii(type));
        copied = *close + 1;
        // Resumes after the closing parenthesis, in step with copied; otherwise text already
        // written could be matched again.
        at = *close;
    }
    out.append(text, copied);
    return out;
}

}  // namespace

// Tries the sources in order: identity, generation expression, serial sequence, stored default
// text, then integer default. The order matters, since an identity column must report none
// whatever else is recorded. A column out of range gives nullopt, but the table position is used
// unchecked.
std::optional<std::string> column_default_expression(const Engine& engine, std::size_t table,
                                                     std::size_t column) {
    const TableDef& def = engine.store().tables[table];
    if (column >= def.columns.size()) return std::nullopt;
    const ColumnDef& col = def.columns[column];
    // An identity column numbers its rows without a default.
    if (is_identity(engine, table, column)) return std::nullopt;
    // pg_attrdef holds a generated column's expression where a default would be.
    if (const std::optional<std::string> generated = generation_expression(engine, table, column)) {
        return shown_generation_expression(*generated);
    }
    if (col.value_type == ValueType::Serial) {
        // For column id of table Orders this gives nextval('orders_id_seq'::regclass).
        return "nextval('" + to_lower_ascii(def.name) + "_" + to_lower_ascii(col.name) +
               "_seq'::regclass)";
    }
    const auto entry = engine.column_defaults.find({table, column});
    if (entry == engine.column_defaults.end()) {
        if (col.int_default != 0) return std::to_string(col.int_default);
        return std::nullopt;
    }
    const std::string& text = entry->second;
    // PostgreSQL prints a boolean constant in lower case, however it was written: ORMs read
    // DEFAULT TRUE back as "true".
    if (col.value_type == ValueType::Boolean &&
        (iequals_ascii(trim(text), "true") || iequals_ascii(trim(text), "false"))) {
        return to_lower_ascii(trim(text));
    }
    if (!is_text_type(col.value_type) || text.find('(') != std::string::npos) {
        return postgres_cast_text(text);
    }
    // A text default is stored without its quotes, so they are added and inner ones doubled: it's
    // in a text column becomes 'it''s'::text.
    std::string quoted = "'";
    for (const char ch : text) {
        quoted += ch;
        if (ch == '\'') quoted += '\'';
    }
    const std::string type = format_column_type(col);
    // The length is cut off the cast type, so a default of a varchar(20) column ends in
    // ::character varying.
    return quoted + "'::" + type.substr(0, type.find('('));
}

namespace {

// The words after a key that order it rather than name it.
constexpr std::string_view kSortWords[] = {" ASC", " DESC", " NULLS FIRST", " NULLS LAST"};

bool is_bare_name(std::string_view text) {
    if (text.size() > 1 && text.front() == '"' && text.back() == '"') return true;
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
        // The cast matters because isalnum is undefined for negative values, which plain char can
        // hold for non-ASCII bytes.
        return std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == '_';
    });
}

}  // namespace

// Strips the sort words from the end of item k and returns the key itself, or an empty string when
// k is out of range.
std::string index_key_text(const CatalogIndex& index, std::size_t k) {
    if (k >= index.items.size()) return {};
    std::string_view key = trim(index.items[k]);
    // Sort words can be stacked, so the loop repeats until a pass cuts nothing: "code DESC NULLS
    // LAST" loses NULLS LAST, then DESC, and leaves "code". No sort word is a suffix of another,
    // so one pass cuts at most once and the upper-cased copy is not reused after a cut.
    for (bool cut = true; cut;) {
        cut = false;
        const std::string upper = to_upper_ascii(key);
        for (const std::string_view word : kSortWords) {
            if (!std::string_view(upper).ends_with(word)) continue;
            key = trim(key.substr(0, key.size() - word.size()));
            cut = true;
        }
    }
    return std::string(key);
}

// Returns the column a key names, or nullopt for an expression. Comparing with the column list
// first matters for names with blanks, which is_bare_name would reject.
std::optional<std::size_t> index_key_column(const Engine& engine, const CatalogIndex& index,
                                            std::size_t k) {
    const TableDef& def = engine.store().tables[index.table];
    const std::string key = index_key_text(index, k);
    // A key made from a column list is the column's name unquoted, blanks and all.
    if (k < index.columns.size() && index.columns[k] < def.columns.size() &&
        key == def.columns[index.columns[k]].name) {
        return index.columns[k];
    }
    if (!is_bare_name(key)) return std::nullopt;
    return find_column_index(def, unquote_name(key));
}

namespace {

// Key k as the whole definition writes it: an expression that is no bare call in parentheses
// of its own, then its sort words in capitals ("lower(code) DESC", "((n + id))").
std::string index_key_definition(const Engine& engine, const CatalogIndex& index, std::size_t k) {
    std::string key = index_key_text(index, k);
    const std::string_view item = trim(index.items[k]);
    // The key is a prefix of the trimmed item, since words are cut from the end alone, so what
    // follows it is the sort order: "code desc nulls last" leaves "DESC NULLS LAST". k must be a
    // valid item position here.
    const std::string order = to_upper_ascii(trim(item.substr(std::min(key.size(), item.size()))));
    // The column test comes first so that a column whose name starts with a parenthesis is not
    // wrapped; (n + id) becomes ((n + id)).
    if (!index_key_column(engine, index, k) && key.starts_with('(')) key = "(" + key + ")";
    return order.empty() ? key : key + " " + order;
}

}  // namespace

// Rebuilds the statement from the snapshot entry, so key indexes, which have no stored text, get
// one too: CREATE UNIQUE INDEX users_email_key ON public.users USING btree (email).
std::string index_definition_text(const Engine& engine, const CatalogIndex& index) {
    const TableDef& def = engine.store().tables[index.table];
    std::string out = index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ";
    out += index.name + " ON " + namespace_name(engine, table_namespace_oid(engine, def.name)) +
           "." + to_lower_ascii(def.name) + " USING btree (";
    for (std::size_t k = 0; k < index.items.size(); ++k) {
        if (k > 0) out += ", ";
        out += index_key_definition(engine, index, k);
    }
    out += ")";
    if (index.nulls_not_distinct) out += " NULLS NOT DISTINCT";
    // PostgreSQL's deparser parenthesises a predicate that is an operation, as it does a
    // generation expression ("WHERE (deleted_at IS NULL)", "WHERE live").
    if (!index.predicate.empty()) out += " WHERE " + shown_generation_expression(index.predicate);
    return out;
}

// Renders the constraint as it would follow CONSTRAINT name, without the name. Column names come
// from the engine by position, so the entry must belong to the current table store.
std::string constraint_definition_text(const Engine& engine, const CatalogConstraint& c) {
    const TableStore& store = engine.store();
    const auto list = [&](std::size_t table, const std::vector<std::size_t>& at) {
        std::string out;
        for (const std::string& name : column_names(store.tables[table], at)) {
            if (!out.empty()) out += ", ";
            out += name;
        }
        return out;
    };
    switch (c.type) {
        case ConstraintType::Primary:
            return "PRIMARY KEY (" + list(c.table, c.columns) + ")" +
                   deferral_clause(c.deferrable, c.initially_deferred);
        case ConstraintType::Unique:
            return std::string(c.nulls_not_distinct ? "UNIQUE NULLS NOT DISTINCT (" : "UNIQUE (") +
                   list(c.table, c.columns) + ")" +
                   deferral_clause(c.deferrable, c.initially_deferred);
        case ConstraintType::Check:
            // The stored check text may contain CAST(...) forms, which are rewritten as in column
            // defaults.
            return "CHECK (" + postgres_cast_text(c.check) + ")";
        case ConstraintType::Foreign: {
            // The referenced table is qualified when it is not in public, as PostgreSQL's
            // search path would not find it.
            std::string parent = "?";
            if (c.parent_table < store.tables.size()) {
                const std::string& name = store.tables[c.parent_table].name;
                const std::string schema =
                    namespace_name(engine, table_namespace_oid(engine, name));
                // The stored table name may already carry its schema, so it is reduced to the bare
                // name before the prefix is added; otherwise app.orders would come out as
                // app.app.orders.
                parent = to_lower_ascii(read_qualified_name(name).name);
                if (schema != "public") parent = schema + "." + parent;
            }
            // The clauses follow PostgreSQL's printing order: MATCH, ON UPDATE, ON DELETE, then
            // deferral. Tools that compare these texts depend on it.
            return "FOREIGN KEY (" + list(c.table, c.columns) + ") REFERENCES " + parent + "(" +
                   list(c.parent_table, c.parent_columns) + ")" + match_clause(c.match_full) +
                   referential_action_clause("UPDATE", c.on_update) +
                   referential_action_clause("DELETE", c.on_delete) +
                   deferral_clause(c.deferrable, c.initially_deferred);
        }
    }
    // Each case above returns, so this is reached just for a type value outside the enumerators
    // handled there.
    return {};
}

}  // namespace kivdb
