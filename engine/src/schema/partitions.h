// Table partitioning and column shapes: the catalogs CREATE TABLE fills for PARTITION BY,
// PARTITION OF and VECTOR(n) / TENSOR(r,k) columns, the routing of new rows to the partition
// whose bound accepts their key, and the shape checks of new values.
//
// Tables are named by their lower-cased names. Partitions are tried in creation order.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/query_result.h"
#include "core/table_store.h"
#include "core/value.h"

namespace kivdb {

class Engine;

struct PartitionedTable {
    std::string method;  // "RANGE", "LIST" or "HASH"
    std::string key;     // key column name
};

struct PartitionBound {
    std::string name;    // the partition's name, as created
    std::string parent;  // the partitioned table, lower-cased
    std::string bound;   // from FOR VALUES to the end, or "DEFAULT"
};

struct PartitionCatalog {
    std::map<std::string, PartitionedTable> parents;  // by lower-cased name
    std::vector<PartitionBound> partitions;           // in creation order
};

struct ColumnShape {
    std::string table;   // lower-cased
    std::string column;  // lower-cased
    std::string shape;   // "V:n" for VECTOR(n), "r,k" for TENSOR(r,k)
};

// Catalog writers, called by CREATE TABLE and ALTER TABLE once the table exists.
void record_partitioned_table(Engine& engine, std::string_view table, std::string method,
                              std::string key);
void record_partition(Engine& engine, std::string name, std::string_view parent, std::string bound);
// Records (or, for a type without a shape, removes) the shape of a column from its type text.
void record_column_shape(Engine& engine, std::string_view table, std::string_view column,
                         std::string_view type_text);
// Drops every entry naming the table (as partitioned table, partition or shape owner).
void forget_partitioning(Engine& engine, std::string_view table);

// The partition that receives a new row of `table`, or nothing (the row stays in `table`).
std::optional<std::string> route_partition(const Engine& engine, const TableDef& table,
                                           const std::vector<Value>& row);

// Positions of the live partitions of `table`, and of theirs in turn, in creation order; empty
// for a table that is not partitioned. Rows of a partitioned table live in these tables.
std::vector<std::size_t> partition_tables(const Engine& engine, std::size_t table);

// Why a PARTITION OF bound cannot route any row, or nothing when it can: a RANGE bound needs
// FROM and TO, a HASH bound a MODULUS above 0 and a REMAINDER below it.
std::optional<std::string> invalid_partition_bound(std::string_view bound);

// The first VECTOR / TENSOR shape violation of a new row of `table`, as its message.
std::optional<std::string> check_shapes(const Engine& engine, const TableDef& table,
                                        const std::vector<Value>& row);

// ALTER TABLE t PARTITION BY RANGE|LIST|HASH (key) and
// ALTER TABLE t ATTACH PARTITION c FOR VALUES ... | DEFAULT: the re-logged forms of the catalog.
QueryResult alter_partition_by(Engine& engine, std::size_t table, std::string_view clause);
QueryResult alter_attach_partition(Engine& engine, std::size_t table, std::string_view clause);

// Re-log writers: the statements that rebuild the catalogs over checkpointed tables.
void relog_partitions(const Engine& engine, std::vector<std::string>& texts);
void relog_column_shapes(const Engine& engine, std::vector<std::string>& texts);

}  // namespace kivdb
