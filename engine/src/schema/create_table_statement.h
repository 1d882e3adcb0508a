// CREATE TABLE parsed into a plain record: columns with their kinds and defaults, table
// constraints with the names the system gives them, foreign keys and partitioning.
// Parsing needs no engine; create_table() applies the record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/table_store.h"
#include "core/value.h"
#include "schema/constraint_records.h"

namespace kivdb {

struct ColumnSpec {
    std::string name;
    ValueType type = ValueType::Text;
    std::optional<std::uint32_t> length;     // declared VARCHAR(n) / CHAR(n)
    std::optional<NumericModifier> numeric_modifier;  // declared NUMERIC(p, s)
    ConstraintKind kind = ConstraintKind::None;
    bool not_null = false;                   // NOT NULL or PRIMARY KEY, whatever the kind
    std::optional<std::string> default_text;
    std::optional<std::string> shape;        // "V:3" for VECTOR(3), "2,3" for TENSOR(2,3)
};

// PRIMARY KEY / UNIQUE over named columns (table-level, or CONSTRAINT n ...).
struct KeySpec {
    std::string name;
    IndexKind kind = IndexKind::Unique;
    std::vector<std::string> columns;
};

struct CheckSpec {
    std::string name;
    std::string expression;
    std::string column;  // the column it was written on; empty for a table-level CHECK
};

// A FOREIGN KEY clause or a column-level REFERENCES, names as written.
struct ReferenceSpec {
    std::string name;
    std::vector<std::string> child_columns;
    std::string parent_table;
    std::vector<std::string> parent_columns;  // empty: the parent's primary key
    ReferentialAction on_delete = ReferentialAction::NoAction;
    ReferentialAction on_update = ReferentialAction::NoAction;
};

struct PartitionSpec {
    std::string method;  // RANGE, LIST or HASH
    std::string key;
};

// CREATE TABLE c PARTITION OF p [FOR VALUES ...]
struct PartitionOfSpec {
    std::string parent;
    std::string bound;  // from FOR VALUES to the end, or "DEFAULT"
};

struct CreateTableStatement {
    bool if_not_exists = false;
    std::string full_name;  // as written before "(", schema prefix included
    std::string schema;     // lower-cased prefix before the first "."; empty without one
    std::string name;       // the table name proper
    std::vector<ColumnSpec> columns;
    std::vector<KeySpec> keys;
    std::vector<CheckSpec> checks;
    std::vector<ReferenceSpec> references;
    std::optional<PartitionSpec> partition_by;
    std::optional<PartitionOfSpec> partition_of;
};

// Parses the text of a CREATE TABLE statement (any case; TEMP/TEMPORARY already removed).
// Errors: "Missing (", "Missing )", "No columns defined", and the clause messages of foreign keys.
Result<CreateTableStatement> parse_create_table(std::string_view text);

// Parses "FOREIGN KEY (a, ...) REFERENCES p (x, ...) [ON DELETE ...] [ON UPDATE ...]".
// Errors are the messages of adding a foreign key ("Missing FOREIGN KEY", ...).
Result<ReferenceSpec> parse_foreign_key_clause(std::string_view clause);

// The action after "ON DELETE" / "ON UPDATE" in a masked clause: CASCADE, SET NULL or none.
ReferentialAction parse_referential_action(std::string_view masked, std::string_view keyword);

}  // namespace kivdb
