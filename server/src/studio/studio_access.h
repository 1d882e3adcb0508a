// Who may use the console: a browser with a live session cookie, or a script that sends the
// administrator password in X-Admin-Key; the login page and its route are open to everyone.
#pragma once

#include <optional>
#include <string>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// The refusal to write when the request may not go on: 401 JSON under "/api/", a redirect to
// the login page elsewhere; nullopt lets it through. A wrong key counts as a failed password
// attempt at the lockout gate. A session used from an address the gate has locked out is ended
// (a lockout ends the sessions made before it).
std::optional<std::string> studio_access_refusal(const StudioRequest& request,
                                                 StudioContext& context);

// A password presented to the console, checked through the lockout gate.
struct PasswordCheck {
    bool accepted = false;
    // The password changed through the console, not yet in force: not counted as a failure.
    bool pending = false;
    // The 429 reply when the gate holds the source back; the password was then not examined.
    std::optional<std::string> held_back;
};

// Asks the gate, then compares the password and reports the outcome to the gate (a pending
// password is reported as neither).
PasswordCheck studio_check_password(std::string_view password, const StudioRequest& request,
                                    StudioContext& context);

// A new session's token, added to the session table; nullopt when no random bytes were had.
std::optional<std::string> studio_new_session(StudioContext& context);

// The cookie header line ("Set-Cookie: ...\r\n") handing a session's token to the browser.
// It is marked Secure when the browser reached the console over TLS (the console has none of
// its own, so a proxy in front says so with X-Forwarded-Proto: https) or the configuration asks
// for it: over plain HTTP a browser drops a Secure cookie for every name but localhost.
std::string session_cookie_line(std::string_view token, const StudioRequest& request,
                                const StudioContext& context);

// The routes of this file, for the route table.
std::string studio_login(const StudioRequest& request, StudioContext& context);
std::string studio_logout(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
