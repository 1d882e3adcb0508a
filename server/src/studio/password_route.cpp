// The console's password change.
#include "studio/password_route.h"

#include <filesystem>

#include "crypto/sha256.h"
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
constexpr std::string_view kChanged =
    R"({"ok":true,"message":"Password changed. Restart the server for the new password to take effect."})";

// Both files hold a digest only; each is replaced crash-safely (mode 0600). A failed write is
// not reported: the reply is the same.
void record_password_digest(const std::filesystem::path& data_dir, std::string_view digest) {
    const std::filesystem::path config = data_dir / "kivdb.conf";
    if (auto text = kivdb::read_whole_file(config)) {
        (void)kivdb::write_file_atomically(config, with_admin_password_hash(*text, digest));
    }
    (void)kivdb::write_file_atomically(data_dir / ".admin_password",
                                       "admin_password_sha256 = " + std::string(digest) + "\n");
}

}  // namespace

std::string studio_change_password(const StudioRequest& request, StudioContext& context) {
    const std::string old_password = json_body_field(request.body, "old_password").value_or("");
    const std::string new_password = json_body_field(request.body, "new_password").value_or("");
    if (!studio_password_accepted(old_password, request, context)) {
        return json_reply(401, kWrongPassword);
    }
    if (new_password.size() < kMinAdminPasswordBytes) return json_reply(400, kTooShort);
    record_password_digest(context.data_dir, kivdb::sha256_hex(new_password));
    return json_reply(200, kChanged);
}

}  // namespace qorkiv
