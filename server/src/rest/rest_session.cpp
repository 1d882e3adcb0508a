// One REST connection: one HTTP request read, one JSON reply written.
#include "rest/rest_session.h"

#include "core/json_text.h"
#include "core/text_encoding.h"
#include "core/text_util.h"
#include "door/door_session.h"
#include "door/http_reader.h"
#include "door/http_status.h"
#include "door/json_body.h"
#include "door/socket_io.h"
#include "pg/script_splitter.h"
#include "rest/http_request.h"
#include "rest/rest_json.h"
#include "state/engine_handle.h"

namespace qorkiv {

namespace {

constexpr int kReadTimeoutSeconds = 10;
// Counted from the start of the session, while the socket timeout is set on the descriptor by
// itself; a client that keeps sending a little at a time is held by this one.
constexpr auto kRequestDeadline = std::chrono::seconds(kReadTimeoutSeconds);

constexpr std::string_view kHealthBody =
    R"({"ok":true,"engine":"veltra-kivdb","version":"1.4.0h","protocol":"REST","wire":7})";
constexpr std::string_view kVersionBody =
    R"({"ok":true,"engine":"VeltraDB","version":"1.4.0h","vendor":"Qor"})";
constexpr std::string_view kUnauthorizedBody =
    R"({"ok":false,"error":"unauthorized — set X-Api-Key header"})";
constexpr std::string_view kNotFoundBody =
    R"({"ok":false,"error":"not found — try GET /health or POST /sql"})";
constexpr std::string_view kIncompleteBody = R"({"ok":false,"error":"incomplete body"})";
constexpr std::string_view kEmptyBody =
    R"({"ok":false,"error":"empty body — send SQL as plain text or {\"sql\":\"...\"}"})";
constexpr std::string_view kEmptySql = R"({"ok":false,"error":"empty SQL"})";
constexpr std::string_view kOneStatement =
    R"({"ok":false,"error":"one statement per request"})";

// No Access-Control-Allow-Origin: a page of another origin must not read replies it can cause.
constexpr std::string_view kPreflight =
    "HTTP/1.1 204 No Content\r\n"
    "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type, X-Api-Key\r\n"
    "Access-Control-Max-Age: 86400\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";

// A present key is a credential: the gate is asked first and told of a wrong one. Nothing when
// the key is accepted, else the reply: 401, or 429 while the gate holds the source back.
std::optional<std::string> key_refusal(const HttpRequest& request, const std::string& peer,
                                       const DoorContext& context) {
    // Without a key, or with no secret configured, the answer is 401 and the gate is neither asked
    // nor told: a missing key is not counted as a wrong one. An empty secret therefore accepts no
    // key at all.
    if (request.api_key.empty() || context.secret->empty()) {
        return http_response(401, kUnauthorizedBody);
    }
    KernelAuthGate& gate = *context.session.gate;
    const std::string source = source_address(peer);
    // Asked before the key is compared, so a source being held back gets 429 even when it now
    // sends the right key.
    if (auto refusal = auth_gate_refusal(auth_gate_check(gate, source))) {
        return http_response(429, R"({"ok":false,"error":)" +
                                      kivdb::json_quote(*refusal, kivdb::JsonControlNames::Unicode) +
                                      "}");
    }
    if (context.secret->matches(request.api_key)) return std::nullopt;
    // Reached only by a key that was compared and did not match; the 429 path above records
    // nothing more.
    auth_gate_record_failure(gate, source);
    return http_response(401, kUnauthorizedBody);
}

// Turns the body into one statement and runs it. The checks go from cheap to costly, and each has
// its own reply: 400 for a request of the wrong form, 422 for a statement refused or failed, 503
// for a lock not obtained.
std::string run_sql(const HttpRequest& request, const std::string& peer,
                    const DoorContext& context) {
    if (request.body.empty()) return http_response(400, kEmptyBody);
    // A body that is not UTF-8 is refused as the statement it would have been.
    if (std::optional<std::string> refused = kivdb::invalid_utf8_message(request.body)) {
        // Wrapped as a query result, so the client sees the same members as for a statement the
        // engine refused.
        return http_response(422, result_to_json(kivdb::QueryResult::error(*refused)));
    }
    // Starts as the whole body: this is what runs for plain text and for an object without "sql".
    std::string sql = request.body;
    // A body that opens an object must be valid JSON; its "sql" member is the statement, and
    // an object without one is handed to the engine as it came.
    if (kivdb::trim_start(request.body).starts_with('{')) {
        auto extracted = json_string_member(request.body, "sql");
        // Two separate outcomes are nested here: the outer value is missing when the JSON is
        // invalid, the inner one when the object has no "sql" member. Only the first is an error.
        if (!extracted) {
            return http_response(400,
                                 R"({"ok":false,"error":)" +
                                     kivdb::json_quote("invalid JSON body: " + extracted.error(),
                                                       kivdb::JsonControlNames::Unicode) +
                                     "}");
        }
        if (*extracted) sql = std::move(**extracted);
    }
    // Checked after the member is taken out, so {"sql":"  "} is refused like a body of blanks.
    if (kivdb::trim(sql).empty()) return http_response(400, kEmptySql);
    // A request is one statement: a second one appended to a script's text must not run.
    if (split_sql_script(sql).size() > 1) return http_response(400, kOneStatement);
    // The session is a temporary that ends with this line, so each request gets a new one and no
    // session object is carried over to the next.
    kivdb::QueryResult result = DoorSession(context.session, peer, "rest").run(sql);
    // Told apart from other failures because the statement itself may be fine and can be sent
    // again later; 422 would say that it is at fault.
    if (!result.ok && result.sqlstate == kivdb::kLockNotAvailable) {
        return http_response(503, R"({"ok":false,"error":)" +
                                      kivdb::json_quote("engine busy: " + result.message,
                                                        kivdb::JsonControlNames::Unicode) +
                                      "}");
    }
    return http_response(result.ok ? 200 : 422, result_to_json(result));
}

// Health, Version and Preflight return from the switch and need no key. The other routes leave it
// and must pass key_refusal first.
std::string answer(const HttpRequest& request, const std::string& peer,
                   const DoorContext& context) {
    const RestRoute route = route_request(request.method, request.path);
    switch (route) {
        case RestRoute::Health:
            return http_response(200, kHealthBody);
        case RestRoute::Version:
            return http_response(200, kVersionBody);
        case RestRoute::Preflight:
            return std::string(kPreflight);
        case RestRoute::Sql:
        // NotFound shares the key check, so an unknown path without a valid key gets 401 or 429,
        // and 404 is seen only with an accepted key.
        case RestRoute::NotFound:
            break;
    }
    if (auto refusal = key_refusal(request, peer, context)) return *refusal;
    if (route == RestRoute::Sql) return run_sql(request, peer, context);
    return http_response(404, kNotFoundBody);
}

}  // namespace

// Content-Length is the body's size in bytes, not characters; the two differ for a body such as
// kNotFoundBody, whose dash takes several bytes in UTF-8. "Connection: close" fits a session that
// answers one request.
std::string http_response(std::uint16_t status, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " +
                      std::string(http_reason_phrase(status)) +
                      "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

// The view points at a constant, so it stays valid for the whole run of the program.
std::string_view http_preflight_response() { return kPreflight; }

// Reads the request line, headers and body in that order, then writes one reply. The descriptor is
// not closed here.
void rest_session(int fd, const std::string& peer, const DoorContext& context,
                  StartupGate::Pass& reading) {
    set_receive_timeout(fd, kReadTimeoutSeconds);
    // One reader serves the line, headers and body, so all three share a single deadline; a new
    // reader for the body would start the time again and lose bytes already buffered.
    HttpReader reader(fd, kMaxHttpLine, std::chrono::steady_clock::now() + kRequestDeadline);
    std::string line;
    // No reply is written when the request line cannot be read, nor below when it has fewer than
    // two words.
    if (reader.read_line(line) != HttpReader::Line::Ok) return;
    std::optional<HttpRequest> request = parse_request_line(line);
    if (!request) return;
    read_header_lines(reader, kMaxHttpHeaders,
                      [&](std::string_view header) { apply_header_line(header, *request); });
    // With no Content-Length, or one that does not parse, the length is 0: nothing is read and
    // body stays empty, which run_sql answers with 400. A length equal to kMaxHttpBody is still
    // read.
    if (request->content_length >= 1 && request->content_length <= kMaxHttpBody) {
        // A body that stops short is answered here, before routing, so part of a statement never
        // reaches run_sql.
        if (!reader.read_body(request->content_length, request->body)) {
            (void)write_all(fd, http_response(400, kIncompleteBody));
            return;
        }
    }
    // The request is complete, so the pass is given up before answer(), which may spend long in
    // the engine. On the earlier returns it is left to the caller, who owns it.
    reading.leave();
    (void)write_all(fd, answer(*request, peer, context));
}

}  // namespace qorkiv
