// The console's settings and statistics summaries.
#include "studio/summary_routes.h"

#include "state/engine.h"
#include "studio/console_client.h"
#include "studio/route_helpers.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Answers two summary requests with one flat JSON object each, put together by string
// concatenation. Both routes fill a local body inside the callback given to read_committed_state
// and choose the reply once that call has returned. This helper writes a comma before its member,
// so it can only follow an earlier one; each object therefore opens with the literal version
// member.
std::string member(std::string_view name, std::uint64_t value) {
    return ",\"" + std::string(name) + "\":" + std::to_string(value);
}

}  // namespace

std::string studio_stats_summary(const StudioRequest&, StudioContext& context) {
    std::string body;
    const ConsoleOutcome read = read_committed_state(context, [&](const kivdb::Engine& engine) {
        const kivdb::TableStore& store = engine.store();
        body = R"({"version":"VELTRA 1.4.0")" +
               member("uptime_secs", studio_uptime_seconds(context)) +
               member("table_count", console_table_count(engine)) +
               member("total_queries", console_statement_total(engine)) +
               member("total_inserts", store.insert_count) +
               member("total_selects", engine.activity->queries.selects()) +
               member("total_updates", store.update_count) +
               member("total_deletes", store.delete_count) + "}";
    });
    // The body is sent only if the read succeeded; otherwise the reply is built from the outcome
    // alone and the body is dropped.
    return read.ok() ? json_reply(200, body) : console_failure_reply(read);
}

// Works like the statistics route, but mixes live counts with literals in the text: the two line
// counts change only when this source is edited.
std::string studio_settings_summary(const StudioRequest&, StudioContext& context) {
    std::string body;
    const ConsoleOutcome read = read_committed_state(context, [&](const kivdb::Engine& engine) {
        body = R"({"version":"VELTRA 1.4.0")" +
               member("uptime_secs", studio_uptime_seconds(context)) +
               member("table_count", console_table_count(engine)) +
               member("total_queries", console_statement_total(engine)) +
               member("procedure_count", engine.plsql.routines.size()) +
               R"(,"kernel_lines":29589,"total_code_lines":55715)" +
               // The ports the server listens on now, not the ones it prefers.
               member("pg_wire_port", engine.listen_port) +
               member("studio_port", context.studio_port) + "}";
    });
    return read.ok() ? json_reply(200, body) : console_failure_reply(read);
}

}  // namespace qorkiv
