// The objects PostgreSQL clients see in pg_catalog, numbered from the live engine state.
//
// Nothing here is stored: every call builds the list anew, so the made-up OIDs follow the
// state. Live tables take 16385 upwards in table order (dead slots and the storage tables of
// materialized views take no number); views, materialized views, sequences and indexes follow
// in that order, then constraints, triggers and user routines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/value.h"
#include "plsql/routine_listing.h"
#include "schema/constraint_records.h"
#include "schema/sequence_catalog.h"

namespace kivdb {

class Engine;
struct ColumnDef;
struct UserAccount;

inline constexpr std::int64_t kFirstTableOid = 16385;
inline constexpr std::int64_t kFirstDatabaseOid = 16384;
inline constexpr std::int64_t kPublicNamespaceOid = 2200;
inline constexpr std::int64_t kCatalogNamespaceOid = 11;
inline constexpr std::int64_t kAdminRoleOid = 10;
inline constexpr std::int64_t kDefaultTablespaceOid = 1663;

enum class RelationKind : char {
    Table = 'r',
    View = 'v',
    MaterializedView = 'm',
    Sequence = 'S',
    Index = 'i',
};

struct CatalogRelation {
    std::int64_t oid = 0;
    std::string name;
    RelationKind kind = RelationKind::Table;
    std::int64_t namespace_oid = kPublicNamespaceOid;
    std::optional<std::size_t> table;  // store position of a table or a materialized view's storage
    std::size_t sequence = 0;          // position in CatalogObjects::sequences (sequences)
    std::size_t index = 0;             // position in CatalogObjects::indexes (indexes)
};

struct CatalogIndex {
    std::int64_t oid = 0;
    std::string name;
    std::size_t table = 0;             // store position
    std::vector<std::size_t> columns;  // column positions (empty for an expression index)
    std::vector<std::string> items;    // the key items as written
    bool unique = false;
    bool primary = false;
    bool constraint = false;  // made by a PRIMARY KEY or UNIQUE constraint
    std::string predicate;    // a partial index's WHERE as written; empty when none
    bool nulls_not_distinct = false;
    // A DEFERRABLE key's index (pg_index.indimmediate is false), and INITIALLY DEFERRED.
    bool deferrable = false;
    bool initially_deferred = false;
};

enum class ConstraintType : char { Primary = 'p', Unique = 'u', Check = 'c', Foreign = 'f' };

struct CatalogConstraint {
    std::int64_t oid = 0;
    std::string name;
    ConstraintType type = ConstraintType::Check;
    std::size_t table = 0;             // store position
    std::vector<std::size_t> columns;  // key columns (1-based in the relation: add one)
    std::int64_t index_oid = 0;        // the index behind a key constraint
    std::size_t parent_table = 0;      // foreign keys
    std::vector<std::size_t> parent_columns;
    std::string check;  // the CHECK expression as written
    // Foreign keys: the actions; foreign and unique keys: the deferral as declared.
    ReferentialAction on_delete = ReferentialAction::NoAction;
    ReferentialAction on_update = ReferentialAction::NoAction;
    bool deferrable = false;
    bool initially_deferred = false;
    bool match_full = false;
    bool nulls_not_distinct = false;  // a UNIQUE key's NULLS NOT DISTINCT
};

struct CatalogTrigger {
    std::int64_t oid = 0;
    std::size_t trigger = 0;  // position in the engine's trigger list
    std::size_t table = 0;
};

struct CatalogRoutine {
    std::int64_t oid = 0;
    RoutineListing routine;
};

struct CatalogObjects {
    std::vector<CatalogRelation> relations;
    std::vector<CatalogIndex> indexes;
    std::vector<CatalogConstraint> constraints;
    std::vector<CatalogTrigger> triggers;
    std::vector<CatalogRoutine> routines;  // user functions and procedures
    std::vector<std::int64_t> table_oids;  // by store position; 0 for slots not listed
    // The sequences made by CREATE SEQUENCE, then those SERIAL columns own.
    std::vector<SequenceDef> sequences;

    const CatalogRelation* relation_by_oid(std::int64_t oid) const;
    const CatalogRelation* relation_by_name(std::string_view name) const;
    std::int64_t oid_of_table(std::size_t table) const;
    const CatalogRoutine* routine_by_oid(std::int64_t oid) const;
    // The first OID after every numbered object.
    std::int64_t next_oid() const;
};

// Builds the numbered objects of the current database.
CatalogObjects collect_catalog_objects(const Engine& engine);

// The number of tables pg_tables lists: the live tables of the current database, without the
// storage tables of materialized views.
std::size_t catalog_table_count(const Engine& engine);
// The pg_class OID of the table at store position `table`, as collect_catalog_objects numbers
// it, without building the catalog; 0 for a slot pg_class does not list.
std::int64_t table_oid_of(const Engine& engine, std::size_t table);

// The namespace OID of a table (public unless a created schema lists it) and of every
// namespace by name: public, pg_catalog, information_schema, then the created schemas.
std::int64_t table_namespace_oid(const Engine& engine, std::string_view table);
struct CatalogNamespace {
    std::int64_t oid = 0;
    std::string name;
    std::string owner;
};
std::vector<CatalogNamespace> catalog_namespaces(const Engine& engine);

// The accounts, the administrator first with OID 10, the others numbered in list order.
struct CatalogRole {
    std::int64_t oid = 0;
    const UserAccount* account = nullptr;
};
std::vector<CatalogRole> catalog_roles(const Engine& engine);

// The type OID of a routine's argument or result type as written (upper case): void, record
// and trigger beside the column types.
std::int64_t routine_type_oid(std::string_view upper_type);

// The database names: the current one and every other, sorted by name.
std::vector<std::string> catalog_database_names(const Engine& engine);

// PostgreSQL's description of a column's type: "integer", "character varying(40)", ...
std::string format_column_type(const ColumnDef& column);
// atttypmod of a column: the declared length plus 4, else -1.
std::int64_t column_typmod(const ColumnDef& column);
// The default of a column as PostgreSQL prints it, or nothing.
std::optional<std::string> column_default_expression(const Engine& engine, std::size_t table,
                                                     std::size_t column);

// Key k of an index as pg_get_indexdef(index, k + 1) shows it: the column or the expression,
// without its sort words ("lower(name)", "(a + b)", "y").
std::string index_key_text(const CatalogIndex& index, std::size_t k);
// The column key k names, or none when the key is an expression.
std::optional<std::size_t> index_key_column(const Engine& engine, const CatalogIndex& index,
                                            std::size_t k);

// "CREATE [UNIQUE ]INDEX name ON public.t USING btree (a, b)".
std::string index_definition_text(const Engine& engine, const CatalogIndex& index);
// "PRIMARY KEY (id)", "UNIQUE (a)", "CHECK (x > 0)", "FOREIGN KEY (a) REFERENCES p(b)".
std::string constraint_definition_text(const Engine& engine, const CatalogConstraint& c);

}  // namespace kivdb
