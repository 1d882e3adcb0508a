// Who may use the console.
#include "studio/studio_access.h"

#include <array>

#include "auth_gate/lockout_store.h"
#include "crypto/hex.h"
#include "crypto/random.h"
#include "door/door_session.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Decides whether a console request may go on, and opens and closes the sessions that let a
// browser through. A request is tried by its session first, then by its target, then by its admin
// key; the key and the login form share studio_check_password, so both answer to the same lockout
// gate. An accepted login adds a random token to the session table and hands it out as a cookie,
// which later requests bring back; logout removes the token and expires the cookie. The gate, the
// session table and both passwords are shared through StudioContext.
constexpr std::string_view kOpenTargets[] = {"/login", "/api/login", "/favicon.ico"};

constexpr std::string_view kAuthRequired =
    R"({"error":"Authentication required. Log in at /login or set X-Admin-Key header."})";
// A whole reply, unlike the JSON constants around it, which are bodies only. It has no body of its
// own, hence the zero Content-Length.
constexpr std::string_view kRedirectToLogin =
    "HTTP/1.1 302 Found\r\nLocation: /login\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view kInvalidPassword = R"({"ok":false,"error":"Invalid password"})";
constexpr std::string_view kPendingPassword =
    R"({"ok":false,"error":"This password takes effect when the server restarts; until then sign in with the current one"})";
constexpr std::string_view kLoginBody = R"({"ok":true,"message":"Login successful"})";
constexpr std::string_view kLogoutBody = R"({"ok":true,"message":"Logged out"})";

// The attributes every session cookie carries, Secure as session_cookie_line says.
std::string cookie_attributes(const StudioRequest& request, const StudioContext& context) {
    // Login and logout both take their attributes from here. A browser replaces a stored cookie
    // only when name and path agree, so a Path that differed between the two would leave the
    // session cookie in place after logout.
    const bool secure = context.secure_cookie || request.forwarded_https;
    return std::string("; Path=/; HttpOnly; SameSite=Strict") + (secure ? "; Secure" : "");
}

// Compares the whole target, so a longer path such as "/login/x" is not open.
bool is_open_target(std::string_view target) {
    for (const std::string_view open : kOpenTargets) {
        if (target == open) return true;
    }
    return false;
}

// A lockout lasts until an operator lifts it: the login screen says how.
std::string lockout_help(std::string_view source, const StudioContext& context) {
    // Starts with a full stop because it is appended to the gate's refusal, which has no closing
    // one when it arrives here.
    return ". An operator lifts it: stop the server, remove the file holding \"ip=" +
           std::string(source) + "\" under " + lockout_dir(context.data_dir) +
           ", and start the server again (see the README, \"Lifting a lockout\").";
}

// A live session, used from an address that is not locked out; a session found in use from a
// locked-out address ends.
bool session_valid(const StudioRequest& request, StudioContext& context) {
    // A request without a token is settled before the session table is asked.
    if (request.session_token.empty() ||
        !context.sessions->valid(request.session_token, unix_seconds_now())) {
        return false;
    }
    // The lockout is looked up only for a session that is otherwise valid, and under the same
    // source address that password attempts are counted by.
    if (!auth_gate_locked(*context.gate, source_address(request.peer))) return true;
    // Removing the token, rather than just refusing it, means the session does not come back to
    // life once the lockout is lifted; a new login is needed.
    context.sessions->remove(request.session_token);
    return false;
}

}  // namespace

// Ends in one of four ways: held back with a ready 429 reply, pending, accepted, or none of these,
// which means a wrong password. Callers have to look at held_back and pending as well, since
// accepted is false in both cases.
PasswordCheck studio_check_password(std::string_view password, const StudioRequest& request,
                                    StudioContext& context) {
    const std::string source = source_address(request.peer);
    // The gate is asked before any comparison, so a reply to a held-back source says nothing about
    // whether its password was right.
    const AuthGateDecision decision = auth_gate_check(*context.gate, source);
    if (auto refusal = auth_gate_refusal(decision)) {
        // Only a lockout needs an operator, so other refusals go out without the instructions.
        if (decision.verdict == AuthGateVerdict::Locked) *refusal += lockout_help(source, context);
        // The message has to be quoted as JSON: the lockout help contains double quotes around the
        // ip= text, which would otherwise end the string early.
        return {false, false,
                json_reply(429, R"({"ok":false,"error":)" + studio_json_quote(*refusal) + "}")};
    }
    // The password in force is tried first, so one that matches both it and the pending one is
    // simply accepted.
    const bool accepted = context.secret->matches(password);
    // Returns before gate_report, which is what keeps a pending password from counting either way
    // at the gate.
    if (!accepted && context.pending_password->matches(password)) return {false, true, {}};
    // The gate's answer, not the bare comparison, becomes accepted.
    return {gate_report(*context.gate, source, accepted), false, std::nullopt};
}

std::optional<std::string> studio_new_session(StudioContext& context) {
    // 16 bytes are 128 random bits, written as 32 hex digits, which can stand in a cookie without
    // any escaping.
    std::array<std::uint8_t, 16> bytes{};
    // Gives up before the table is touched, so no token made from the zeroed array is ever added.
    if (!kivdb::fill_random(bytes)) return std::nullopt;
    std::string token = kivdb::bytes_to_hex(kivdb::ByteView(bytes));
    context.sessions->add(token, unix_seconds_now());
    return token;
}

// Returns one header line with its own line end, to be placed among a reply's other headers before
// the blank line.
std::string session_cookie_line(std::string_view token, const StudioRequest& request,
                                const StudioContext& context) {
    return "Set-Cookie: veltra_session=" + std::string(token) +
           cookie_attributes(request, context) + "\r\n";
}

// The session check runs first even for open targets, so a session used from a locked-out address
// is ended by a visit to the login page too. With a live session the admin key is not looked at.
std::optional<std::string> studio_access_refusal(const StudioRequest& request,
                                                 StudioContext& context) {
    if (session_valid(request, context) || is_open_target(request.target)) return std::nullopt;
    if (!request.admin_key.empty()) {
        // An accepted key lets this one request through and makes no session, so a script has to
        // send it with each request, and each of those goes through the gate.
        PasswordCheck check = studio_check_password(request.admin_key, request, context);
        if (check.accepted) return std::nullopt;
        // A held-back source gets the 429 with its explanation. A wrong or pending key falls
        // through to the same refusal as a request without one.
        if (check.held_back) return std::move(check.held_back);
    }
    // A script calling "/api/stats/history" gets a 401 it can read, while a browser asking for "/"
    // is sent to the login page.
    if (request.target.starts_with("/api/")) return json_reply(401, kAuthRequired);
    return std::string(kRedirectToLogin);
}

std::string studio_login(const StudioRequest& request, StudioContext& context) {
    // A body without the field counts as an empty password and still goes through the gate, like
    // any other attempt.
    const std::string password = json_body_field(request.body, "password").value_or("");
    PasswordCheck check = studio_check_password(password, request, context);
    // held_back and pending are tested before accepted, because accepted is false for them as well
    // and both would otherwise be answered as a wrong password.
    if (check.held_back) return std::move(*check.held_back);
    if (check.pending) return json_reply(401, kPendingPassword);
    if (!check.accepted) return json_reply(401, kInvalidPassword);
    const std::optional<std::string> token = studio_new_session(context);
    // The password was right and the gate has been told so; only the token is lacking. No cookie
    // is sent.
    if (!token) return json_reply(500, R"({"ok":false,"error":"No session could be created"})");
    // Put together by hand because the reply carries a Set-Cookie header. Content-Length is taken
    // from the body constant, so changing that text keeps the two in step.
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" +
           session_cookie_line(*token, request, context) +
           "Content-Length: " + std::to_string(kLoginBody.size()) + "\r\n\r\n" +
           std::string(kLoginBody);
}

// Sends the cookie back empty with Max-Age=0, which makes the browser discard it. A request
// without a session gets the same successful reply.
std::string studio_logout(const StudioRequest& request, StudioContext& context) {
    // The token is removed on the server as well, so a copy of the cookie kept elsewhere stops
    // working too.
    if (!request.session_token.empty()) context.sessions->remove(request.session_token);
    return "HTTP/1.1 200 OK\r\nSet-Cookie: veltra_session=" + cookie_attributes(request, context) +
           "; Max-Age=0\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(kLogoutBody.size()) + "\r\n\r\n" + std::string(kLogoutBody);
}

}  // namespace qorkiv
