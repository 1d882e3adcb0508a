// DBMS_LOCK, LISTEN/NOTIFY and workload snapshots: not built yet; each statement is refused as
// unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult dbms_lock_request(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_lock_release(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_lock_sleep(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult show_migration_enabled(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult unlisten_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult listen_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult notify_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_workload_snapshot(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
