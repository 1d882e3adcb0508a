// Texts written as SQL literals.
#include "expr/functions/quoted_literal.h"

namespace kivdb::fn {

std::string quote_sql_literal(std::string_view text) {
    const bool escaped = text.find('\\') != std::string_view::npos;
    std::string out = escaped ? "E'" : "'";
    for (const char c : text) {
        // Pushes the character one extra time, so it's becomes 'it''s' with no prefix, while a\b
        // becomes E'a\\b' with its backslash doubled.
        if (c == '\'' || (escaped && c == '\\')) out.push_back(c);
        out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

}  // namespace kivdb::fn
