// Restore points, XA, foreign data, publications and subscriptions: not built yet; each statement
// is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult create_restore_point(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_restore_point(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult xa_start(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult xa_end(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult xa_prepare(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult xa_commit(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult xa_rollback(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult xa_recover(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_user_mapping(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_server(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_foreign_table(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult import_foreign_schema(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_publication(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_publication(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_subscription(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_subscription(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_publication_or_subscription(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
