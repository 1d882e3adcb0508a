// A failure's message, its detail and hint lines, and the SQLSTATE a value text carries.
#include "core/error_fields.h"

#include <algorithm>

namespace kivdb {

namespace {

constexpr std::string_view kDetailMarker = "\nDETAIL:  ";
constexpr std::string_view kHintMarker = "\nHINT:  ";
// Not a line psql would print: a control character no message holds.
constexpr std::string_view kSqlStateMarker = "\x1dSQLSTATE ";

// The field after `marker`, up to the next marker after it (or the end).
std::string_view field_after(std::string_view text, std::string_view marker) {
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return {};
    const std::size_t from = at + marker.size();
    std::size_t to = text.size();
    for (const std::string_view other : {kDetailMarker, kHintMarker, kSqlStateMarker}) {
        const std::size_t next = text.find(other, from);
        if (next != std::string_view::npos) to = std::min(to, next);
    }
    return text.substr(from, to - from);
}

}  // namespace

std::string with_detail(std::string message, std::string_view detail) {
    message += kDetailMarker;
    message += detail;
    return message;
}

std::string with_hint(std::string message, std::string_view hint) {
    message += kHintMarker;
    message += hint;
    return message;
}

ErrorFields error_fields(std::string_view text) {
    const std::size_t end = std::min(
        {text.find(kDetailMarker), text.find(kHintMarker), text.find(kSqlStateMarker)});
    return {text.substr(0, end), field_after(text, kDetailMarker), field_after(text, kHintMarker)};
}

std::string with_sqlstate(std::string message, std::string_view sqlstate) {
    message += kSqlStateMarker;
    message += sqlstate;
    return message;
}

std::optional<std::string> take_sqlstate(std::string& message) {
    const std::size_t at = message.find(kSqlStateMarker);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t from = at + kSqlStateMarker.size();
    std::string code = message.substr(from, 5);
    message.erase(at, kSqlStateMarker.size() + code.size());
    return code;
}

}  // namespace kivdb
