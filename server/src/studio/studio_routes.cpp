// The console's route table.
#include "studio/studio_routes.h"

#include "studio/audit_routes.h"
#include "studio/backup_routes.h"
#include "studio/catalog_routes.h"
#include "studio/durability_routes.h"
#include "studio/feature_commands.h"
#include "studio/feature_views.h"
#include "studio/info_routes.h"
#include "studio/migration_routes.h"
#include "studio/monitor_routes.h"
#include "studio/offline_updates.h"
#include "studio/package_route.h"
#include "studio/password_route.h"
#include "studio/report_routes.h"
#include "studio/scheduler_routes.h"
#include "studio/schema_routes.h"
#include "studio/sql_console.h"
#include "studio/stats_routes.h"
#include "studio/studio_access.h"
#include "studio/studio_page.h"
#include "studio/studio_replies.h"
#include "studio/summary_routes.h"
#include "studio/support_tickets.h"
#include "studio/user_routes.h"

namespace qorkiv {

namespace {

// Picks the handler for a console request from a constant table keyed by method and target, and
// runs it. The server calls dispatch_studio_request once the refusal checks have passed and the
// body has been read; that asks find_studio_route for a row, which tests the rows through matches,
// and the row's handler returns the finished reply for the server to write. The small functions at
// the top only give fixed replies the handler signature, so they can stand in the table. The table
// is constant and the lookup keeps no state, so connections on different threads can search it at
// once.
std::string preflight(const StudioRequest&, StudioContext&) { return cors_preflight_reply(); }
std::string favicon(const StudioRequest&, StudioContext&) { return favicon_reply(); }
// Needed as a handler of its own so that a row can end the search with a 404: a narrow prefix row
// pointing here keeps its targets from falling through to a wider prefix row below it.
std::string not_found(const StudioRequest&, StudioContext&) { return not_found_reply(); }

using enum StudioMatch;

// Order matters only among Prefix rows of one method, where a narrower prefix must stand above a
// wider one; Exact rows are found first wherever they stand. For example, GET
// "/api/audit/policies/x" equals no Exact row, then meets the "/api/audit/policies" prefix and
// gets a 404; with that row below "/api/audit" it would get the audit trail instead. Many rows
// share one handler, which receives the request but not the row, so it can tell them apart only by
// the request. Renaming a target under "/api/migrate" or "/api/update" also changes its body
// limit, since studio_body_limit tests those prefixes.
constexpr StudioRoute kRoutes[] = {
    {"GET", "/", Exact, studio_console_page},
    {"GET", "/index.html", Exact, studio_console_page},
    {"GET", "/favicon.ico", Exact, favicon},
    {"GET", "/login", Exact, studio_login_page},
    {"POST", "/api/login", Exact, studio_login},
    {"POST", "/api/logout", Exact, studio_logout},
    {"GET", "/api/health", Exact, studio_health},
    {"GET", "/api/status", Exact, studio_status},
    {"GET", "/api/version", Exact, studio_version},
    {"GET", "/api/ports", Exact, studio_ports},
    {"GET", "/api/system/info", Exact, studio_system_info},
    {"GET", "/api/performance", Exact, studio_performance},
    {"GET", "/api/stats/top-queries", Exact, studio_top_queries},
    {"GET", "/api/stats/slow", Exact, studio_slow_queries},
    {"GET", "/api/stats/history", Exact, studio_stats_history},
    {"GET", "/api/cluster", Exact, studio_cluster},
    {"GET", "/api/schemas", Exact, studio_schemas},
    {"GET", "/api/resource-manager/consumers", Exact, studio_consumer_groups},
    {"GET", "/api/resource-manager/policies", Exact, studio_resource_policies},
    {"GET", "/api/emit/platforms", Exact, studio_emit_platforms},
    {"GET", "/api/migrate/formats", Exact, studio_migrate_formats},
    {"GET", "/api/qoreye/metrics", Exact, monitor_metrics},
    {"GET", "/api/qoreye/alerts", Exact, monitor_alerts},
    {"GET", "/api/qoreye/connections", Exact, monitor_connections},
    {"GET", "/api/qoreye/slow-queries", Exact, monitor_slow_queries},
    {"GET", "/api/views", Exact, studio_views},
    {"GET", "/api/indexes", Exact, studio_indexes},
    {"GET", "/api/functions", Exact, studio_functions},
    {"GET", "/api/sequences", Exact, studio_sequences},
    {"GET", "/api/tickets", Exact, studio_tickets},
    {"GET", "/api/emit/history", Exact, studio_emit_history},
    {"GET", "/api/sessions", Exact, studio_sessions},
    {"POST", "/api/sessions/kill", Exact, studio_kill_session},
    {"POST", "/api/explain", Exact, studio_explain},
    {"POST", "/api/sql", Exact, studio_sql_console},
    // Import and packaging.
    {"POST", "/api/migrate/parse", Exact, studio_migrate_parse},
    {"POST", "/api/migrate/execute", Exact, studio_migrate_execute},
    {"POST", "/api/installer/build", Exact, studio_installer_build},
    // Schema browser, forms, routines and saved reports.
    {"GET", "/api/tables", Exact, studio_tables},
    {"GET", "/api/forms", Exact, studio_form_tables},
    {"POST", "/api/forms", Exact, studio_describe_form},
    {"GET", "/api/procedures", Exact, studio_procedures},
    {"GET", "/api/reports", Exact, studio_list_reports},
    {"POST", "/api/reports", Exact, studio_save_report},
    // Support tickets; replies and status changes are the vendor's.
    {"POST", "/api/support/ticket", Exact, studio_create_ticket},
    {"GET", "/api/support/tickets", Exact, studio_list_tickets},
    {"POST", "/api/support/reply", Exact, studio_factory_only},
    {"POST", "/api/support/status", Exact, studio_factory_only},
    // Offline updates.
    {"GET", "/api/update/check", Exact, studio_update_check},
    {"POST", "/api/update/apply", Exact, studio_update_apply},
    // Feature commands: one statement each from a few checked fields.
    {"POST", "/api/pdb/create", Exact, studio_feature_command},
    {"POST", "/api/pdb/open", Exact, studio_feature_command},
    {"POST", "/api/pdb/close", Exact, studio_feature_command},
    {"POST", "/api/pdb/drop", Exact, studio_feature_command},
    {"POST", "/api/pdb/clone", Exact, studio_feature_command},
    {"POST", "/api/pdb/plug", Exact, studio_feature_command},
    {"POST", "/api/pdb/unplug", Exact, studio_feature_command},
    {"POST", "/api/replication/create", Exact, studio_feature_command},
    {"POST", "/api/replication/start", Exact, studio_feature_command},
    {"POST", "/api/replication/stop", Exact, studio_feature_command},
    {"POST", "/api/replication/replay", Exact, studio_feature_command},
    {"POST", "/api/replication/drop", Exact, studio_feature_command},
    {"POST", "/api/datapump/export-table", Exact, studio_feature_command},
    {"POST", "/api/datapump/export-schema", Exact, studio_feature_command},
    {"POST", "/api/datapump/export-database", Exact, studio_feature_command},
    {"POST", "/api/datapump/import", Exact, studio_feature_command},
    {"POST", "/api/resource-manager/plan", Exact, studio_feature_command},
    {"POST", "/api/resource-manager/group", Exact, studio_feature_command},
    {"POST", "/api/resource-manager/mapping", Exact, studio_feature_command},
    {"POST", "/api/resource-manager/kill", Exact, studio_feature_command},
    {"POST", "/api/broker/kill-session", Exact, studio_feature_command},
    {"POST", "/api/queues/create", Exact, studio_feature_command},
    {"POST", "/api/queues/create-queue", Exact, studio_feature_command},
    {"POST", "/api/queues/start", Exact, studio_feature_command},
    {"POST", "/api/queues/stop", Exact, studio_feature_command},
    {"POST", "/api/queues/drop", Exact, studio_feature_command},
    {"POST", "/api/queues/enqueue", Exact, studio_feature_command},
    {"POST", "/api/queues/dequeue", Exact, studio_feature_command},
    {"POST", "/api/scheduler/run-now", Exact, studio_feature_command},
    {"POST", "/api/scheduler/enable", Exact, studio_feature_command},
    {"POST", "/api/scheduler/disable", Exact, studio_feature_command},
    {"POST", "/api/inmemory/enable", Exact, studio_feature_command},
    {"POST", "/api/inmemory/disable", Exact, studio_feature_command},
    {"POST", "/api/inmemory/repopulate", Exact, studio_feature_command},
    {"POST", "/api/autorest/enable", Exact, studio_feature_command},
    {"POST", "/api/autorest/disable", Exact, studio_feature_command},
    {"POST", "/api/editions/create", Exact, studio_feature_command},
    {"POST", "/api/editions/drop", Exact, studio_feature_command},
    {"POST", "/api/editions/set-default", Exact, studio_feature_command},
    {"POST", "/api/plsql/compile", Exact, studio_feature_command},
    {"POST", "/api/plsql/drop", Exact, studio_feature_command},
    {"POST", "/api/spatial/create-index", Exact, studio_feature_command},
    {"POST", "/api/spatial/query", Exact, studio_feature_command},
    {"POST", "/api/graph/query", Exact, studio_feature_command},
    {"POST", "/api/graph/shortest-path", Exact, studio_feature_command},
    {"POST", "/api/cluster/add-node", Exact, studio_feature_command},
    {"POST", "/api/cluster/remove-node", Exact, studio_feature_command},
    {"POST", "/api/cluster/rebalance", Exact, studio_feature_command},
    // Feature views: one dictionary or dynamic view each.
    {"GET", "/api/queues", Exact, studio_feature_view},
    {"GET", "/api/resource-manager", Exact, studio_feature_view},
    {"GET", "/api/resource-manager/sessions", Exact, studio_feature_view},
    {"GET", "/api/cluster/distributed", Exact, studio_feature_view},
    {"GET", "/api/cluster/nodes", Exact, studio_feature_view},
    {"GET", "/api/cluster/status", Exact, studio_feature_view},
    {"GET", "/api/datapump/jobs", Exact, studio_feature_view},
    {"GET", "/api/broker/status", Exact, studio_feature_view},
    {"GET", "/api/broker/sessions", Exact, studio_feature_view},
    {"GET", "/api/broker/config", Exact, studio_feature_view},
    {"GET", "/api/replication", Exact, studio_feature_view},
    {"GET", "/api/replication/lag", Exact, studio_feature_view},
    {"GET", "/api/replication/conflicts", Exact, studio_feature_view},
    {"GET", "/api/replication/heartbeat", Exact, studio_feature_view},
    {"GET", "/api/replication/discards", Exact, studio_feature_view},
    {"GET", "/api/replication/trails", Exact, studio_feature_view},
    {"GET", "/api/replication/alerts", Exact, studio_feature_view},
    {"GET", "/api/spatial/tables", Exact, studio_feature_view},
    {"GET", "/api/spatial/indexes", Exact, studio_feature_view},
    {"GET", "/api/inmemory/stats", Exact, studio_feature_view},
    {"GET", "/api/inmemory/segments", Exact, studio_feature_view},
    {"GET", "/api/plsql/packages", Exact, studio_feature_view},
    {"GET", "/api/graph/list", Exact, studio_feature_view},
    {"GET", "/api/editions", Exact, studio_feature_view},
    {"GET", "/api/pdb/list", Exact, studio_feature_view},
    {"GET", "/api/autorest/tables", Exact, studio_feature_view},
    {"GET", "/api/autorest/modules", Exact, studio_feature_view},
    {"POST", "/api/change-password", Exact, studio_change_password},
    // Users, roles and privileges.
    {"GET", "/api/users/list", Exact, studio_users_list},
    {"GET", "/api/users", Exact, studio_users},
    {"GET", "/api/roles", Exact, studio_roles},
    {"GET", "/api/users/", Prefix, studio_user_detail},
    {"POST", "/api/users/", Prefix, studio_user_privileges},
    // Audit trail, export and policies; the export and the policies come before the trail's
    // wider prefix, and a policies target with anything after it is unknown.
    {"GET", "/api/audit/policies", Exact, studio_audit_policies},
    {"POST", "/api/audit/policies", Exact, studio_audit_policy_create},
    {"POST", "/api/audit/policies/toggle", Exact, studio_audit_policy_toggle},
    {"POST", "/api/audit/policies/drop", Exact, studio_audit_policy_drop},
    {"GET", "/api/audit/export", Prefix, studio_audit_export},
    {"GET", "/api/audit/policies", Prefix, not_found},
    {"GET", "/api/audit", Prefix, studio_audit_trail},
    // Scheduler.
    {"GET", "/api/scheduler/jobs", Exact, studio_scheduler_jobs},
    {"GET", "/api/scheduler/history", Exact, studio_scheduler_history},
    {"POST", "/api/scheduler/jobs", Exact, studio_scheduler_create},
    {"POST", "/api/scheduler/jobs/run", Exact, studio_scheduler_run},
    {"POST", "/api/scheduler/jobs/drop", Exact, studio_scheduler_drop},
    {"DELETE", "/api/scheduler/jobs/", Prefix, studio_scheduler_delete},
    // Backups, restore, checkpoint and the concurrency engine.
    {"GET", "/api/backup/list", Exact, studio_backup_list},
    {"GET", "/api/backup/history", Exact, studio_backup_history},
    {"POST", "/api/backup/restore", Exact, studio_backup_restore},
    {"POST", "/api/backup/pitr", Exact, studio_backup_pitr},
    {"POST", "/api/backup", Exact, studio_create_backup},
    {"POST", "/api/checkpoint", Exact, studio_checkpoint},
    {"GET", "/api/concurrency", Exact, studio_concurrency},
    {"POST", "/api/concurrency", Exact, studio_set_concurrency},
    // Settings and statistics summaries.
    {"GET", "/api/stats", Exact, studio_stats_summary},
    {"GET", "/api/settings", Exact, studio_settings_summary},
    {"OPTIONS", "/api/", Prefix, preflight},
};

// Tests one row during one pass. A row whose kind differs from the pass is skipped, so each row is
// considered in just one of the two passes and a Prefix row cannot win while Exact rows are still
// being tried, even when the target equals its text.
bool matches(const StudioRoute& route, std::string_view method, std::string_view target,
             StudioMatch pass) {
    // Methods are compared byte for byte, so "get" selects no GET row. The method is part of the
    // key and a mismatch is not reported separately: GET "/api/sql" finds nothing, as that target
    // has only a POST row, and ends as a 404 like an unknown target.
    if (route.match != pass || route.method != method) return false;
    // The target still carries its query string, so an Exact row stops matching once one is added:
    // "/api/tables?x=1" is not "/api/tables". A route that takes a query string therefore needs a
    // Prefix row. The prefix test looks for no boundary after the prefix: "/api/audit" also takes
    // "/api/audit?x=1" and "/api/audit/x", while "/api/users/", with its slash, does not take
    // "/api/users?x=1".
    return pass == Exact ? target == route.target : target.starts_with(route.target);
}

}  // namespace

// The result points into the constant table, which lives as long as the program, so a caller may
// keep it and must not free it.
const StudioRoute* find_studio_route(std::string_view method, std::string_view target) {
    // Two full walks over the table let an exact target win over a prefix that also covers it,
    // whatever the row order. GET "/api/users/list" is settled in the first walk by its own row;
    // GET "/api/users/ann" passes through the first walk without a match and is taken by the
    // "/api/users/" prefix in the second.
    for (const StudioMatch pass : {Exact, Prefix}) {
        for (const StudioRoute& route : kRoutes) {
            // The first match ends the search, so of two rows with the same method, target and
            // kind the later one would not be reached. The loop variable is a reference for this
            // reason too: the address returned is that of the table's row and not of a local copy.
            if (matches(route, method, target, pass)) return &route;
        }
    }
    return nullptr;
}

// Runs even when the body was too large or arrived incomplete: read_body then leaves it empty, and
// the handler has to answer for the missing fields. The context is the copy made for this
// connection, so a plain member a handler assigns is gone when the connection ends, while what its
// shared pointers refer to, such as the session table, is common to the connections and may be in
// use on other threads. The caller adds the framing headers to the returned reply.
std::string dispatch_studio_request(const StudioRequest& request, StudioContext& context) {
    const StudioRoute* route = find_studio_route(request.method, request.target);
    // A null route must be caught before the handler call. The fallback gives the same bytes as a
    // row whose handler is not_found, so a client cannot tell a target blocked in the table from
    // one that has no row.
    return route ? route->handler(request, context) : not_found_reply();
}

}  // namespace qorkiv
