// Database links, recycle bin, vault, redaction, audit policies, pluggable databases, ORDS and
// SODA: not built yet; each statement is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult database_link_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult materialized_view_log_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult recycle_bin_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_dbms_redact(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult audit_policy_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_dbms_macadm(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_pluggable_database(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_pluggable_database(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_pluggable_database(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_session_set_container(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_ords(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_soda(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
