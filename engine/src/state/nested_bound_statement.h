// Nested statements with values bound to their placeholders: the door through which code that
// builds SQL at run time (PL/pgSQL's EXECUTE ... USING) runs it with values that stay values.
//
// The one definition lives with the statement road (statement/nested_bound.cpp), as
// run_nested_statement's does.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

class Engine;

// One value bound to a placeholder: its text (nullopt for NULL) and the PostgreSQL type OID it
// has (0: the value's text decides, as for an unspecified Bind parameter).
struct BoundParameter {
    std::optional<std::string> text;
    std::int32_t oid = 0;
};

// run_nested_statement with each placeholder $n of sql bound to parameters[n - 1] exactly as the
// extended protocol binds a Bind's values to a Parse that declared their OIDs: a value is always
// a value of its type, never SQL, and a $n inside a quoted string, a dollar-quoted body or a
// comment stays as written. Fails with "there is no parameter $n" (42P02) for a placeholder
// without a value.
QueryResult run_nested_bound_statement(Engine& engine, std::string_view sql,
                                       std::span<const BoundParameter> parameters);

}  // namespace kivdb
