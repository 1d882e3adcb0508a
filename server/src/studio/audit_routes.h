// The console's audit screen: the unified audit trail with optional filters, its export as JSON
// or CSV, and the audit policies (list, create, switch on or off, drop).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/query_result.h"
#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// GET "/api/audit…" (the trail) and "/api/audit/export…"; the text after the first "?" is the
// query.
std::string studio_audit_trail(const StudioRequest& request, StudioContext& context);
std::string studio_audit_export(const StudioRequest& request, StudioContext& context);
// GET and POST "/api/audit/policies", POST "/api/audit/policies/toggle" and ".../drop".
std::string studio_audit_policies(const StudioRequest& request, StudioContext& context);
std::string studio_audit_policy_create(const StudioRequest& request, StudioContext& context);
std::string studio_audit_policy_toggle(const StudioRequest& request, StudioContext& context);
std::string studio_audit_policy_drop(const StudioRequest& request, StudioContext& context);

// The text after the target's first "?"; empty without one.
std::string_view target_query_text(std::string_view target);

// The name=value pairs of a target's query text (after its first "?"), in order; pieces
// without "=" are left out. Nothing is decoded.
std::vector<std::pair<std::string, std::string>> target_query_parameters(std::string_view target);

// The trail's statement for a target: each known filter (user, from, to, action), its value
// with "%20" and "+" read as blanks, as a quoted literal; values a literal cannot hold are left
// out.
std::string audit_trail_sql(std::string_view target);
// The export's statement: the same filters without decoding, upper-case column names, no
// ordering; empty values are left out.
std::string audit_export_sql(std::string_view target);

// A result as CSV: the header line (when there are columns), then one line per row. A cell
// holding a comma, quote or line end is quoted with its quotes doubled; SQL NULL is empty.
std::string audit_csv(const kivdb::QueryResult& result);

// {"name":..,"actions":[..],"enabled":..} for one row of the policy listing.
std::string audit_policy_json(const kivdb::ResultRow& row);

// The trail's rows as the console shows them, read by column name: {"timestamp","user","action",
// "object","sql","status"} each ("OK" as the status when the trail has none).
std::string audit_entries_json(const kivdb::QueryResult& trail);

}  // namespace qorkiv
