// The argument list of a package call (DBMS_RLS.ADD_POLICY(object_name => 't', ...)).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kivdb {

// The text between a package call's parentheses as a map from argument name to value text.
// "name => value" gives the trimmed, lower-cased name; an argument without "=>" is named
// "arg{}" with its position, counted from 0. Every value is trimmed, then loses all leading and
// trailing single quotes and after them all leading and trailing double quotes. Arguments are
// cut at commas outside literals and parentheses.
std::map<std::string, std::string> parse_plsql_arg_list(std::string_view text);

}  // namespace kivdb
