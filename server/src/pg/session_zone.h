// The session's time zone on the PostgreSQL door: its start value, the ParameterStatus that
// tells the client when it changed, and its end with each transaction.
#pragma once

#include <string>
#include <string_view>

#include "core/query_result.h"
#include "core/time_zone.h"

namespace qorkiv {

// A session's zone record at its start: the server's default zone, or the client's own
// TimeZone start-up parameter when it names a zone.
kivdb::SessionTimeZone opening_session_zone(const kivdb::TimeZone& server_default,
                                            std::string_view asked);

// A ParameterStatus "TimeZone" when the zone in effect is not the one last reported.
void append_zone_report(std::string& out, kivdb::SessionTimeZone& zone);

// After a statement that left no transaction open: a SET inside a rolled back transaction is
// undone and a SET LOCAL ends.
void end_zone_transaction(kivdb::SessionTimeZone& zone, const kivdb::QueryResult& result);

}  // namespace qorkiv
