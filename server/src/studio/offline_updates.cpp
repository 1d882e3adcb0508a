// Offline updates.
#include "studio/offline_updates.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/path_inside.h"
#include "core/text_util.h"
#include "crypto/sha256.h"
#include "main/log.h"
#include "persistence/checkpoint.h"
#include "persistence/durable_file.h"
#include "persistence/utc_time.h"
#include "persistence/wal_segment.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"
#include "studio/update_archive.h"

namespace qorkiv {

namespace fs = std::filesystem;

namespace {

// Lists the update archives found in the data directory and applies one on request. An apply takes
// a lock, reads the archive into memory, checks it against the manifest, copies the current data
// aside, unpacks into staging and then carries a few known files over. The order matters: the
// checks come before the first write, and the rollback copy must succeed before staging is
// touched. The check route only reports and takes no lock. Both routes derive their locations from
// UpdatePaths.
constexpr std::string_view kManifestName = "update_manifest.txt";
constexpr std::uintmax_t kMaxManifestBytes = 1024 * 1024;
constexpr std::string_view kArchiveEndings[] = {".kivupdate", ".tar.gz"};
constexpr int kRollbackAttempts = 3;

// The directories and files of an update, all inside the data directory.
struct UpdatePaths {
    explicit UpdatePaths(const std::string& data_dir)
        : data(data_dir),
          updates_text(data_dir + "/updates"),
          updates(updates_text),
          rollback(data / "rollback"),
          staging(data / "update_staging") {}
    // Members are initialised in the order declared here, whatever the constructor's list says.
    // data must stay before rollback and staging, and updates_text before updates, because the
    // later ones are built from the earlier.
    fs::path data;
    std::string updates_text;  // as the replies show it
    fs::path updates;
    fs::path rollback;
    fs::path staging;
};

std::string bool_text(bool value) { return value ? "true" : "false"; }

// Gives an empty string for a manifest that is missing, too large, unreadable or not valid UTF-8
// throughout. Callers then act as if it had no lines: the check reports the running version, and
// an apply finds no checksum and is refused.
std::string read_manifest(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxManifestBytes) return {};
    const kivdb::Result<std::string> text = kivdb::read_whole_file(path);
    // first_invalid_utf8 equals the size when no bad byte is found, so any smaller position
    // rejects the whole text.
    if (!text || kivdb::first_invalid_utf8(*text) != text->size()) return {};
    return *text;
}

// A folder that is missing or cannot be listed counts as no rollback, the same as an empty one.
bool rollback_available(const fs::path& rollback) {
    const kivdb::Result<std::vector<std::string>> entries = kivdb::list_directory(rollback);
    return entries && !entries->empty();
}

std::string archive_json(const fs::path& updates, const std::string& name) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(updates / name, ec);
    return R"({"filename":)" + studio_json_quote(name) + R"(,"size":)" +
           std::to_string(ec ? 0 : size) + "}";
}

// Applies from one request at a time: an exclusive lock on the updates directory, held until
// the apply has answered.
class UpdateLock {
  public:
    // Each lock opens the directory anew. flock belongs to the open file description, so two
    // requests served by one process also exclude each other; a shared descriptor would not do
    // that. The call waits until the earlier holder is done, and O_CLOEXEC keeps a program started
    // meanwhile from inheriting the descriptor and prolonging the lock.
    explicit UpdateLock(const fs::path& updates)
        : fd_(::open(updates.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) (void)::flock(fd_, LOCK_EX);
    }
    ~UpdateLock() {
        // Closing the descriptor releases the lock; no separate unlock is needed.
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor twice and could end the lock while the apply is still
    // running.
    UpdateLock(const UpdateLock&) = delete;
    UpdateLock& operator=(const UpdateLock&) = delete;

  private:
    int fd_;
};

// The message is quoted as JSON because it may hold a filename from the request or a system error
// text.
std::string failure(std::uint16_t status, const std::string& message) {
    return json_reply(status, R"({"ok":false,"error":)" + studio_json_quote(message) + "}");
}

// Creates or truncates the file and writes the bytes; a link in its place is not followed.
bool write_staged_file(const fs::path& target, std::string_view data) {
    // O_NOFOLLOW concerns only the last part of the path. Links among the parent directories are
    // the caller's concern, which extract_entry handles before it gets here.
    kivdb::FileHandle fd(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    return fd.is_open() && static_cast<bool>(kivdb::write_all_at(fd.get(), data, 0, target));
}

// Writes one entry below the staging directory; false when it is refused or not written.
bool extract_entry(const fs::path& staging, const ArchiveEntry& entry) {
    // This test sees only the name's text, before anything is created for the entry. The later one
    // looks at where the parent directory really lies, which a harmless-looking name cannot tell.
    if (is_unsafe_entry_name(entry.name)) {
        log_err("[UPDATE] Rejected unsafe tar entry: " + entry.name);
        return false;
    }
    // An entry without data, such as a directory, and one not marked complete are passed over
    // without a log line. They do not count among the extracted files.
    if (entry.data.empty() || !entry.complete) return false;
    const fs::path target = staging / entry.name;
    (void)kivdb::make_private_directories(target.parent_path());
    if (!kivdb::lies_inside(target.parent_path(), staging)) {
        log_err("[UPDATE] Rejected path escape: " + entry.name + " resolves outside staging");
        return false;
    }
    return write_staged_file(target, entry.data);
}

// A staged file carried into the data directory, replacing the target crash-safely.
bool carry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // An archive need not contain each known file, so an absent one is an ordinary false. The
    // caller then leaves it out of the applied list.
    if (!fs::is_regular_file(from, ec)) return false;
    const kivdb::Result<std::string> bytes = kivdb::read_whole_file(from);
    return bytes && kivdb::write_file_atomically(to, *bytes);
}

// Only three names ever leave staging: kivdb.conf keeps its name, VERSION becomes version.txt and
// migrate.sql becomes pending_migration.sql. Anything else that was extracted is counted and
// logged, then removed with the staging directory.
std::vector<std::string> apply_staged_files(const UpdatePaths& paths) {
    std::vector<std::string> applied;
    if (carry(paths.staging / "kivdb.conf", paths.data / "kivdb.conf")) {
        applied.emplace_back("kivdb.conf updated");
    }
    if (carry(paths.staging / "VERSION", paths.data / "version.txt")) {
        applied.emplace_back("Version marker updated");
    }
    std::error_code ec;
    if (fs::is_regular_file(paths.staging / "migrate.sql", ec)) {
        applied.emplace_back("migrate.sql found \u2014 apply via SQL Editor after restart");
        (void)carry(paths.staging / "migrate.sql", paths.data / "pending_migration.sql");
    }
    return applied;
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (const std::string& text : texts) {
        // The separator goes in once there is text before it, so "a" and "b" with ", " give "a, b"
        // with nothing at either end.
        if (!out.empty()) out += separator;
        out += text;
    }
    return out;
}

// Records the names that were extracted, not just those carried into the data directory. It is a
// best effort: a log that cannot be opened or written does not change the reply.
void append_update_log(const fs::path& data, const std::string& filename,
                       const std::vector<std::string>& extracted) {
    const std::string line = "UPDATE APPLIED: " + filename + " at timestamp " +
                             std::to_string(kivdb::unix_now_seconds()) +
                             " \u2014 files: " + joined(extracted, ", ") + "\n";
    const fs::path path = data / "update_log.txt";
    kivdb::FileHandle fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    // The line goes out in a single write to a file opened for appending, so it lands after the
    // existing lines. The odd (void)! quiets the warning about the unused result.
    if (fd.is_open()) (void)!::write(fd.get(), line.data(), line.size());
}

// Copies every log segment into `to`, emptied first. A segment that vanishes meanwhile was
// removed by a checkpoint, so the copy so far belongs to an older checkpoint: `whole` is then
// false.
kivdb::Status copy_log_segments(const fs::path& data, const fs::path& to, bool& whole) {
    std::error_code ec;
    // Segments left by an earlier attempt or update would otherwise mix with the new copy and no
    // longer fit the checkpoint beside them.
    fs::remove_all(to, ec);
    if (kivdb::Status made = kivdb::make_private_directories(to); !made) return made;
    const kivdb::Result<std::vector<kivdb::SegmentFile>> segments =
        kivdb::list_segments(kivdb::wal_directory(data));
    whole = true;
    if (!segments) return kivdb::ok_status();  // no log yet
    for (const kivdb::SegmentFile& segment : *segments) {
        const fs::path from = kivdb::wal_directory(data) / segment.name;
        fs::copy_file(from, to / segment.name, fs::copy_options::overwrite_existing, ec);
        // Tells a removed segment from a real copy failure such as a full disk. Only the first
        // sets whole to false and lets the caller try again; the second ends the update with an
        // error.
        if (ec && !fs::exists(from)) {
            whole = false;
            return kivdb::ok_status();
        }
        if (ec) return kivdb::Error{ec.message()};
    }
    return kivdb::ok_status();
}

// The rollback copy: the version before the update, the checkpoint (when there is one) and the
// log segments after it, so the data as it stood can be put back. A checkpoint that replaces
// the log while it is copied makes the copy start again.
kivdb::Status keep_rollback_copy(const UpdatePaths& paths) {
    (void)kivdb::make_private_directories(paths.rollback);
    const fs::path checkpoint = paths.data / kivdb::kCheckpointFileName;
    // Each attempt copies the checkpoint again along with the log, since newer segments beside an
    // older checkpoint would not belong together. When three attempts have all met a vanishing
    // segment, the copy is given up and the update is refused.
    for (int attempt = 0; attempt < kRollbackAttempts; ++attempt) {
        std::error_code ec;
        if (fs::exists(checkpoint, ec)) {
            fs::copy_file(checkpoint, paths.rollback / "checkpoint.kivdb.bak",
                          fs::copy_options::overwrite_existing, ec);
            if (ec) return kivdb::Error{ec.message()};
        }
        bool whole = false;
        if (kivdb::Status copied = copy_log_segments(paths.data, paths.rollback / "wal", whole);
            !copied) {
            return copied;
        }
        // The version file is written only once the log copy is whole. It holds the version
        // compiled into this server, not the text of the data directory's version.txt.
        if (whole) {
            (void)kivdb::write_file_atomically(paths.rollback / "version.txt", kRunningVersion);
            return kivdb::ok_status();
        }
    }
    return kivdb::Error{"the log kept changing while it was copied"};
}

// The rollback copy and the staged files go to folders of their own: one that is a link to
// the data directory itself or into its log would let them replace the checkpoint or a segment.
std::optional<std::string> folder_outside_its_place(const UpdatePaths& paths) {
    // Holds pointers so that the paths are not copied into the list. A returned text is the
    // complaint to send; no value means that both folders are where they belong.
    for (const fs::path* folder : {&paths.rollback, &paths.staging}) {
        // The folder's own name is passed as the exception, so its normal place directly under the
        // data directory is accepted.
        if (kivdb::lies_inside_except(*folder, paths.data, folder->filename())) {
            return "the folder " + folder->string() + " leads elsewhere inside the data directory";
        }
    }
    return std::nullopt;
}

// The archive's SHA-256 against the manifest's line for it; the reason when they differ.
kivdb::Status verify_archive(const UpdatePaths& paths, const std::string& filename,
                             std::string_view archive) {
    const std::optional<std::string> expected =
        manifest_sha256(read_manifest(paths.updates / kManifestName), filename);
    if (!expected) {
        return kivdb::Error{std::string(kManifestName) + " has no SHA-256 line for " + filename};
    }
    // The hash is taken over the bytes in memory, and the same bytes are unpacked later. A file
    // replaced on disk after it was read therefore cannot slip past the comparison.
    const std::string actual = kivdb::sha256_hex(archive);
    if (actual != *expected) {
        return kivdb::Error{"SHA-256 of " + filename + " is " + actual + ", " +
                            std::string(kManifestName) + " gives " + *expected};
    }
    return kivdb::ok_status();
}

kivdb::Result<std::string> read_archive(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return kivdb::Error{ec.message()};
    // The size is checked before the read, so an oversized file never fills memory. A file of
    // exactly 268435456 bytes is still accepted.
    if (size > kMaxUpdateArchiveBytes) {
        return kivdb::Error{"file is larger than " + std::to_string(kMaxUpdateArchiveBytes) +
                            " bytes"};
    }
    return kivdb::read_whole_file(path);
}

// rollback_available is a fixed true because this reply is reached only after keep_rollback_copy
// has succeeded. files_extracted counts what was staged, while applied lists what was done with
// the known files.
std::string applied_reply(const std::string& filename, std::size_t extracted,
                          const std::vector<std::string>& applied) {
    std::string list;
    for (const std::string& text : applied) {
        if (!list.empty()) list += ',';
        list += studio_json_quote(text);
    }
    return json_reply(
        200,
        R"({"ok":true,"filename":)" + studio_json_quote(filename) + R"(,"files_extracted":)" +
            std::to_string(extracted) + R"(,"rollback_available":true,"applied":[)" + list +
            R"(],"message":"Update applied. Restart server for binary changes to take effect."})");
}

}  // namespace

std::string manifest_latest_version(std::string_view manifest) {
    std::size_t pos = 0;
    while (pos <= manifest.size()) {
        // find gives npos when no newline is left, and min turns that into the end of the text.
        // pos then becomes size + 1, which ends the loop after the last line.
        const std::size_t end = std::min(manifest.find('\n', pos), manifest.size());
        std::string_view line = manifest.substr(pos, end - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The 8 is the length of "version=". In "a\r\nversion= 1.5.0 \r\n" the first line ends at
        // 2, the next starts at 3, and after the carriage return is dropped and the rest trimmed
        // the result is "1.5.0".
        if (line.starts_with("version=")) return std::string(kivdb::trim(line.substr(8)));
        pos = end + 1;
    }
    return std::string(kRunningVersion);
}

std::vector<std::string> update_archive_names(std::vector<std::string> entries) {
    // Drops a name that has none of the endings, which also removes the manifest from the list.
    // The comparison is case-sensitive.
    std::erase_if(entries, [](const std::string& name) {
        return std::none_of(std::begin(kArchiveEndings), std::end(kArchiveEndings),
                            [&](std::string_view ending) { return name.ends_with(ending); });
    });
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string studio_update_check(const StudioRequest&, StudioContext& context) {
    const UpdatePaths paths(context.data_dir);
    (void)kivdb::make_private_directories(paths.updates);
    kivdb::Result<std::vector<std::string>> listing = kivdb::list_directory(paths.updates);
    std::vector<std::string> names;
    if (listing) {
        // Names on disk may hold any bytes, so they are made valid UTF-8 before they go into the
        // JSON. A directory that cannot be listed simply gives an empty list.
        for (std::string& name : *listing) names.push_back(kivdb::sanitize_utf8(name));
    }
    names = update_archive_names(std::move(names));
    const std::string latest =
        manifest_latest_version(read_manifest(paths.updates / kManifestName));
    // An archive on disk is enough by itself. The versions are compared only for being different,
    // so an older one in the manifest also counts as available.
    const bool available = latest != kRunningVersion || !names.empty();
    std::string archives;
    for (const std::string& name : names) {
        if (!archives.empty()) archives += ',';
        archives += archive_json(paths.updates, name);
    }
    return json_reply(200, R"({"ok":true,"current_version":")" + std::string(kRunningVersion) +
                               R"(","latest_version":)" + studio_json_quote(latest) +
                               R"(,"update_available":)" + bool_text(available) +
                               R"(,"update_dir":)" + studio_json_quote(paths.updates_text) +
                               R"(,"offline_updates":[)" + archives + R"(],"rollback_available":)" +
                               bool_text(rollback_available(paths.rollback)) + "}");
}

std::string studio_update_apply(const StudioRequest& request, StudioContext& context) {
    const std::string filename = json_body_field(request.body, "filename").value_or("");
    if (filename.empty()) {
        return failure(400, "Provide 'filename' of update in the updates directory");
    }
    // Must come before the name is joined to the updates path, or a name with directory parts
    // could point outside it.
    if (!is_plain_update_filename(filename)) return failure(400, "Invalid filename");
    const UpdatePaths paths(context.data_dir);
    const fs::path archive_path = paths.updates / filename;
    std::error_code ec;
    // Answered before the lock is taken, so a mistyped name does not wait for a running apply. A
    // file that disappears after this point fails in read_archive with a 500.
    if (!fs::exists(archive_path, ec)) {
        return failure(404, "Update file not found: " + filename + ". Place update files in " +
                                paths.updates_text + "/");
    }
    // Taken before the read and held to the end of the function, because all applies share the
    // same staging and rollback folders.
    UpdateLock lock(paths.updates);
    // Nothing is written before the archive is known to be the one the manifest names.
    const kivdb::Result<std::string> archive = read_archive(archive_path);
    if (!archive) return failure(500, "Cannot read update: " + archive.error());
    if (kivdb::Status verified = verify_archive(paths, filename, *archive); !verified) {
        return failure(400, "Update file failed verification: " + verified.error());
    }
    if (!looks_like_update_archive(*archive)) {
        return failure(400, "Update file does not appear to be a valid archive");
    }
    // Has to precede the rollback copy and the clearing of staging, since both delete directory
    // contents and would do so wherever a link led them.
    if (std::optional<std::string> stray = folder_outside_its_place(paths)) {
        return failure(500, *stray);
    }
    // A failure here stops the update while the configuration and version marker are still as they
    // were.
    if (kivdb::Status kept = keep_rollback_copy(paths); !kept) {
        return failure(500, "Rollback backup failed: " + kept.error());
    }
    // Files left by an interrupted apply must go first, or apply_staged_files could carry over one
    // that this archive does not contain.
    fs::remove_all(paths.staging, ec);
    (void)kivdb::make_private_directories(paths.staging);
    std::vector<std::string> extracted;
    for (const ArchiveEntry& entry : read_update_archive(*archive)) {
        // An entry that is refused is left out and the rest go on, so the number extracted may be
        // lower than the number of entries.
        if (extract_entry(paths.staging, entry)) extracted.push_back(entry.name);
    }
    const std::vector<std::string> applied = apply_staged_files(paths);
    append_update_log(paths.data, filename, extracted);
    fs::remove_all(paths.staging, ec);
    return applied_reply(filename, extracted.size(), applied);
}

}  // namespace qorkiv
