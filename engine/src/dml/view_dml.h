// INSERT, UPDATE and DELETE through a simple view: the statement is rewritten to name the
// view's base table before its executor runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// The statement with its target (the table after INSERT INTO, UPDATE or DELETE FROM) replaced
// by the base relation of the simple view it names, following views over simple views. The
// view's columns become the base columns they show: an INSERT's column list (the view's
// columns when none is written), SET targets, assigned values, the WHERE and the RETURNING
// list, whose star gives the view's columns under their names. For UPDATE and DELETE the
// WHERE of each view is joined to the statement's own by AND, so only rows the view shows
// change. The statement as given when the target is a table or no simple view; a refusal
// when it writes a computed column of the view or names a column the view lacks. `keyword` is
// "INSERT", "UPDATE" or "DELETE".
std::variant<std::string, QueryResult> rewrite_view_target(const Engine& engine,
                                                           std::string_view text,
                                                           std::string_view keyword);

}  // namespace kivdb
