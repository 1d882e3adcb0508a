// Data pump, spatial, graphs, AQ, in-memory, editions, resource manager, replication, shards, disk
// groups and flashback: not built yet; each statement is refused as unsupported.
#include "compat/compat_handlers.h"
#include "core/statement.h"

namespace kivdb {

QueryResult exec_datapump(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult spatial_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_property_graph(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult drop_property_graph(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult graph_match_query(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_aq(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult alter_table_inmemory(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult edition_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_resource_manager(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult exec_replication_package(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult create_sharded_table(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult shard_admin(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult application_continuity(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult diskgroup_statement(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

QueryResult flashback_table_to_timestamp(Engine& /*engine*/, std::string_view text) {
    return unsupported_statement(text);
}

}  // namespace kivdb
