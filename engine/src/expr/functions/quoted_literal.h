// A text written as the SQL literal that reads back as it, for quote_literal and format's %L.
#pragma once

#include <string>
#include <string_view>

namespace kivdb::fn {

// Quotes doubled; a text holding a backslash is written as an E'' string with its backslashes
// doubled, as PostgreSQL's quote_literal writes it.
std::string quote_sql_literal(std::string_view text);

}  // namespace kivdb::fn
