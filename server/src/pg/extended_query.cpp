// The extended query protocol of a session: Parse, Bind, Describe, Execute, Close and Sync.
#include "pg/extended_query.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "core/scanners.h"
#include "core/sqlstate.h"
#include "core/text_encoding.h"
#include "core/text_util.h"
#include "dml/read_view.h"
#include "main/log.h"
#include "pg/backend_messages.h"
#include "pg/binary_format.h"
#include "pg/extended_messages.h"
#include "pg/script_splitter.h"
#include "pg/sending_watch.h"
#include "pg/session_zone.h"
#include "state/engine.h"
#include "statement/error_position.h"
#include "statement/parameter_substitution.h"

namespace qorkiv {

namespace {

constexpr std::uint64_t kMaxParameters = 65535;
constexpr std::int32_t kUnspecifiedType = 0;
constexpr std::int32_t kTextType = 25;
constexpr std::int32_t kByteaType = 17;
constexpr std::string_view kSqlStateBadEncoding = "22021";

struct ProtocolError {
    std::string sqlstate;
    std::string message;
    std::uint32_t position = 0;  // into the statement text; 0 when unknown
};

// nullopt: the message was answered; otherwise the error to answer instead.
using Outcome = std::optional<ProtocolError>;

struct Turn {
    ExtendedQueryState& extended;
    SessionState& state;
    const SessionContext& context;
    SessionIo& io;
};

ProtocolError malformed(const std::string& message) {
    return {std::string(kSqlStateProtocolViolation), message};
}

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

ProtocolError missing_statement(std::string_view name) {
    return {"26000", "prepared statement " + quoted(name) + " does not exist"};
}

ProtocolError missing_portal(std::string_view name) {
    return {"34000", "portal " + quoted(name) + " does not exist"};
}

// --- statement descriptions ---

// Reading the schema changes nothing, so a description of any session but the writer is made
// on the committed state (dml/read_view.h), beside other readers; the writer's sees its
// own uncommitted schema.
std::optional<kivdb::StatementDescription> describe_under_lock(const PreparedStatement& statement,
                                                               Turn& turn) {
    kivdb::EngineHandle& engine = *turn.context.engine;
    if (!engine.in_transaction(turn.state.connection_id)) {
        kivdb::Result<std::shared_ptr<kivdb::Engine>> view = kivdb::committed_read_view(engine);
        if (!view) return std::nullopt;
        if (*view) {
            kivdb::StatementContext context;
            const kivdb::ReaderScope scope(**view, context);
            return kivdb::describe_statement(**view, statement.query, statement.param_count,
                                             statement.param_types);
        }
    }
    // A description reads the catalogs only, which no writer of rows changes: it waits for none.
    auto guard =
        engine.lock_for_statement(turn.state.connection_id, kivdb::TransactionWait::Wait,
                                  [](const kivdb::Engine&) { return kivdb::read_anything(); });
    if (!guard) return std::nullopt;
    return kivdb::describe_statement(guard->engine(), statement.query, statement.param_count,
                                     statement.param_types);
}

// The statement's description, read from the schema once. When the engine cannot be locked the
// description says nothing and is not kept, so a later call tries again.
const kivdb::StatementDescription& description_of(PreparedStatement& statement, Turn& turn) {
    if (statement.description) return *statement.description;
    statement.description = describe_under_lock(statement, turn);
    if (!statement.description) {
        static const kivdb::StatementDescription kUnknown;
        return kUnknown;
    }
    return *statement.description;
}

// The type OID of each parameter: as Parse gave it, else as the statement uses it, else text.
std::vector<std::int32_t> parameter_oids(const PreparedStatement& statement,
                                         const kivdb::StatementDescription& description) {
    std::vector<std::int32_t> oids = statement.param_types;
    for (std::size_t i = 0; i < oids.size(); ++i) {
        if (oids[i] != kUnspecifiedType) continue;
        const bool known = i < description.parameters.size() && description.parameters[i];
        if (!known) {
            oids[i] = kTextType;
        } else if (i < description.parameter_oids.size() && description.parameter_oids[i] != 0) {
            oids[i] = description.parameter_oids[i];
        } else {
            oids[i] = kivdb::type_oid(*description.parameters[i]);
        }
    }
    return oids;
}

// --- Parse ---

Outcome parse_message(std::string_view body, Turn& turn) {
    kivdb::Result<ParseMessage> message = decode_parse(body);
    if (!message) return malformed(message.error());
    if (std::optional<std::string> refused = kivdb::invalid_utf8_message(message->query)) {
        return ProtocolError{std::string(kivdb::sqlstate_for_message(*refused)), *refused};
    }
    std::string query = std::move(message->query);
    if (split_sql_script(query).size() > 1) {
        return ProtocolError{"42601", "cannot insert multiple commands into a prepared statement"};
    }
    const std::uint64_t count =
        std::max<std::uint64_t>(kivdb::highest_parameter(query), message->parameter_types.size());
    if (count > kMaxParameters) {
        return ProtocolError{"54000", "a prepared statement takes at most 65535 parameters"};
    }
    std::vector<std::int32_t> types = std::move(message->parameter_types);
    types.resize(count, 0);
    prepared_cache_insert(turn.extended.statements, message->statement,
                          PreparedStatement{message->statement, std::move(query), count,
                                            std::move(types), std::nullopt});
    append_parse_complete(turn.state.output);
    return std::nullopt;
}

// --- Bind ---

// The text of one non-NULL parameter value.
kivdb::Result<std::string> read_parameter(const std::string& raw, std::int16_t format,
                                          std::int32_t type) {
    if (format == kBinaryFormat) return decode_binary_parameter(raw, type);
    if (format != kTextFormat) {
        return kivdb::Error{"unsupported format code: " + std::to_string(format)};
    }
    if (std::optional<std::string> refused = kivdb::invalid_utf8_message(raw)) {
        return kivdb::Error{std::move(*refused)};
    }
    return raw;
}

// A binary value without a type that is used as text but is no UTF-8 text (a zero byte, bytes
// that decode to nothing) is a driver's raw bytes: it reads as bytea.
std::int32_t untyped_binary_type(std::string_view raw, std::int32_t described) {
    if (described != kTextType) return described;
    const bool text = raw.find('\0') == std::string_view::npos && kivdb::sanitize_utf8(raw) == raw;
    return text ? kTextType : kByteaType;
}

kivdb::Result<std::vector<kivdb::ParameterValue>> read_parameters(const BindMessage& message,
                                                                  PreparedStatement& statement,
                                                                  Turn& turn) {
    const std::size_t n = message.values.size();
    const std::size_t formats = message.parameter_formats.size();
    if (formats > 1 && formats != n) {
        return kivdb::Error{"bind message has " + std::to_string(formats) +
                            " parameter formats but " + std::to_string(n) + " parameters"};
    }
    if (n != statement.param_count) {
        return kivdb::Error{"bind message supplies " + std::to_string(n) +
                            " parameters, but prepared statement " + quoted(statement.name) +
                            " requires " + std::to_string(statement.param_count)};
    }
    std::vector<kivdb::ParameterValue> values;
    values.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::int16_t format =
            formats == 0 ? kTextFormat : message.parameter_formats[formats == 1 ? 0 : i];
        if (!message.values[i]) {
            values.emplace_back(std::nullopt);
            continue;
        }
        std::int32_t type = statement.param_types[i];
        // An untyped binary value is read as the type the statement uses it as.
        if (format == kBinaryFormat && type == kUnspecifiedType) {
            type = untyped_binary_type(
                *message.values[i], parameter_oids(statement, description_of(statement, turn))[i]);
        }
        kivdb::Result<std::string> value = read_parameter(*message.values[i], format, type);
        if (!value) {
            return kivdb::Error{value.error() + " (parameter $" + std::to_string(i + 1) + ")"};
        }
        values.emplace_back(std::move(*value));
    }
    return values;
}

// The spellings of a boolean parameter's value that clients send.
constexpr std::string_view kBooleanWords[] = {"true", "false", "t", "f"};

bool is_boolean_word(std::string_view value) {
    return std::any_of(std::begin(kBooleanWords), std::end(kBooleanWords),
                       [&](std::string_view word) { return kivdb::iequals_ascii(word, value); });
}

// The type each parameter is read as: as Parse declared it (every value then reads as that type,
// as PostgreSQL types a parameter by its declaration), else, for a value whose bare form could
// read as another type (a numeral), as the statement uses it, and an array parameter's value as
// its array type.
std::vector<kivdb::ParameterType> parameter_value_types(
    PreparedStatement& statement, std::span<const kivdb::ParameterValue> values, Turn& turn) {
    std::vector<kivdb::ParameterType> types(values.size());
    const kivdb::StatementDescription* description = nullptr;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (statement.param_types[i] != kUnspecifiedType) {
            types[i] = kivdb::declared_type_of_oid(statement.param_types[i]);
            continue;
        }
        if (!values[i]) continue;
        const bool numeral = kivdb::is_plain_numeral(*values[i]);
        // Only a text that opens as an array's can be one: {…} or [lower:upper]={…}; a
        // boolean is sent as a word (node-postgres's true and false).
        const bool array_shaped = values[i]->starts_with('{') || values[i]->starts_with('[');
        const bool boolean_shaped = is_boolean_word(*values[i]);
        if (!numeral && !array_shaped && !boolean_shaped) continue;
        if (description == nullptr) description = &description_of(statement, turn);
        if (i >= description->parameters.size() || !description->parameters[i]) continue;
        const kivdb::ValueType used = *description->parameters[i];
        if (used == kivdb::ValueType::Array || used == kivdb::ValueType::Boolean) {
            // The text is read as its type's input, as PostgreSQL reads node-postgres's
            // {"1","2"} for an int4[] parameter and true for a boolean one, wherever it stands.
            types[i] = kivdb::declared_type_of_oid(description->parameter_oids[i] != 0
                                                       ? description->parameter_oids[i]
                                                       : kivdb::type_oid(used));
        } else if (numeral) {
            types[i] = kivdb::used_type(*description->parameters[i]);
        }
    }
    return types;
}

Outcome check_result_formats(std::span<const std::int16_t> formats) {
    for (std::int16_t format : formats) {
        if (format != kTextFormat && format != kBinaryFormat) {
            return malformed("unsupported format code: " + std::to_string(format));
        }
    }
    return std::nullopt;
}

Outcome bind_message(std::string_view body, Turn& turn) {
    kivdb::Result<BindMessage> message = decode_bind(body);
    if (!message) return malformed(message.error());
    PreparedStatement* statement =
        prepared_cache_touch(turn.extended.statements, message->statement);
    if (statement == nullptr) {
        log_err("[WIRE-B] Prepared statement '" + message->statement + "' not found");
        return missing_statement(message->statement);
    }
    auto& portals = turn.extended.portals;
    if (!message->portal.empty() && portals.contains(message->portal)) {
        return ProtocolError{"42P03", "portal " + quoted(message->portal) + " already exists"};
    }
    const std::uint64_t max_portals =
        std::max<std::uint64_t>(turn.extended.statements.max_entries, 1);
    if (!portals.contains(message->portal) && portals.size() >= max_portals) {
        return ProtocolError{"54000", "too many open portals"};
    }
    if (Outcome bad = check_result_formats(message->result_formats)) return bad;
    kivdb::Result<std::vector<kivdb::ParameterValue>> values =
        read_parameters(*message, *statement, turn);
    if (!values) {
        // A value in the wrong encoding is the client's data, not a broken message.
        const std::string_view code = kivdb::sqlstate_for_message(values.error());
        if (code == kSqlStateBadEncoding) return ProtocolError{std::string(code), values.error()};
        return malformed(values.error());
    }
    const std::vector<kivdb::ParameterType> types =
        parameter_value_types(*statement, *values, turn);
    kivdb::Result<std::string> text =
        kivdb::substitute_parameters(statement->query, *values, types);
    if (!text) return ProtocolError{"42P02", text.error()};
    std::optional<std::vector<kivdb::ResultColumn>> described;
    if (statement->description) described = statement->description->columns;
    portals.insert_or_assign(
        message->portal,
        Portal{std::move(*text), std::move(message->result_formats), {}, 0, std::move(described)});
    append_bind_complete(turn.state.output);
    return std::nullopt;
}

// --- running a portal ---

// The error of a failed statement, with the position in `text` a client draws its caret under.
ProtocolError failed(const kivdb::QueryResult& result, std::string_view text) {
    return {std::string(sqlstate_of(result)), result.message,
            kivdb::error_position(text, result.message)};
}

// Runs the portal's statement once; its result then stays with the portal. A failed statement
// takes its portal with it and comes back as the error to send.
Outcome run_portal(std::unordered_map<std::string, Portal>::iterator found, Turn& turn) {
    Portal& portal = found->second;
    if (!portal.result) {
        portal.result = run_statement(ScriptStatement{portal.text}, StatementSource::ExtendedQuery,
                                      turn.state, turn.context);
        if (portal.described) conform_to_description(*portal.result, *portal.described);
    }
    if (portal.result->ok) return std::nullopt;
    ProtocolError error = failed(*portal.result, portal.text);
    turn.extended.portals.erase(found);
    return error;
}

// --- Describe ---

// The columns come from the statement's description (the schema and the expression types).
// Only a query the description cannot read (a catalog relation, a table function) runs once to
// show them, with NULL in place of its parameters; anything else is described by its portal.
Outcome describe_statement(const std::string& name, Turn& turn) {
    PreparedStatement* statement = prepared_cache_lookup(turn.extended.statements, name);
    if (statement == nullptr) return missing_statement(name);
    const kivdb::StatementDescription& description = description_of(*statement, turn);
    const std::vector<std::int32_t> oids = parameter_oids(*statement, description);
    std::optional<std::vector<kivdb::ResultColumn>> columns;
    if (may_return_rows(statement->query) && !is_empty_statement(statement->query)) {
        columns = description.columns;
    }
    const bool runnable = statement->param_count == 0 || kivdb::is_read_query(statement->query);
    if (!columns && may_return_rows(statement->query) && runnable) {
        const std::string text = statement->param_count == 0
                                     ? statement->query
                                     : kivdb::with_null_parameters(statement->query, description);
        const kivdb::QueryResult result = run_statement(
            ScriptStatement{text}, StatementSource::ExtendedQuery, turn.state, turn.context);
        if (!result.ok) return failed(result, statement->query);
        columns = result.has_rows ? result.columns : std::vector<kivdb::ResultColumn>{};
        if (statement->description) statement->description->columns = columns;
    }
    append_parameter_description(turn.state.output, oids);
    if (!columns || columns->empty()) {
        append_no_data(turn.state.output);
    } else {
        append_row_description(turn.state.output, *columns, {});
    }
    return std::nullopt;
}

Outcome describe_portal(const std::string& name, Turn& turn) {
    const auto found = turn.extended.portals.find(name);
    if (found == turn.extended.portals.end()) return missing_portal(name);
    Portal& portal = found->second;
    if (!portal.result && (!may_return_rows(portal.text) || is_empty_statement(portal.text))) {
        append_no_data(turn.state.output);
        return std::nullopt;
    }
    if (Outcome error = run_portal(found, turn)) return error;
    const kivdb::QueryResult& result = *portal.result;
    if (!result.has_rows) {
        append_no_data(turn.state.output);
        return std::nullopt;
    }
    kivdb::Result<std::vector<std::int16_t>> formats =
        column_formats(portal.result_formats, result.columns);
    if (!formats) return malformed(formats.error());
    append_row_description(turn.state.output, result.columns, *formats);
    return std::nullopt;
}

Outcome describe_message(std::string_view body, Turn& turn) {
    kivdb::Result<TargetMessage> message = decode_target(body);
    if (!message) return malformed(message.error());
    return message->kind == 'S' ? describe_statement(message->name, turn)
                                : describe_portal(message->name, turn);
}

// --- Execute ---

// Rows encoded between two looks at the statement's stop request and statement_timeout.
constexpr std::size_t kRowsBetweenStopChecks = 1024;

// The statement was stopped while its rows were being encoded: the rows so far stand, the
// portal is gone and its transaction aborted; the stop's error is answered.
Outcome cut_portal(const kivdb::QueryResult& cut, const std::string& name, Turn& turn) {
    abort_after_cut(turn.state, turn.context);
    turn.extended.portals.erase(name);
    return ProtocolError{std::string(sqlstate_of(cut)), cut.message};
}

// Hands out the rows from next_row on, at most max_rows of them when it is positive; a portal
// with rows left is suspended and goes on at the next Execute. Its statement, begun at `began`,
// can still be stopped while they go out.
Outcome send_rows(const std::string& name, Portal& portal, std::int32_t max_rows,
                  std::chrono::steady_clock::time_point began, Turn& turn) {
    std::string& out = turn.state.output;
    const kivdb::QueryResult& result = *portal.result;
    kivdb::Result<std::vector<std::int16_t>> formats =
        column_formats(portal.result_formats, result.columns);
    if (!formats) return malformed(formats.error());
    const std::size_t left = result.rows.size() - portal.next_row;
    const std::size_t count =
        max_rows > 0 ? std::min(left, static_cast<std::size_t>(max_rows)) : left;
    // A large row set goes out as it is encoded, so the client reads while we write; a client
    // that is gone is found when the message's answer is written.
    const SendingWatch watch(session_registry_entry(turn.state, turn.context), began);
    bool written = true;
    for (std::size_t i = 0; i < count; ++i) {
        if (i % kRowsBetweenStopChecks == kRowsBetweenStopChecks - 1) {
            if (std::optional<kivdb::QueryResult> cut = watch.cut()) {
                return cut_portal(*cut, name, turn);
            }
        }
        append_data_row(out, result.rows[portal.next_row + i], result.columns, *formats);
        if (written && out.size() >= kStreamedBytes) {
            written = turn.io.stream.write_all(out);
            out.clear();
        }
    }
    portal.next_row += count;
    if (portal.next_row < result.rows.size()) {
        append_portal_suspended(out);
    } else {
        append_result_warning(out, result);
        append_command_complete(out, row_set_tag(result, count));
    }
    return std::nullopt;
}

Outcome execute_message(std::string_view body, Turn& turn) {
    kivdb::Result<ExecuteMessage> message = decode_execute(body);
    if (!message) return malformed(message.error());
    const auto found = turn.extended.portals.find(message->portal);
    if (found == turn.extended.portals.end()) return missing_portal(message->portal);
    Portal& portal = found->second;
    if (!portal.result && is_empty_statement(portal.text)) {
        append_empty_query_response(turn.state.output);
        return std::nullopt;
    }
    const auto began = std::chrono::steady_clock::now();
    if (Outcome error = run_portal(found, turn)) return error;
    const kivdb::QueryResult& result = *portal.result;
    if (result.has_rows) {
        return send_rows(message->portal, portal, message->max_rows, began, turn);
    }
    append_result_warning(turn.state.output, result);
    append_command_complete(turn.state.output, command_complete_tag(result));
    return std::nullopt;
}

// --- Close ---

// Closing a name that does not exist is not an error.
Outcome close_message(std::string_view body, Turn& turn) {
    kivdb::Result<TargetMessage> message = decode_target(body);
    if (!message) return malformed(message.error());
    if (message->kind == 'S') {
        prepared_cache_remove(turn.extended.statements, message->name);
    } else {
        turn.extended.portals.erase(message->name);
    }
    append_close_complete(turn.state.output);
    return std::nullopt;
}

struct Handler {
    char type;
    Outcome (*handle)(std::string_view body, Turn& turn);
};

constexpr std::array<Handler, 5> kHandlers = {{
    {'P', parse_message},
    {'B', bind_message},
    {'D', describe_message},
    {'E', execute_message},
    {'C', close_message},
}};

}  // namespace

bool is_extended_message(char type) {
    return std::any_of(kHandlers.begin(), kHandlers.end(),
                       [type](const Handler& h) { return h.type == type; });
}

void handle_extended_message(const FrontendMessage& message, ExtendedQueryState& extended,
                             SessionState& state, const SessionContext& context, SessionIo& io) {
    const auto handler = std::find_if(kHandlers.begin(), kHandlers.end(),
                                      [&](const Handler& h) { return h.type == message.type; });
    if (handler == kHandlers.end()) return;
    Turn turn{extended, state, context, io};
    if (Outcome error = handler->handle(message.body, turn)) {
        append_error_response(state.output, error->sqlstate, error->message, error->position);
        extended.skipping = true;
    }
}

void handle_sync(ExtendedQueryState& extended, SessionState& state) {
    extended.skipping = false;
    const char status = transaction_status(state);
    // Portals end with the transaction that made them, as in PostgreSQL.
    if (status == kIdle) extended.portals.clear();
    append_zone_report(state.output, state.time_zone);
    append_ready_for_query(state.output, status);
}

}  // namespace qorkiv
