// The administrator password when none is configured: generated once, shown once, kept as its
// SCRAM verifier.
#include "main/admin_password.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "config/config_file.h"
#include "kiv_scram/scram_credentials.h"
#include "persistence/durable_file.h"

namespace qorkiv {

// Settles which administrator password the server runs with when none is configured. A password
// equal to the generated one counts as not configured, and a verifier kept by an earlier start
// then takes precedence over it. Only when no usable verifier is found is the new password's
// verifier written and the password shown. The kept file is a configuration fragment, read back
// through the configuration parser, so its writer and its reader must agree on the section and
// key.
kivdb::Result<std::string> generate_admin_password() {
    std::ifstream random("/dev/urandom", std::ios::binary);
    if (!random) return kivdb::Error{std::strerror(errno)};
    // Bytes at or above the largest multiple of the alphabet size are dropped, so every
    // character is equally likely.
    const auto limit = static_cast<unsigned>(256 - 256 % kPasswordAlphabet.size());
    std::string password;
    while (password.size() < kGeneratedPasswordLength) {
        char byte = 0;
        if (!random.get(byte)) return kivdb::Error{"short read from /dev/urandom"};
        // Where char is signed, a byte from 128 up would otherwise turn into a huge unsigned
        // number in the comparison and be dropped.
        const auto value = static_cast<unsigned char>(byte);
        // The alphabet has 55 characters, so the limit is 220. 219 % 55 is 54, the last character,
        // while 220 to 255 would give the first 36 characters an extra chance.
        if (value >= limit) continue;
        password.push_back(kPasswordAlphabet[value % kPasswordAlphabet.size()]);
    }
    return password;
}

namespace {

std::string rule_line() {
    std::string rule = "[VELTRA] ";
    for (int i = 0; i < 47; ++i) rule += "═";
    return rule;
}

kivdb::Status keep_verifier(const std::filesystem::path& dir, const std::filesystem::path& path,
                            std::string_view password) {
    auto credentials = scram_credentials_from_password(password);
    if (!credentials) return kivdb::Error{credentials.error()};
    // The directory has to exist before the file can be written into it. A failure in any step
    // returns that step's error, which show_generated prints.
    if (auto made = kivdb::make_private_directories(dir); !made) return made;
    return kivdb::write_file_atomically(path,
                                        kept_password_file_text(scram_verifier_string(*credentials)));
}

// The one-time notice: the password, where it is kept, and the lines that configure it.
void show_generated(const ServerConfig& config, const std::string& path,
                    const kivdb::Status& kept, const LineSink& err) {
    err(rule_line());
    err("[VELTRA] Generated admin password: " + config.admin_password);
    // A failed write leaves no new verifier for the next start to find, so the reader is told to
    // save the password now.
    if (kept) {
        err("[VELTRA] It stays the password at every restart: its SCRAM verifier is kept in " +
            path + ".");
    } else {
        err("[VELTRA] WARNING: Could not write to " + path + ": " + kept.error());
        err("[VELTRA] Save this password now — it will not be shown again.");
    }
    err("[VELTRA] To set it in the configuration file, add these two lines to kivdb.conf:");
    err("[security]");
    err("admin_password = \"" + config.admin_password + "\"");
    err(rule_line());
}

}  // namespace

std::string kept_password_file_text(std::string_view verifier) {
    return "# QorkivDB: the SCRAM verifier of the administrator password generated at the first\n"
           "# start (the password itself was shown once and is not stored). The server logs in\n"
           "# with it until [security] admin_password is set in the configuration file.\n"
           "[security]\n"
           "admin_password = \"" +
           std::string(verifier) + "\"\n";
}

std::optional<std::string> kept_password_verifier(std::string_view file_text) {
    ServerConfig kept;
    // Whatever the parser reports goes to an empty sink; an unusable file shows in the verifier
    // test below instead.
    apply_config_text(file_text, kept, [](std::string_view) {});
    // A plain password in the file is turned down here, since only text that parses as a SCRAM
    // verifier is returned.
    if (!scram_parse_verifier(kept.admin_password)) return std::nullopt;
    return kept.admin_password;
}

std::string settle_admin_password(const ServerConfig& config, const LineSink& out,
                                  const LineSink& err) {
    if (!config.require_auth || config.admin_password != config.generated_password) {
        return config.admin_password;
    }
    const std::filesystem::path dir = config.data_dir;
    const std::filesystem::path path = dir / kKeptPasswordFile;
    // An unreadable file and one without a well-formed verifier both fall through to the generated
    // password, whose verifier then replaces the file.
    if (auto text = kivdb::read_whole_file(path)) {
        if (auto verifier = kept_password_verifier(*text)) {
            out("[VELTRA] Admin password: the one generated at the first start (verifier in " +
                path.string() + ")");
            // The caller gets a verifier here and a password text on the generated path, so it
            // must accept either form.
            return *verifier;
        }
    }
    // keep_verifier runs while the arguments are evaluated, so the file has been written or has
    // failed before the notice is printed.
    show_generated(config, path.string(), keep_verifier(dir, path, config.admin_password), err);
    return config.admin_password;
}

}  // namespace qorkiv
