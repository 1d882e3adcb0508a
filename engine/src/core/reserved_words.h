// PostgreSQL's keywords that a name cannot always be written as bare.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

// Whether a lower-case word cannot stand bare as a table or column name: a reserved keyword or
// a reserved type or function name.
bool is_reserved_name(std::string_view word);

// Whether a lower-case word is any keyword but an unreserved one (the names above and the
// column-name keywords such as int or values): quote_ident quotes these.
bool is_restricted_keyword(std::string_view word);

// The name as quote_ident writes it: bare when it is a lower-case identifier and no keyword but
// an unreserved one, else double-quoted with inner double quotes doubled.
std::string as_identifier(std::string_view name);

}  // namespace kivdb
