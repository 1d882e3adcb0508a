// The administrator password: the generated candidate and its one-time notice.
#include "main/admin_password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "crypto/sha256.h"

namespace qorkiv {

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
        const auto value = static_cast<unsigned char>(byte);
        if (value >= limit) continue;
        password.push_back(kPasswordAlphabet[value % kPasswordAlphabet.size()]);
    }
    return password;
}

namespace {

// Creates every missing directory of path with the given mode; existing ones are left as they are.
kivdb::Status make_directories(const std::string& path, mode_t mode) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/') continue;
        const std::string prefix = path.substr(0, pos);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return kivdb::Error{std::strerror(errno)};
        }
    }
    return kivdb::ok_status();
}

kivdb::Status write_private_file(const std::string& path, std::string_view text) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return kivdb::Error{std::strerror(errno)};
    (void)::fchmod(fd, 0600);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return kivdb::Error{std::strerror(err)};
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return kivdb::Error{std::strerror(errno)};
    return kivdb::ok_status();
}

std::string rule_line() {
    std::string rule = "[VELTRA] ";
    for (int i = 0; i < 47; ++i) rule += "═";
    return rule;
}

}  // namespace

std::string admin_password_file_text(std::string_view password) {
    return "# VELTRA DB — Admin password hash (SHA-256)\n"
           "# Written by QorkivDB, the KivDB server\n"
           "# The plaintext password was shown on console at first boot.\n"
           "# This file stores only the hash for verification — not the password itself.\n"
           "admin_password_sha256 = " +
           kivdb::sha256_hex(password) + "\n";
}

void bootstrap_admin_password(const ServerConfig& config, const LineSink& err) {
    if (!config.require_auth || config.admin_password != config.generated_password) return;
    const std::string path = config.data_dir + "/.admin_password";
    auto written = make_directories(config.data_dir, 0700);
    if (written)
        written = write_private_file(path, admin_password_file_text(config.admin_password));
    err(rule_line());
    err("[VELTRA] Generated admin password: " + config.admin_password);
    if (written) {
        err("[VELTRA] Written to: " + path);
        err("[VELTRA] Move it to kivdb.conf [security], then delete the file.");
    } else {
        err("[VELTRA] WARNING: Could not write to " + path + ".");
        err("[VELTRA] Save this password now — it will not be shown again.");
    }
    err(rule_line());
}

}  // namespace qorkiv
