// Lockout files: crash-safe writing and the MAC-checked scan at start-up.
#include "auth_gate/lockout_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace qorkiv {
namespace {

namespace fs = std::filesystem;

// A lockout file is two short lines; anything much bigger is not one of ours.
constexpr std::uintmax_t kMaxLockoutFileSize = 4096;

// The signed text holds the source and the MAC of the source, so the result covers the same 16
// digits that lockout_file_name() uses. Writer and scan both call this function; changing the text
// makes files already on disk count as tampered.
std::string expected_hmac(const LockoutKey& key, std::string_view source) {
    const std::string signed_text =
        "LOCKOUT|" + std::string(source) + "|" + mac_hex(lockout_mac(key, source));
    return mac_hex(lockout_mac(key, signed_text));
}

// write() may take only part of the data, so the loop drops what was taken and goes on. An
// interrupted call is retried; a return of 0 counts as failure, which keeps the loop from
// spinning.
bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool fsync_path(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    // The result is kept before close(), so the descriptor is released on both outcomes.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

// Replaces `path` with `content` so that a crash leaves the old or the new file, never a torn
// one: write a temporary file, flush it, rename it over the target, flush the directory.
kivdb::Status write_file_durably(const std::string& dir, const std::string& path,
                                 const std::string& temp_path, std::string_view content) {
    // O_TRUNC clears what a crashed run may have left under the same temporary name. The mode 0600
    // applies only when the file is created, and rename carries it over to the final file.
    const int fd = ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return kivdb::Error{"could not create " + temp_path};
    // The data has to reach the disk before the rename below, or a crash could leave the final
    // name pointing at incomplete content.
    const bool written = write_all(fd, content) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temp_path.c_str(), path.c_str()) != 0) {
        ::unlink(temp_path.c_str());
        return kivdb::Error{"could not write " + path};
    }
    // The rename itself survives a crash only once the directory is flushed. If this step fails,
    // the caller gets an error although the new file is already in place.
    if (!fsync_path(dir, O_RDONLY | O_DIRECTORY)) return kivdb::Error{"could not sync " + dir};
    return kivdb::ok_status();
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    // Text of nothing but blanks ends here, so the length below is never computed from npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return text.substr(first, last - first + 1);
}

// A field stays empty when its line is absent, which is how the scan recognises a file to skip.
struct LockoutRecord {
    std::string ip;
    std::string hmac;
};

// Later lines override earlier ones; lines without '=' and unknown keys are ignored.
LockoutRecord parse_lockout_text(std::string_view text) {
    LockoutRecord record;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        if (key == "ip") record.ip = std::string(value);
        if (key == "hmac") record.hmac = std::string(value);
    }
    return record;
}

std::optional<std::string> read_small_file(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // A file of exactly 4096 bytes is still read. The check comes before the read, so a huge file
    // is not pulled into memory.
    if (ec || size > kMaxLockoutFileSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

}  // namespace

std::string lockout_dir(std::string_view data_dir) {
    return std::string(data_dir) + "/.auth_lockouts";
}

std::string lockout_file_name(const LockoutKey& key, std::string_view source) {
    return mac_hex(lockout_mac(key, source)) + ".lockout";
}

std::string lockout_file_content(const LockoutKey& key, std::string_view source) {
    // The parser splits at line ends and trims values, and the MAC is checked on the parsed text.
    // A source therefore has to be one line without blanks at its ends to be restored.
    return "ip=" + std::string(source) + "\nhmac=" + expected_hmac(key, source) + "\n";
}

kivdb::Status write_lockout_file(std::string_view data_dir, const LockoutKey& key,
                                 std::string_view source, std::string_view temp_suffix) {
    const std::string dir = lockout_dir(data_dir);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return kivdb::Error{"could not create " + dir};
    // Lockout records name client addresses: readable by the server's user only.
    ::chmod(dir.c_str(), 0700);
    const std::string path = dir + "/" + lockout_file_name(key, source);
    // With a suffix such as "7" the name ends in ".lockout.tmp7", whose extension is ".tmp7", so
    // the scan passes over leftovers.
    const std::string temp_path = path + ".tmp" + std::string(temp_suffix);
    return write_file_durably(dir, path, temp_path, lockout_file_content(key, source));
}

LockoutScan scan_lockout_dir(std::string_view data_dir, const LockoutKey& key) {
    LockoutScan scan;
    std::error_code ec;
    fs::directory_iterator it(lockout_dir(data_dir), ec);
    // An error while opening or advancing ends the loop without an exception, and the sources
    // gathered so far are still returned.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& path = it->path();
        if (path.extension() != ".lockout") continue;
        const auto text = read_small_file(path);
        if (!text) continue;
        const LockoutRecord record = parse_lockout_text(*text);
        if (record.ip.empty() || record.hmac.empty()) continue;
        // The comparison is on exact text, so the right digits in upper case count as tampered
        // too.
        if (record.hmac != expected_hmac(key, record.ip)) {
            scan.tampered_paths.push_back(path.string());
            continue;
        }
        scan.locked_sources.push_back(record.ip);
    }
    return scan;
}

}  // namespace qorkiv
