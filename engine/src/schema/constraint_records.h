// Catalog records of table constraints: the index list entry, the foreign key and column defaults.
// Tables and columns are held by position in the current TableStore, so they follow renames;
// whoever moves positions (DROP COLUMN, a dropped table) renumbers or removes the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

namespace kivdb {

// Stored in the index list and written out again when the schema is re-logged.
enum class IndexKind : std::uint8_t {
    Unique = 0,      // CREATE UNIQUE INDEX, UNIQUE constraint
    PrimaryKey = 1,  // PRIMARY KEY constraint
    Plain = 2,       // plain index ("__INDEX__:" definition) or CHECK constraint (expression)
};

// Prefix of the definition text of a plain index; every row satisfies it.
inline constexpr std::string_view kPlainIndexPrefix = "__INDEX__:";

// An EXCLUDE constraint is refused as a feature not built (0A000), in CREATE TABLE and ALTER
// TABLE alike.
inline constexpr std::string_view kExcludeRefusal = "EXCLUDE constraints are not supported";

// One entry of the Engine's index list: indexes and the table constraints UNIQUE, PRIMARY KEY
// and CHECK share one name space.
struct IndexDef {
    std::string name;                    // stored lower-cased
    std::vector<std::size_t> columns;    // positions of the covered columns, in written order
    std::optional<std::string> definition;
    std::size_t table = 0;               // position in the current TableStore
    IndexKind kind = IndexKind::Unique;
    // NULLS NOT DISTINCT: a key holding NULLs collides with another holding them at the same
    // places.
    bool nulls_not_distinct = false;
    // DEFERRABLE key: its rows may share a key until the check runs at the end of the statement
    // or, INITIALLY DEFERRED or set so by SET CONSTRAINTS, at COMMIT.
    bool deferrable = false;
    bool initially_deferred = false;

    bool is_key() const { return kind == IndexKind::Unique || kind == IndexKind::PrimaryKey; }
    bool is_check() const {
        return kind == IndexKind::Plain && definition.has_value() &&
               definition->rfind(kPlainIndexPrefix, 0) != 0;
    }
};

// One bitmap index, as written: lower-cased, trimmed names and the text between the
// parentheses. The table is not looked up; only the dictionary views read these.
struct BitmapIndexDef {
    std::string name;
    std::string table;
    std::string column;
};

// What a change to a referenced key does to the rows that reference it. RESTRICT refuses at
// once even when the key is deferrable; NO ACTION refuses when the check runs, and finds a
// parent another row of the same statement now holds.
enum class ReferentialAction : std::uint8_t {
    NoAction = 0,
    Cascade = 1,
    SetNull = 2,
    Restrict = 3,
    SetDefault = 4
};

// One foreign key: child_columns[i] of child_table references parent_columns[i] of parent_table.
struct ForeignKeyDef {
    std::string name;
    std::vector<std::size_t> child_columns;
    std::vector<std::size_t> parent_columns;
    std::size_t child_table = 0;
    std::size_t parent_table = 0;
    ReferentialAction on_delete = ReferentialAction::NoAction;
    ReferentialAction on_update = ReferentialAction::NoAction;
    // DEFERRABLE: SET CONSTRAINTS may move its check to COMMIT; INITIALLY DEFERRED: it starts
    // there in each transaction.
    bool deferrable = false;
    bool initially_deferred = false;
    // MATCH FULL: a key with some but not all of its columns NULL is refused; MATCH SIMPLE
    // (the default) lets any NULL pass.
    bool match_full = false;
};

// (table position, column position) -> default text as declared (quotes removed).
using ColumnDefaults = std::map<std::pair<std::size_t, std::size_t>, std::string>;

}  // namespace kivdb
