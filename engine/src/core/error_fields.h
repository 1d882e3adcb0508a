// A failure's secondary fields: PostgreSQL reports a constraint violation as a short message plus
// a DETAIL line naming the key or the failing row, and a procedural RAISE may add a HINT. The
// engine's errors are one text, so the detail and hint ride after the message on their own
// lines, written as psql prints them; the PostgreSQL door sends them as the ErrorResponse's
// detail and hint fields, and doors with one-line errors send only the message.
//
// A failure that passes through a value text (a function called inside an expression) cannot
// carry its SQLSTATE beside it; it rides in the text as well, and QueryResult::error takes it
// out again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kivdb {

// `message` followed by its detail line.
std::string with_detail(std::string message, std::string_view detail);
// `message` followed by its hint line.
std::string with_hint(std::string message, std::string_view hint);

struct ErrorFields {
    std::string_view message;
    std::string_view detail;  // empty when the failure has none
    std::string_view hint;    // empty when the failure has none
};

// The message, detail and hint of a failure's text (empty fields when it carries none).
ErrorFields error_fields(std::string_view text);

// `message` carrying `sqlstate` with it.
std::string with_sqlstate(std::string message, std::string_view sqlstate);
// The SQLSTATE a message carries, removed from it; nullopt (the message unchanged) when none.
std::optional<std::string> take_sqlstate(std::string& message);

}  // namespace kivdb
