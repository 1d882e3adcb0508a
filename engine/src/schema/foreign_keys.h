// Adding foreign keys (name, column and existing-row checks) and listing them by name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/value.h"
#include "schema/create_table_statement.h"

namespace kivdb {

class Engine;

// Resolves the clause against the child table at `child_table`, checks that no live child row
// dangles and appends the ForeignKeyDef. The foreign-key list is unchanged on failure.
Status add_foreign_key(Engine& engine, std::size_t child_table, const ReferenceSpec& spec);

// The first live child row of `fk` whose key (no NULL in it) no parent row holds.
std::optional<std::vector<Value>> dangling_row(Engine& engine, const ForeignKeyDef& fk);

// "NO ACTION", "RESTRICT", "CASCADE", "SET NULL" or "SET DEFAULT".
std::string referential_action_word(ReferentialAction action);
// " ON DELETE CASCADE" / " ON UPDATE SET NULL" as a key definition writes it; nothing for
// NO ACTION.
std::string referential_action_clause(std::string_view event, ReferentialAction action);
// " MATCH FULL"; nothing for MATCH SIMPLE.
std::string match_clause(bool match_full);
// " DEFERRABLE" or " DEFERRABLE INITIALLY DEFERRED"; nothing for a key that is not deferrable.
std::string deferral_clause(bool deferrable, bool initially_deferred);

// One foreign key whose two tables are live, by names.
struct ForeignKeyLink {
    std::string name;
    std::string child_table;
    std::vector<std::string> child_columns;
    std::string parent_table;
    std::vector<std::string> parent_columns;
    std::string on_delete;  // "NO ACTION", "RESTRICT", "CASCADE", "SET NULL" or "SET DEFAULT"
};
std::vector<ForeignKeyLink> list_foreign_key_links(const Engine& engine);

}  // namespace kivdb
