// The console's password change.
#include "studio/password_route.h"

#include <filesystem>

#include "auth_gate/auth_gate.h"
#include "crypto/sha256.h"
#include "kiv_scram/scram_credentials.h"
#include "persistence/durable_file.h"
#include "studio/config_rewrite.h"
#include "studio/studio_access.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

constexpr std::string_view kWrongPassword =
    R"({"ok":false,"error":"Current password is incorrect"})";
constexpr std::string_view kTooShort =
    R"({"ok":false,"error":"New password must be at least 8 characters"})";
constexpr std::string_view kNoConfigFile =
    R"({"ok":false,"error":"No config file path available. Set admin_password in kivdb.conf manually."})";
constexpr std::string_view kChanged =
    R"({"ok":true,"message":"Password changed. Restart the server for the new password to take effect."})";

// The server's own configuration file gets the new password's SCRAM verifier as
// [security] admin_password, which the next start logs in with. Replaced crash-safely.
kivdb::Status configure_verifier(const std::string& config_path, std::string_view password) {
    auto credentials = scram_credentials_from_password(password);
    if (!credentials) return kivdb::Error{credentials.error()};
    auto text = kivdb::read_whole_file(config_path);
    if (!text) return kivdb::Error{text.error()};
    return kivdb::write_file_atomically(
        config_path,
        with_section_key(*text, "security", "admin_password", scram_verifier_string(*credentials)) +
            "\n");
}

// The data directory's two digest files, each replaced crash-safely (mode 0600); they inform
// and are never read back, so a failed write leaves the change in force. A kivdb.conf there
// that is the server's own configuration file already holds the verifier and is left alone.
void record_password_digest(const std::filesystem::path& data_dir, const std::string& config_path,
                            std::string_view digest) {
    const std::filesystem::path config = data_dir / "kivdb.conf";
    std::error_code same_error;
    if (!std::filesystem::equivalent(config, config_path, same_error)) {
        if (auto text = kivdb::read_whole_file(config)) {
            (void)kivdb::write_file_atomically(config, with_admin_password_hash(*text, digest));
        }
    }
    (void)kivdb::write_file_atomically(data_dir / ".admin_password",
                                       "admin_password_sha256 = " + std::string(digest) + "\n");
}

// Every session made before the change ends; a browser that made the change gets a new one, so
// its operator stays signed in.
std::string end_sessions_but_callers(const StudioRequest& request, StudioContext& context) {
    context.sessions->end_all();
    std::string reply = json_reply(200, kChanged);
    if (request.session_token.empty()) return reply;
    const std::optional<std::string> token = studio_new_session(context);
    return token
               ? with_header_lines(std::move(reply), session_cookie_line(*token, request, context))
               : reply;
}

// The 429 reply while the session waits after a wrong current password, in the gate's words;
// nullopt when it may try. A script that sends the key holds no session and needs no guess.
std::optional<std::string> guess_held_back(const StudioRequest& request, StudioContext& context) {
    if (request.session_token.empty()) return std::nullopt;
    const std::chrono::milliseconds wait =
        context.sessions->password_wait(request.session_token, SessionClock::now());
    if (wait.count() <= 0) return std::nullopt;
    const std::optional<std::string> refusal =
        auth_gate_refusal({AuthGateVerdict::Delayed, static_cast<std::uint64_t>(wait.count())});
    return json_reply(429,
                      R"({"ok":false,"error":)" + studio_json_quote(refusal.value_or("")) + "}");
}

}  // namespace

std::string studio_change_password(const StudioRequest& request, StudioContext& context) {
    const std::string old_password = json_body_field(request.body, "old_password").value_or("");
    const std::string new_password = json_body_field(request.body, "new_password").value_or("");
    // The caller has signed in already: a wrong current password here is not counted against
    // the address at the lockout gate, but a session cannot guess at full speed either: the
    // password it would find also opens the other doors and outlives the session.
    if (auto held_back = guess_held_back(request, context)) return std::move(*held_back);
    if (!context.secret->matches(old_password)) {
        if (!request.session_token.empty()) {
            context.sessions->record_wrong_password(request.session_token, SessionClock::now());
        }
        return json_reply(401, kWrongPassword);
    }
    if (new_password.size() < kMinAdminPasswordBytes) return json_reply(400, kTooShort);
    if (!context.config_path) return json_reply(500, kNoConfigFile);
    if (auto saved = configure_verifier(*context.config_path, new_password); !saved) {
        return json_reply(500, R"({"ok":false,"error":)" +
                                   studio_json_quote("Password not saved: " + saved.error()) + "}");
    }
    record_password_digest(context.data_dir, *context.config_path, kivdb::sha256_hex(new_password));
    context.pending_password->set(new_password);
    return end_sessions_but_callers(request, context);
}

}  // namespace qorkiv
