// Nested statements with bound parameter values: the Bind rules of the extended protocol for
// code that runs SQL with values of its own (dynamic SQL in routines).
#include <vector>

#include "state/nested_bound_statement.h"
#include "state/nested_statement.h"
#include "statement/parameter_substitution.h"

namespace kivdb {

QueryResult run_nested_bound_statement(Engine& engine, std::string_view sql,
                                       std::span<const BoundParameter> parameters) {
    std::vector<ParameterValue> values;
    std::vector<ParameterType> types;
    values.reserve(parameters.size());
    types.reserve(parameters.size());
    for (const BoundParameter& parameter : parameters) {
        values.push_back(parameter.text);
        types.push_back(parameter.oid == 0 ? ParameterType{} : declared_type_of_oid(parameter.oid));
    }
    Result<std::string> text = substitute_parameters(sql, values, types);
    if (!text) return QueryResult::error(text.error(), "42P02");
    return run_nested_statement(engine, *text);
}

}  // namespace kivdb
