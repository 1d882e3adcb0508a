// Normalisation of a raw statement text into T, the text every handler receives.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

class Engine;

// Outside single quotes, TAB, LF and CR become blanks and comments (-- to the end of the
// line, /* ... */ nested) become one blank each. A text holding "$$" is kept as it is: its
// dollar-quoted bodies keep their lines.
std::string normalise_control_characters(std::string_view raw);

// Rewrites every value::type outside single quotes into CAST(value AS type). The value is a
// quoted literal, a parenthesised group with its function name, or the word before "::"; the
// type keeps a parenthesised length, an array suffix and the words of multi-word types
// (double precision, timestamp with time zone, ...).
std::string rewrite_casts(std::string_view text);

// Replaces the first " IN (SELECT ...)" by the literal list of the subquery's first column,
// NULL cells as NULL (" IN (NULL)" when it yields no rows). The subquery runs through execute_sql;
// when it fails, or yields more values than an IN list should carry, the text is kept as it is.
// Statements that store a body or a query to run later (routines, views, PREPARE, blocks) are kept
// too.
std::string expand_in_subquery(Engine& engine, std::string text);

// The whole normalisation: T, or nothing when the statement is empty (only white space and
// ';'), which execute_sql answers with "EMPTY".
std::optional<std::string> normalise_statement(Engine& engine, std::string_view raw);

}  // namespace kivdb
