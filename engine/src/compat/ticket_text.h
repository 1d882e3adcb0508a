// Texts of the ticket tracker: the logged form of a ticket and the status filter of SHOW
// TICKETS.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compat/feature_records.h"

namespace kivdb {

// "CREATE TICKET id=N customer='...' ..." with every field and both times; quotes inside a
// value are doubled. Replay reads it back into the same ticket.
std::string ticket_record_statement(const Ticket& ticket);

// The status SHOW TICKETS keeps, read from the upper-cased statement: set when it says
// "WHERE STATUS=" or "STATUS ="; the first word after the first STATUS, past blanks, quotes and
// '=' and cut at the next quote (empty when none: then no ticket matches). nullopt: no filter.
std::optional<std::string> ticket_status_filter(std::string_view upper);

}  // namespace kivdb
