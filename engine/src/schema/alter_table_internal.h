// Shared by the ALTER TABLE forms: the table being altered and the clause after its name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

struct AlterTarget {
    Engine& engine;
    std::size_t table;
    std::string name;  // as written
};

// ADD [CONSTRAINT name] PRIMARY KEY | UNIQUE | CHECK | FOREIGN KEY ...; without a name the
// constraint is named as CREATE TABLE names it.
QueryResult add_table_constraint(AlterTarget& target, std::optional<std::string> name,
                                 std::string_view constraint);

// DROP CONSTRAINT [IF EXISTS] name.
QueryResult drop_table_constraint(AlterTarget& target, std::string_view rest);

inline QueryResult altered() { return QueryResult::command("ALTER TABLE"); }

}  // namespace kivdb
