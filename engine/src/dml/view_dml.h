// INSERT, UPDATE and DELETE through a simple view: the statement is rewritten to name the
// view's base table before its executor runs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

class Engine;

// The statement with its target (the table after INSERT INTO, UPDATE or DELETE FROM) replaced
// by the base table of the simple view it names, following views over simple views to a live
// table. For UPDATE and DELETE the WHERE conditions of those views are joined to the
// statement's own by AND, so only rows the view shows change; an INSERT reaches the base table
// as written. Nothing when the target is a table, names no view, or leads to no live table.
// `keyword` is "INSERT", "UPDATE" or "DELETE"; any other gives nothing.
std::optional<std::string> rewrite_view_target(const Engine& engine, std::string_view text,
                                               std::string_view keyword);

}  // namespace kivdb
