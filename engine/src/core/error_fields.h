// A failure's secondary fields: PostgreSQL reports a constraint violation as a short message plus
// a DETAIL line naming the key or the failing row. The engine's errors are one text, so the
// detail rides after the message on its own line, written as psql prints it; the PostgreSQL
// door sends it as the ErrorResponse's detail field, and doors with one-line errors send only
// the message.
#pragma once

#include <string>
#include <string_view>

namespace kivdb {

// `message` followed by its detail line.
std::string with_detail(std::string message, std::string_view detail);
// `message` (with its detail, if any) followed by a hint line: what the user may do instead.
std::string with_hint(std::string message, std::string_view hint);

struct ErrorFields {
    std::string_view message;
    std::string_view detail;  // empty when the failure has none
    std::string_view hint;    // empty when the failure has none
};

// The message, detail and hint of a failure's text (each empty when it carries none).
ErrorFields error_fields(std::string_view text);

}  // namespace kivdb
