// Texts of the ticket tracker.
#include "compat/ticket_text.h"

#include <charconv>

#include "compat/call_text.h"
#include "compat/compat_relog.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "schema/relog_writers.h"
#include "state/engine.h"

namespace kivdb {

namespace {

// The shortest decimal that reads back as the same double.
std::string exact_number(double value) {
    // The shortest form of a double needs far fewer than 64 characters, so the "0" below is only a
    // fallback for a failed conversion.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

void add_text(std::string& out, std::string_view key, std::string_view value) {
    out += ' ';
    out += key;
    out += '=';
    out += quoted_literal(value);
}

}  // namespace

// The id comes first because create_ticket recognises a logged record by that beginning. The keys
// must stay the same as those restore_ticket looks up, since a key it doesn't find comes back as
// an empty or default value.
std::string ticket_record_statement(const Ticket& t) {
    std::string out = "CREATE TICKET id=" + std::to_string(t.id);
    add_text(out, "customer", t.customer);
    add_text(out, "site", t.site);
    add_text(out, "category", t.category);
    add_text(out, "priority", t.priority);
    add_text(out, "status", t.status);
    add_text(out, "subject", t.subject);
    add_text(out, "description", t.description);
    add_text(out, "assigned_to", t.assigned_to);
    add_text(out, "created_at", t.created_at);
    add_text(out, "updated_at", t.updated_at);
    add_text(out, "visit_notes", t.visit_notes);
    // The two optional fields are written only when set; a missing key is how replay gets an unset
    // field back, while an empty value would come back as set.
    if (t.resolved_at) add_text(out, "resolved_at", *t.resolved_at);
    if (t.visit_date) add_text(out, "visit_date", *t.visit_date);
    out += " hours_spent=" + exact_number(t.hours_spent);
    out += t.visit_required ? " visit_required=yes" : " visit_required=no";
    out += t.billable ? " billable=yes" : " billable=no";
    return out;
}

void relog_tickets(const Engine& engine, std::vector<std::string>& texts) {
    for (const Ticket& ticket : engine.tickets.tickets) {
        texts.push_back(ticket_record_statement(ticket));
    }
}

std::optional<std::string> ticket_status_filter(std::string_view upper) {
    if (!contains(upper, "WHERE STATUS=") && !contains(upper, "STATUS =")) return std::nullopt;
    // The test above guarantees that STATUS is found, and 6 is its length. From "SHOW TICKETS
    // WHERE STATUS='OPEN'" this leaves "='OPEN'", skipping the signs gives "OPEN'", and the cut at
    // the quote gives "OPEN".
    const std::size_t first = upper.find("STATUS") + 6;
    std::string_view rest = upper.substr(first);
    rest = rest.substr(0, rest.find("STATUS"));
    const std::size_t start = rest.find_first_not_of(" '=");
    // With nothing but blanks, quotes and '=' left, there is no start position, and substr would
    // throw on it.
    rest = start == std::string_view::npos ? std::string_view() : rest.substr(start);
    rest = rest.substr(0, rest.find('\''));
    return std::string(first_word(trim_start(rest)));
}

}  // namespace kivdb
