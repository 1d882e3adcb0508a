// The argument list of a package call (DBMS_RLS.ADD_POLICY(object_name => 't', ...)).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace kivdb {

// The text between a package call's parentheses as a map from argument name to value text.
// Arguments are cut at commas outside quotes and parentheses (a quote inside parentheses opens
// nothing); an empty argument between two commas counts, an empty last one does not. A piece
// holding "=>" gives the trimmed, lower-cased name before it; any other is named "arg{}" with
// its position, counted from 0 over all arguments. Every value is trimmed, then loses all
// leading and trailing single quotes and after them all leading and trailing double quotes;
// a later argument of the same name wins.
std::map<std::string, std::string> parse_plsql_arg_list(std::string_view text);

}  // namespace kivdb
