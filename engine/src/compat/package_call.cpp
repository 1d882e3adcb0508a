// The argument map of the ORDS, DBMS_MACADM and DBMS_REDACT calls.
#include "compat/package_call.h"

#include "compat/call_text.h"
#include "compat/plsql_arg_list.h"

namespace kivdb {

// A refused call comes back with an empty map, so callers must look at `refusal` before they read
// arguments.
PackageCall read_package_call(std::string_view text, std::string_view package) {
    CallArguments call = call_arguments(text, package);
    if (call.refusal) return {{}, QueryResult::error(std::move(*call.refusal))};
    return {parse_plsql_arg_list(call.text), std::nullopt};
}

// The main key wins when both are present; callers pass a positional key such as "arg0" as the
// fallback. A present but empty value is returned as it is.
std::optional<std::string> argument(const ArgumentMap& arguments, std::string_view key,
                                    std::string_view fallback_key) {
    if (auto it = arguments.find(std::string(key)); it != arguments.end()) return it->second;
    if (fallback_key.empty()) return std::nullopt;
    if (auto it = arguments.find(std::string(fallback_key)); it != arguments.end()) {
        return it->second;
    }
    return std::nullopt;
}

std::string as_argument(std::string_view value) { return "'" + std::string(value) + "'"; }

}  // namespace kivdb
