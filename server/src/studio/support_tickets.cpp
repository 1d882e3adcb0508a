// The console's support tickets.
#include "studio/support_tickets.h"

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "core/null_cell.h"
#include "core/table_store.h"
#include "core/text_util.h"
#include "main/log.h"
#include "persistence/durable_file.h"
#include "persistence/utc_time.h"
#include "schema/relog_writers.h"
#include "state/engine.h"
#include "studio/console_client.h"
#include "studio/machine_id.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Files support tickets as rows of an ordinary SQL table and lists those of this machine. Filing
// parses the form, refuses over-long fields, gathers the installation's identity, and then creates
// the table if needed, draws a number and inserts, all in one engine callback. Listing selects by
// the machine identifier that filing stored, so both take it from installation_identity. Table,
// column widths, INSERT and listing are separate texts that must be changed together.
constexpr std::string_view kProbeTickets = "SELECT 1 FROM qor_tickets LIMIT 1";
// sla_response holds up to 22 characters ("48 hours (best effort)").
constexpr std::string_view kCreateTickets =
    "CREATE TABLE qor_tickets (ticket_id INTEGER PRIMARY KEY,customer_email VARCHAR(200),tier "
    "VARCHAR(20),subject VARCHAR(200),description TEXT,priority VARCHAR(20) DEFAULT "
    "'medium',status VARCHAR(20) DEFAULT 'open',assigned_to VARCHAR(100),sla_response "
    "VARCHAR(30),created_at VARCHAR(30),updated_at VARCHAR(30),resolved_at "
    "VARCHAR(30),server_version VARCHAR(20),machine_id VARCHAR(64),diag_output TEXT,reply TEXT)";
constexpr std::string_view kTicketsTable = "qor_tickets";
constexpr std::string_view kMaxTicket = "SELECT MAX(ticket_id) FROM qor_tickets";
constexpr std::string_view kMachineIdFile = "/etc/machine-id";
// A longer configured tier is cut to this width before it is looked up or stored, so it cannot
// overflow its column.
constexpr std::size_t kMaxTierChars = 20;  // the tier column's width

struct TierResponse {
    std::string_view tier;
    std::string_view response;
};

constexpr TierResponse kResponseTimes[] = {
    {"enterprise", "1 hour (24x7)"},
    {"business", "8 hours"},
    {"standard", "24 hours"},
};

// The listing's columns, with no row: what it answers before the table exists.
kivdb::QueryResult no_tickets() {
    // The names repeat the select list in studio_list_tickets, in the same order, so the screen
    // gets the same columns with or without a table. A column added there must be added here.
    std::vector<kivdb::ResultColumn> columns;
    for (const std::string_view name :
         {"ticket_id", "subject", "priority", "status", "sla_response", "created_at", "reply"}) {
        columns.push_back({std::string(name), 25, kivdb::ValueType::Text});
    }
    return kivdb::QueryResult::rowset(std::move(columns), {});
}

// The table is created by the first ticket filed.
void ensure_tickets_table(kivdb::Engine& engine) {
    // A failed probe is taken to mean that the table is absent. The result of the CREATE is
    // dropped because the caller's INSERT fails in turn if there is still no table, and that
    // failure reaches the client.
    if (!execute_console_statement(engine, kProbeTickets).ok) {
        (void)execute_console_statement(engine, kCreateTickets);
    }
}

std::string diagnostic_line(const InstallationIdentity& identity, std::string_view now_text) {
    return "version=1.0.0|tier=" + identity.support_tier + "|machine=" + identity.machine_id +
           "|time=" + std::string(now_text);
}

// The fields a ticket takes from the form, each with its column's width in characters: a longer
// one is refused naming the field, before anything runs.
struct FieldWidth {
    std::string_view field;
    // A pointer to member lets one loop check different fields of the same ticket.
    std::string TicketRequest::*value;
    std::size_t max_chars;
};

// The description has no entry because its column is TEXT, without a width. The numbers must match
// the widths in kCreateTickets.
constexpr FieldWidth kTicketWidths[] = {
    {"subject", &TicketRequest::subject, 200},
    {"priority", &TicketRequest::priority, 20},
};

std::optional<std::string> over_long_field(const TicketRequest& ticket) {
    for (const FieldWidth& width : kTicketWidths) {
        const std::string& value = ticket.*width.value;
        // Characters are counted, not bytes: cutting to the width shortens the value only if it
        // was too long. A subject of 200 two-byte letters is 400 bytes and passes; with 201
        // letters it is refused.
        if (kivdb::first_utf8_chars(value, width.max_chars).size() < value.size()) {
            return "Field '" + std::string(width.field) + "' is too long (at most " +
                   std::to_string(width.max_chars) + " characters)";
        }
    }
    return std::nullopt;
}

TicketRequest read_ticket(std::string_view body) {
    TicketRequest ticket;
    ticket.subject = json_body_field(body, "subject").value_or("");
    ticket.description = json_body_field(body, "description").value_or("");
    // A missing priority keeps the default set in TicketRequest, "medium". The INSERT always names
    // the priority column, so the column's own default never applies to tickets filed here.
    ticket.priority = json_body_field(body, "priority").value_or(ticket.priority);
    ticket.auto_diag = json_body_switch(body, "auto_diag", false);
    return ticket;
}

}  // namespace

InstallationIdentity installation_identity(const StudioContext& context) {
    InstallationIdentity identity;
    identity.contact_email = context.support_contact_email;
    identity.support_tier = kivdb::first_utf8_chars(context.support_tier, kMaxTierChars);
    const kivdb::Result<std::string> id =
        machine_identifier(std::string(kMachineIdFile), context.data_dir);
    // A missing identifier is logged but does not stop the ticket, which is then filed and listed
    // under "unknown".
    if (!id) log_err("[STUDIO] No machine identifier: " + id.error());
    identity.machine_id = kivdb::first_utf8_chars(id ? *id : "unknown", kMachineIdChars);
    return identity;
}

// The comparison is exact, case included: "business" gives "8 hours", while "Business" falls
// through to the best-effort answer.
std::string_view support_response_time(std::string_view tier) {
    for (const TierResponse& row : kResponseTimes) {
        if (row.tier == tier) return row.response;
    }
    return "48 hours (best effort)";
}

// Turns the text of the MAX cell into the next number: "42" gives 43. An empty table yields a NULL
// maximum, which must be caught before parsing and gives 1.
std::int64_t next_ticket_number(const kivdb::QueryResult& max_result) {
    if (!max_result.ok || max_result.rows.empty() || max_result.rows[0].empty()) return 1;
    std::string_view cell = max_result.rows[0][0];
    if (kivdb::is_null_cell(cell)) return 1;
    // std::from_chars does not accept a leading plus sign, so it is taken off first.
    if (cell.starts_with('+')) cell.remove_prefix(1);
    std::int64_t largest = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), largest);
    // Parsing must use up the whole cell; "12a" would otherwise pass as 12.
    if (error != std::errc() || end != cell.data() + cell.size() || cell.empty()) return 1;
    // Adding one to the largest 64-bit value would be signed overflow, which is undefined.
    if (largest == std::numeric_limits<std::int64_t>::max()) return 1;
    return largest + 1;
}

// The number goes in bare because it is an integer; the variable texts go through quoted_literal,
// so a quote in a subject cannot end its literal. Creation and update time start out equal. The
// columns assigned_to, resolved_at and reply are not named and stay NULL until something sets
// them.
std::string ticket_insert_sql(std::int64_t number, const TicketRequest& ticket,
                              const InstallationIdentity& identity, std::string_view now_text) {
    using kivdb::quoted_literal;
    const std::string now = quoted_literal(now_text);
    const std::string diag = ticket.auto_diag ? diagnostic_line(identity, now_text) : "";
    return "INSERT INTO qor_tickets (ticket_id, customer_email, tier, subject, description, "
           "priority, status, sla_response, created_at, updated_at, server_version, machine_id, "
           "diag_output) VALUES (" +
           std::to_string(number) + ", " + quoted_literal(identity.contact_email) + "," +
           quoted_literal(identity.support_tier) + "," + quoted_literal(ticket.subject) + "," +
           quoted_literal(ticket.description) + "," + quoted_literal(ticket.priority) + ",'open'," +
           quoted_literal(support_response_time(identity.support_tier)) + "," + now + "," + now +
           ",'1.4.0'," + quoted_literal(identity.machine_id) + "," + quoted_literal(diag) + ")";
}

std::string studio_create_ticket(const StudioRequest& request, StudioContext& context) {
    const TicketRequest ticket = read_ticket(request.body);
    if (const std::optional<std::string> refusal = over_long_field(ticket)) {
        return json_reply(400, R"({"error":)" + studio_json_quote(*refusal) + "}");
    }
    // Gathered before the engine is entered, so looking up the machine identifier does not
    // lengthen the hold of the lock.
    const InstallationIdentity identity = installation_identity(context);
    const std::string now_text =
        kivdb::format_unix_timestamp(static_cast<std::int64_t>(kivdb::unix_now_seconds()));
    // Declared outside the callback because the reply is built from it after the lock has been
    // released.
    kivdb::QueryResult inserted;
    // The table check, the next number and the insert share one hold of the lock, so two
    // tickets filed at once never draw the same number.
    const ConsoleOutcome outcome =
        run_as_console_client(context, request.peer, [&](kivdb::Engine& engine) {
            ensure_tickets_table(engine);
            // Leaves before a number is drawn, so nothing is inserted; the 400 reply is made
            // below, outside the callback.
            if (ticket.subject.empty()) return;
            const std::int64_t number =
                next_ticket_number(execute_console_statement(engine, kMaxTicket));
            inserted = execute_console_statement(
                engine, ticket_insert_sql(number, ticket, identity, now_text));
        });
    // Tested before the outcome, so a ticket without a subject gets 400 even if the engine run
    // failed.
    if (ticket.subject.empty()) return json_reply(400, R"({"error":"Missing 'subject'."})");
    if (!outcome.ok()) return console_failure_reply(outcome);
    // The outcome covers the run as a whole; a refused INSERT shows only in its own result and is
    // answered with its message.
    if (!inserted.ok) {
        return json_reply(500, R"({"error":)" + studio_json_quote(inserted.message) + "}");
    }
    const std::string sla(support_response_time(identity.support_tier));
    return json_reply(200, R"({"ok":true,"sla":)" + studio_json_quote(sla) + R"(,"message":)" +
                               studio_json_quote("Ticket submitted. SLA response time: " + sla) +
                               "}");
}

std::string studio_list_tickets(const StudioRequest& request, StudioContext& context) {
    const std::string sql =
        "SELECT ticket_id, subject, priority, status, sla_response, created_at, reply FROM "
        "qor_tickets WHERE machine_id = " +
        kivdb::quoted_literal(installation_identity(context).machine_id) +
        " ORDER BY ticket_id DESC";
    // Two results come back: the outcome, whose failure ends the request, and the last statement's
    // result, which may fail just because the table is missing.
    ConsoleStatements read = run_console_statement(context, request.peer, sql);
    if (!read.outcome.ok()) return console_failure_reply(read.outcome);
    if (read.last.ok) return json_reply(200, result_to_json_table(read.last));
    // Before the first ticket there is no table, and no ticket: the listing says so and makes
    // no table, since a read that created one changed the table count every screen shows by
    // whether this screen had been opened yet.
    bool table_exists = true;
    const ConsoleOutcome outcome = read_committed_state(context, [&](const kivdb::Engine& engine) {
        table_exists = kivdb::find_table_index(engine.store(), kTicketsTable).has_value();
    });
    if (!outcome.ok()) return console_failure_reply(outcome);
    // If the table does exist, the SELECT failed for another reason, and its failed result is
    // passed on instead of an empty listing.
    return json_reply(200, result_to_json_table(table_exists ? read.last : no_tickets()));
}

std::string studio_factory_only(const StudioRequest&, StudioContext&) {
    return json_reply(403, R"({"error":"Factory-only feature."})");
}

}  // namespace qorkiv
