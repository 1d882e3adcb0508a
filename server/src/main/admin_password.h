// The administrator password when none is configured: generated once, shown once, and kept as
// its SCRAM verifier in the data directory so that it lasts across restarts.
#pragma once

#include <string>

#include "config/server_config.h"
#include "core/result.h"
#include "main/log.h"

namespace qorkiv {

inline constexpr std::string_view kPasswordAlphabet =
    "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghjkmnpqrstuvwxyz23456789";
inline constexpr std::size_t kGeneratedPasswordLength = 12;
inline constexpr std::string_view kKeptPasswordFile = ".admin_password";

// Twelve characters of the alphabet drawn uniformly from /dev/urandom; the error is the system's
// text when the device cannot be read.
kivdb::Result<std::string> generate_admin_password();

// The administrator password text the server runs with. A configured password, or
// authentication off, leaves `admin_password` as it is. Otherwise the verifier kept in
// "{data_dir}/.admin_password" from an earlier start is used; without one the generated
// password is kept there as its SCRAM verifier (data directory 0700, file 0600, written
// crash-safely) and shown once on err with the two lines that configure it.
std::string settle_admin_password(const ServerConfig& config, const LineSink& out,
                                  const LineSink& err);

// The kept file's text for a verifier: comments and a [security] admin_password line, so that it
// reads as a configuration fragment.
std::string kept_password_file_text(std::string_view verifier);

// The verifier a kept file holds; nothing when it holds no well-formed one.
std::optional<std::string> kept_password_verifier(std::string_view file_text);

}  // namespace qorkiv
