// The session's time zone on the PostgreSQL door: its start value, the ParameterStatus that
// tells the client when it changed, and its end with each transaction.
#pragma once

#include <string>
#include <string_view>

#include "core/query_result.h"
#include "core/time_zone.h"
#include "pg/startup_messages.h"

namespace qorkiv {

// A session's zone record at its start: the server's default zone, or the client's own
// TimeZone start-up parameter when it names a zone.
kivdb::SessionTimeZone opening_session_zone(const kivdb::TimeZone& server_default,
                                            std::string_view asked);

// The session's DateStyle at its start: the DateStyle start-up parameter, then an options
// "-c DateStyle=…", each read over the one before; what it starts with is what RESET restores.
// A value SET would refuse refuses the session.
kivdb::Status open_date_style(kivdb::SessionTimeZone& zone, const StartupParameters& params);

// A ParameterStatus "TimeZone" (and "DateStyle") when the zone in effect is not the one last
// reported.
void append_zone_report(std::string& out, kivdb::SessionTimeZone& zone);

// After a statement that left no transaction open: a SET inside a rolled back transaction is
// undone and a SET LOCAL ends.
void end_zone_transaction(kivdb::SessionTimeZone& zone, const kivdb::QueryResult& result);

}  // namespace qorkiv
