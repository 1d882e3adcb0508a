// The ticket tracker: CREATE (OPEN), UPDATE and CLOSE TICKET change the list, SHOW TICKET and
// SHOW TICKETS read it.
//
// Every change logs the whole ticket as it is after the change, with its id and times, in the
// form "CREATE TICKET id=... customer='...' ... created_at='...'"; replay (and the re-log over
// a checkpoint) puts that record back as written, so ids, fields and times never move.
#include <charconv>
#include <cmath>
#include <string>

#include "compat/assignment_map.h"
#include "compat/call_text.h"
#include "compat/compat_handlers.h"
#include "compat/ticket_text.h"
#include "core/calendar.h"
#include "core/statement_text.h"
#include "core/text_util.h"
#include "expr/functions/unicode_text.h"
#include "persistence/utc_time.h"
#include "schema/relog_writers.h"
#include "state/engine.h"
#include "state/statement_nesting.h"

namespace kivdb {

namespace {

using Assignments = std::map<std::string, std::string>;

// Compared with the upper-cased statement, hence the capital ID although the record itself is
// written with "id=".
constexpr std::string_view kRecordPrefix = "CREATE TICKET ID=";
constexpr std::string_view kNone = "—";

// Times are kept as text from the start, so the logged record and the restored ticket hold the
// same characters.
std::string now_text() {
    return format_unix_timestamp(static_cast<std::int64_t>(unix_now_seconds()));
}

// The fallback stands in only for a missing key. A key given with an empty value keeps it, so
// category='' does not become "BUG".
std::string value_or(const Assignments& map, const std::string& key, std::string fallback) {
    auto it = map.find(key);
    return it == map.end() ? std::move(fallback) : it->second;
}

// Only "true" and "yes", in lower case, set a flag.
bool flag_value(std::string_view value) { return value == "true" || value == "yes"; }

// The whole text must be one finite number: "2.5" is read as 2.5, while "2.5h", " 2", "inf" and an
// empty text give nullopt. Callers then choose between zero and the hours already stored.
std::optional<double> hours_value(std::string_view text) {
    double hours = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), hours);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(hours)) {
        return std::nullopt;
    }
    return hours;
}

struct IdWord {
    std::optional<std::uint64_t> id;
    std::string_view rest;  // trimmed
};

// The id word after the fixed prefix and what follows it.
IdWord split_id(std::string_view text, std::size_t prefix) {
    // The clamp keeps substr from throwing when the statement is shorter than its prefix. From
    // "UPDATE TICKET 7 SET status='x'" with prefix 14, the word is "7" and the rest is "SET
    // status='x'". Trimming first matters, because the rest is cut by the word's length from the
    // front.
    const std::string_view after = trim(text.substr(std::min(prefix, text.size())));
    const std::string_view word = first_word(after);
    return {parse_u64(word), trim(after.substr(word.size()))};
}

// The pointer leads into the list itself, so use it before anything is added to the list.
Ticket* find_ticket(Engine& engine, std::uint64_t id) {
    for (Ticket& ticket : engine.tickets.tickets) {
        if (ticket.id == id) return &ticket;
    }
    return nullptr;
}

QueryResult ticket_not_found(std::uint64_t id) {
    return QueryResult::error("Ticket " + std::to_string(id) + " not found");
}

// Logs the ticket as it will be; the list is changed only after this succeeded.
std::optional<QueryResult> log_ticket(Engine& engine, const Ticket& ticket) {
    // Returns nothing on success and otherwise the error the caller has to return. Callers pass a
    // changed copy, so a failed write leaves the stored ticket as it was.
    Status logged = log_own_statement(engine, ticket_record_statement(ticket));
    if (logged) return std::nullopt;
    return QueryResult::error("WAL write failed: " + logged.error() + " — operation aborted");
}

// Replay of a logged record: the ticket comes back as it was, replacing one of the same id.
QueryResult restore_ticket(Engine& engine, std::string_view text) {
    // The cut at 14 drops "CREATE TICKET " and leaves "id=" as the first key. Reading doubled
    // quotes as one undoes what quoted_literal did when the record was written, so a value such as
    // O'Neil survives the round trip.
    const Assignments map = parse_assignment_map(text.substr(14), DoubledQuote::Escape);
    Ticket ticket;
    ticket.id = parse_u64(value_or(map, "id", "")).value_or(0);
    ticket.customer = value_or(map, "customer", "");
    ticket.site = value_or(map, "site", "");
    ticket.category = value_or(map, "category", "");
    ticket.priority = value_or(map, "priority", "");
    ticket.status = value_or(map, "status", "");
    ticket.subject = value_or(map, "subject", "");
    ticket.description = value_or(map, "description", "");
    ticket.assigned_to = value_or(map, "assigned_to", "");
    ticket.created_at = value_or(map, "created_at", "");
    ticket.updated_at = value_or(map, "updated_at", "");
    ticket.visit_notes = value_or(map, "visit_notes", "");
    // An absent key leaves the field unset, matching how the record is written.
    if (map.contains("resolved_at")) ticket.resolved_at = map.at("resolved_at");
    if (map.contains("visit_date")) ticket.visit_date = map.at("visit_date");
    ticket.hours_spent = hours_value(value_or(map, "hours_spent", "")).value_or(0.0);
    ticket.visit_required = flag_value(value_or(map, "visit_required", ""));
    ticket.billable = flag_value(value_or(map, "billable", ""));
    TicketTracker& tracker = engine.tickets;
    // The counter only moves up: with the counter at 3, record 7 sets it to 8, and a later record
    // 5 leaves it at 8. Otherwise a ticket created after replay could get an id that is already in
    // use.
    tracker.next_ticket_id = std::max(tracker.next_ticket_id, ticket.id + 1);
    // Each change logs the whole ticket, so one id can turn up many times in the log. The latest
    // record wins and the ticket keeps its place in the list.
    if (Ticket* existing = find_ticket(engine, ticket.id)) {
        *existing = std::move(ticket);
    } else {
        tracker.tickets.push_back(std::move(ticket));
    }
    return QueryResult::command("TICKET RESTORED");
}

// The keys UPDATE TICKET applies, in the order it applies them.
void apply_update(Ticket& ticket, const Assignments& map) {
    // Stored in upper case because SHOW TICKETS compares it exactly with a word taken from the
    // upper-cased statement.
    if (auto it = map.find("status"); it != map.end()) ticket.status = fn::upper_text(it->second);
    if (auto it = map.find("priority"); it != map.end())
        ticket.priority = fn::upper_text(it->second);
    if (auto it = map.find("assigned_to"); it != map.end()) ticket.assigned_to = it->second;
    if (auto it = map.find("category"); it != map.end())
        ticket.category = fn::upper_text(it->second);
    // A flag that is present is always set anew: a value other than "true" or "yes" clears it.
    if (auto it = map.find("visit_required"); it != map.end()) {
        ticket.visit_required = flag_value(it->second);
    }
    if (auto it = map.find("visit_date"); it != map.end()) ticket.visit_date = it->second;
    if (auto it = map.find("visit_notes"); it != map.end()) ticket.visit_notes = it->second;
    // Hours that can't be read leave the stored number alone, and the rest of the update still
    // applies.
    if (auto it = map.find("hours_spent"); it != map.end()) {
        ticket.hours_spent = hours_value(it->second).value_or(ticket.hours_spent);
    }
    if (auto it = map.find("description"); it != map.end()) ticket.description = it->second;
    if (auto it = map.find("billable"); it != map.end()) ticket.billable = flag_value(it->second);
}

const char* yes_no(bool flag) { return flag ? "YES" : "NO"; }

}  // namespace

QueryResult create_ticket(Engine& engine, std::string_view text) {
    const std::string upper = to_upper_ascii(text);
    // Both conditions are needed. Outside replay, a statement that starts this way takes the
    // ordinary path below, where a given id is not read and the next free number is used.
    if (engine.replaying_log && upper.starts_with(kRecordPrefix))
        return restore_ticket(engine, text);
    // 14 is the length of "CREATE TICKET " and 12 that of "OPEN TICKET ".
    const std::size_t prefix = upper.starts_with("CREATE TICKET ") ? 14 : 12;
    const Assignments map = parse_assignment_map(text.substr(std::min(prefix, text.size())));
    Ticket ticket;
    ticket.customer = value_or(map, "customer", "");
    ticket.site = value_or(map, "site", "");
    ticket.subject = value_or(map, "subject", "");
    ticket.description = value_or(map, "description", "");
    ticket.category = fn::upper_text(value_or(map, "category", "BUG"));
    ticket.priority = fn::upper_text(value_or(map, "priority", "MEDIUM"));
    ticket.assigned_to = value_or(map, "assigned_to", "unassigned");
    ticket.visit_required = map.contains("visit_required") && flag_value(map.at("visit_required"));
    // The two flags default differently: without its key a ticket is billable, but needs no visit.
    ticket.billable = !map.contains("billable") || flag_value(map.at("billable"));
    // Checked before anything is logged or numbered, so a refused statement leaves no trace in the
    // list or the counter.
    if (ticket.customer.empty() || ticket.subject.empty()) {
        return QueryResult::error("CREATE TICKET: customer and subject are required");
    }
    ticket.status = "OPEN";
    ticket.created_at = now_text();
    // Copied rather than read from the clock again, so a new ticket has exactly equal times.
    ticket.updated_at = ticket.created_at;
    ticket.id = engine.tickets.next_ticket_id;
    // The counter and the list change only after the record is logged. If the write fails, the
    // same id goes to the next ticket and no gap appears.
    if (auto failed = log_ticket(engine, ticket)) return std::move(*failed);
    engine.tickets.next_ticket_id += 1;
    QueryResult result =
        QueryResult::command("TICKET " + std::to_string(ticket.id) + " CREATED", 1);
    // The new id is also returned as a row, so a client can read it without taking the message
    // apart.
    result.rows.push_back({std::to_string(ticket.id)});
    engine.tickets.tickets.push_back(std::move(ticket));
    return result;
}

QueryResult update_ticket(Engine& engine, std::string_view text) {
    const IdWord split = split_id(text, 14);
    if (!split.id) return QueryResult::error("UPDATE TICKET: invalid ticket ID");
    if (split.rest.empty()) return QueryResult::error("UPDATE TICKET: missing SET clause");
    // The word SET is optional: "UPDATE TICKET 7 status='open'" gives the same list as with SET.
    const std::string_view list =
        istarts_with_ascii(split.rest, "SET ") ? split.rest.substr(4) : split.rest;
    const Assignments map = parse_assignment_map(list);
    const std::string now = now_text();
    Ticket* ticket = find_ticket(engine, *split.id);
    if (ticket == nullptr) return ticket_not_found(*split.id);
    // The changes go into a copy, which replaces the stored ticket only once it is logged; until
    // then an early return changes nothing.
    Ticket changed = *ticket;
    apply_update(changed, map);
    changed.updated_at = now;
    // Only the first resolution sets the time. A ticket that is reopened and resolved again keeps
    // the earlier one, unless the field was unset.
    if (changed.status == "RESOLVED" && !changed.resolved_at) changed.resolved_at = now;
    if (auto failed = log_ticket(engine, changed)) return std::move(*failed);
    *ticket = std::move(changed);
    return QueryResult::command("UPDATE TICKET", 1);
}

QueryResult close_ticket(Engine& engine, std::string_view text) {
    const IdWord split = split_id(text, 13);
    if (!split.id) return QueryResult::error("CLOSE TICKET: invalid ticket ID");
    const std::string now = now_text();
    const Assignments map = parse_assignment_map(split.rest);
    Ticket* ticket = find_ticket(engine, *split.id);
    if (ticket == nullptr) return ticket_not_found(*split.id);
    Ticket changed = *ticket;
    // Closing applies only the notes and the hours; other keys in the list are ignored.
    if (auto it = map.find("visit_notes"); it != map.end()) changed.visit_notes = it->second;
    if (auto it = map.find("hours_spent"); it != map.end()) {
        changed.hours_spent = hours_value(it->second).value_or(changed.hours_spent);
    }
    changed.status = "CLOSED";
    changed.updated_at = now;
    // A ticket that was RESOLVED before it is closed keeps that time; one closed directly gets the
    // closing time.
    if (!changed.resolved_at) changed.resolved_at = now;
    if (auto failed = log_ticket(engine, changed)) return std::move(*failed);
    *ticket = std::move(changed);
    return QueryResult::command("CLOSE TICKET", 1);
}

QueryResult show_ticket(Engine& engine, std::string_view text) {
    // 12 is the length of "SHOW TICKET ", and the clamp turns a shorter statement into an empty
    // id, not an exception.
    const std::optional<std::uint64_t> id =
        parse_u64(trim(text.substr(std::min<std::size_t>(12, text.size()))));
    if (!id) return QueryResult::error("SHOW TICKET: invalid ticket ID");
    const Ticket* t = find_ticket(engine, *id);
    if (t == nullptr) return ticket_not_found(*id);
    // The ticket is turned on its side, one row per field, and an unset time or date shows as a
    // dash.
    std::vector<ResultRow> rows = {
        {"ID", std::to_string(t->id)},
        {"Customer", t->customer},
        {"Site", t->site},
        {"Category", t->category},
        {"Priority", t->priority},
        {"Status", t->status},
        {"Subject", t->subject},
        {"Description", t->description},
        {"Assigned To", t->assigned_to},
        {"Created", t->created_at},
        {"Updated", t->updated_at},
        {"Resolved", t->resolved_at.value_or(std::string(kNone))},
        {"Visit Required", yes_no(t->visit_required)},
        {"Visit Date", t->visit_date.value_or(std::string(kNone))},
        {"Visit Notes", t->visit_notes},
        {"Hours Spent", format_one_decimal(t->hours_spent)},
        {"Billable", yes_no(t->billable)},
    };
    return QueryResult::rowset({{"field", 25, ValueType::Text}, {"value", 25, ValueType::Text}},
                               std::move(rows));
}

QueryResult show_tickets(Engine& engine, std::string_view upper) {
    std::optional<std::string> filter = ticket_status_filter(upper);
    std::vector<ResultRow> rows;
    for (const Ticket& t : engine.tickets.tickets) {
        // Without a filter the whole list is shown, in list order; with one, the status must match
        // exactly.
        if (filter && t.status != *filter) continue;
        // The cells must stay in the order of the column list below, because they are matched by
        // position alone.
        rows.push_back({std::to_string(t.id), t.customer, t.category, t.priority, t.status,
                        t.subject, t.assigned_to, t.created_at, format_one_decimal(t.hours_spent),
                        yes_no(t.visit_required)});
    }
    return QueryResult::rowset({{"id", 23, ValueType::Integer},
                                {"customer", 25, ValueType::Text},
                                {"category", 25, ValueType::Text},
                                {"priority", 25, ValueType::Text},
                                {"status", 25, ValueType::Text},
                                {"subject", 25, ValueType::Text},
                                {"assigned_to", 25, ValueType::Text},
                                {"created_at", 1114, ValueType::Timestamp},
                                {"hours", 1700, ValueType::Numeric},
                                {"visit", 25, ValueType::Text}},
                               std::move(rows));
}

}  // namespace kivdb
