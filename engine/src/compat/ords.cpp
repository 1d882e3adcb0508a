// ORDS.ENABLE_SCHEMA and ORDS.ENABLE_OBJECT: REST-enabling records, in memory only; no endpoint
// is served under them. An object must be a relation that exists.
#include <string>

#include "compat/compat_handlers.h"
#include "compat/package_call.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "schema/relation_lookup.h"
#include "state/engine.h"

namespace kivdb {

namespace {

QueryResult enable_schema(Engine& engine, const ArgumentMap& arguments) {
    const std::string schema =
        to_lower_ascii(argument(arguments, "p_schema", "arg0").value_or(engine.current_schema));
    const std::string pattern =
        argument(arguments, "p_url_mapping_pattern").value_or("/ords/" + schema + "/");
    engine.admin.ords_schemas.push_back({"schema:" + schema, pattern});
    return QueryResult::command("ORDS.ENABLE_SCHEMA — '" + schema + "' REST-enabled");
}

QueryResult enable_object(Engine& engine, const ArgumentMap& arguments) {
    const std::string object = to_lower_ascii(argument(arguments, "p_object", "arg0").value_or(""));
    const std::string alias = argument(arguments, "p_alias", "arg1").value_or(object);
    if (object.empty()) return QueryResult::error("ORDS.ENABLE_OBJECT: p_object required");
    // Only a relation that exists can be served: a record of another name would list an
    // endpoint of nothing.
    if (auto missing = missing_relation(engine, object)) return *missing;
    engine.admin.ords_objects[object] = alias;
    return QueryResult::command("ORDS.ENABLE_OBJECT — '" + object + "' REST-enabled as /ords/" +
                                alias);
}

}  // namespace

QueryResult exec_ords(Engine& engine, std::string_view text) {
    PackageCall call = read_package_call(text, "ORDS");
    if (call.refusal) return std::move(*call.refusal);
    return contains(to_upper_ascii(text), "ENABLE_SCHEMA") ? enable_schema(engine, call.arguments)
                                                           : enable_object(engine, call.arguments);
}

}  // namespace kivdb
