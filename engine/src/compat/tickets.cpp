// The ticket tracker: not built yet; each statement is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult create_ticket(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult update_ticket(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult close_ticket(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult show_tickets(Engine& /*engine*/, std::string_view upper) {
    return unsupported_statement(upper);
}

QueryResult show_ticket(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
