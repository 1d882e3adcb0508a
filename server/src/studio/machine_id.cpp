// The installation's machine identifier.
#include "studio/machine_id.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>

#include "core/text_util.h"
#include "crypto/hex.h"
#include "crypto/random.h"
#include "persistence/durable_file.h"

namespace qorkiv {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kIdentifierDigits = 32;
constexpr std::string_view kDataDirIdFile = ".machine_id";

// The identifier a file holds, lower-cased; nothing when it is missing or holds something else.
std::optional<std::string> identifier_in(const fs::path& path) {
    const kivdb::Result<std::string> text = kivdb::read_whole_file(path);
    if (!text) return std::nullopt;
    const std::string_view trimmed = kivdb::trim(*text);
    if (!is_machine_identifier(trimmed)) return std::nullopt;
    std::string id(trimmed);
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return id;
}

// Writes a fresh identifier under a temporary name and links it into place: a link never
// replaces an existing name, so of two requests making one at once the first to link wins and
// the other reads it.
kivdb::Result<std::string> publish_new_identifier(const fs::path& data_dir) {
    std::array<std::uint8_t, kIdentifierDigits / 2> bytes{};
    if (kivdb::Status drawn = kivdb::fill_random(bytes); !drawn) return kivdb::Error{drawn.error()};
    const std::string id = kivdb::bytes_to_hex(bytes);
    const fs::path target = data_dir / kDataDirIdFile;
    const fs::path temp =
        data_dir / (std::string(kDataDirIdFile) + ".tmp-" + std::to_string(::getpid()) + "-" +
                    id.substr(0, 8));
    if (kivdb::Status written = kivdb::write_file_synced(temp, id + "\n"); !written) {
        return kivdb::Error{written.error()};
    }
    const int linked = ::link(temp.c_str(), target.c_str());
    const int link_errno = errno;
    std::error_code ec;
    fs::remove(temp, ec);
    if (linked != 0 && link_errno != EEXIST) {
        errno = link_errno;
        return kivdb::io_error("cannot create", target);
    }
    (void)kivdb::sync_directory(data_dir);
    if (std::optional<std::string> kept = identifier_in(target)) return *kept;
    return kivdb::Error{"no machine identifier in " + target.string()};
}

}  // namespace

bool is_machine_identifier(std::string_view text) {
    return text.size() == kIdentifierDigits &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

kivdb::Result<std::string> machine_identifier(const fs::path& host_file,
                                              const fs::path& data_dir) {
    if (std::optional<std::string> host = identifier_in(host_file)) return *host;
    if (std::optional<std::string> kept = identifier_in(data_dir / kDataDirIdFile)) return *kept;
    if (kivdb::Status made = kivdb::make_private_directories(data_dir); !made) {
        return kivdb::Error{made.error()};
    }
    return publish_new_identifier(data_dir);
}

}  // namespace qorkiv
