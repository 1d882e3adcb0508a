// Scheduled jobs and file output: not built yet; each statement is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult create_scheduled_job(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_scheduled_job(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult run_scheduled_job(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_scheduled_job(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_scheduler_create_job(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult dbms_scheduler_drop_job(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult utl_file_fopen(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult utl_file_put_line(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult utl_file_fclose(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
