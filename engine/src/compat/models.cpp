// Models and security events: not built yet; each statement is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult create_model_table(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_model(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult model_table_insert(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult rollback_model(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult train_model(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult store_model(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult load_model(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_model(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult export_model(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_model(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult confirm_fraud(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult confirm_legitimate(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult verify_contravention(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
