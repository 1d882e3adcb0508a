// The administrator password: the generated candidate and its one-time notice.
#pragma once

#include <string>

#include "config/server_config.h"
#include "core/result.h"
#include "main/log.h"

namespace qorkiv {

inline constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";
inline constexpr std::size_t kGeneratedPasswordLength = 12;

// Twelve characters of the alphabet drawn uniformly from /dev/urandom; the error is the system's
// text when the device cannot be read.
kivdb::Result<std::string> generate_admin_password();

// When authentication is on and no password was configured: creates the data directory (0700)
// when missing, writes the password's SHA-256 digest to "{data_dir}/.admin_password" (0600) and
// shows the password once on err. Does nothing otherwise.
void bootstrap_admin_password(const ServerConfig& config, const LineSink& err);

// The text of the digest file for a password.
std::string admin_password_file_text(std::string_view password);

}  // namespace qorkiv
