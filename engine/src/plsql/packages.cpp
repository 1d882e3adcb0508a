// Packages: not built yet; each statement is refused as unsupported.
#include "core/statement.h"
#include "plsql/plsql_handlers.h"

namespace kivdb {

QueryResult create_package(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_package_body(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_package(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

bool is_package_name(const Engine& /*engine*/, std::string_view /*lower_name*/) { return false; }

QueryResult call_package_member(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
