// The argument map of the ORDS, DBMS_MACADM and DBMS_REDACT calls.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/query_result.h"

namespace kivdb {

using ArgumentMap = std::map<std::string, std::string>;

struct PackageCall {
    ArgumentMap arguments;
    std::optional<QueryResult> refusal;  // a missing parenthesis, under the package's name
};

// The text between the first '(' and the last ')' read with parse_plsql_arg_list; refused as
// "{package}: missing parentheses" or "{package}: missing closing parenthesis".
PackageCall read_package_call(std::string_view text, std::string_view package);

// The value of the first of `keys` present; nothing when none is.
std::optional<std::string> argument(const ArgumentMap& arguments, std::string_view key,
                                    std::string_view fallback_key = {});

// A value written back as an argument that parse_plsql_arg_list reads as that value: in single
// quotes, its own quotes as they are (the reader keeps inner quotes, doubled or not).
std::string as_argument(std::string_view value);

}  // namespace kivdb
