// The console's support tickets: requests for help filed from this server, kept as rows of
// "qor_tickets", an ordinary table of the current database created when the first ticket is
// filed (listing them creates nothing). Replying to a ticket and changing its status are
// vendor-side operations this console does not offer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/query_result.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// What this installation writes into its tickets: the configured contact address and support
// tier ([support] contact_email and tier, default empty and "community") and the machine
// identifier (machine_id.h).
struct InstallationIdentity {
    std::string contact_email;
    std::string support_tier;
    std::string machine_id;  // at most kMachineIdChars characters
};
inline constexpr std::size_t kMachineIdChars = 16;

InstallationIdentity installation_identity(const StudioContext& context);

// The promised response time of a support tier: "1 hour (24x7)" for enterprise, "8 hours" for
// business, "24 hours" for standard, "48 hours (best effort)" for any other tier or none.
std::string_view support_response_time(std::string_view tier);

// The number after the largest ticket number (the first cell of SELECT MAX(ticket_id)): 1 when
// there is none or it is not a 64-bit decimal number.
std::int64_t next_ticket_number(const kivdb::QueryResult& max_result);

struct TicketRequest {
    std::string subject;
    std::string description;
    std::string priority = "medium";
    bool auto_diag = false;
};

// The INSERT of a new open ticket, every request and identity text written as a quoted literal.
std::string ticket_insert_sql(std::int64_t number, const TicketRequest& ticket,
                              const InstallationIdentity& identity, std::string_view now_text);

// POST "/api/support/ticket", GET "/api/support/tickets", and the two vendor-side routes
// POST "/api/support/reply" and POST "/api/support/status" (403 whatever the request).
std::string studio_create_ticket(const StudioRequest& request, StudioContext& context);
std::string studio_list_tickets(const StudioRequest& request, StudioContext& context);
std::string studio_factory_only(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
