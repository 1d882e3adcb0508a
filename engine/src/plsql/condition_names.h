// PostgreSQL's condition names: what a handler's WHEN, RAISE and USING ERRCODE name, each a
// SQLSTATE. A handler matches by the SQLSTATE an error carries; a code ending in "000" (a class,
// such as integrity_constraint_violation) takes every code of its class.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace kivdb {

struct ConditionName {
    std::string_view name;      // lower case
    std::string_view sqlstate;  // five characters
};

// Every condition name with its code, as PostgreSQL lists them (condition_name_table.cpp).
std::span<const ConditionName> condition_names();

// The first code of a condition name (any case); nullopt for a name PostgreSQL does not know.
std::optional<std::string_view> condition_sqlstate(std::string_view name);

// Whether a handler for `condition` (a code, or a class code ending in "000") takes an error
// that carries `sqlstate`.
bool sqlstate_condition_matches(std::string_view condition, std::string_view sqlstate);

// Whether a handler naming `name` (any case) takes an error carrying `sqlstate`: any code of
// that name matches. False for a name PostgreSQL does not know.
bool condition_name_matches(std::string_view name, std::string_view sqlstate);

// Whether `text` is a SQLSTATE as written after SQLSTATE or in ERRCODE: five digits or
// upper-case letters.
bool is_sqlstate_text(std::string_view text);

// Whether OTHERS takes an error of this code: everything but query_canceled and
// assert_failure, which only a handler naming them catches.
bool others_takes(std::string_view sqlstate);

}  // namespace kivdb
