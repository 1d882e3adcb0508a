// The console's backup listing and restore routes.
#include "studio/backup_routes.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/result.h"
#include "core/text_util.h"
#include "persistence/durable_file.h"
#include "studio/route_helpers.h"
#include "studio/sql_sanitizers.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// The engine keeps these records in memory only: no checkpoint or log record holds them, so a
// restore (which rebuilds the engine from a bundle's checkpoint and log) comes back without
// them. The screen names them before the user confirms, and the restore's answer again.
constexpr std::string_view kNotRestored[] = {
    "scheduled jobs and their run history",
    "queues and queue tables",
    "data-pump jobs",
    "replication processes",
    "resource plans",
    "restore points",
    "XA branches",
};

// Produces a bare object member without braces, so callers can splice it into a larger object
// after a comma.
std::string not_restored_json() {
    std::string out = R"("not_restored":[)";
    for (const std::string_view kind : kNotRestored) {
        // The text ends in "[" only before the first item, because each quoted item ends in a
        // quote mark.
        if (out.back() != '[') out += ',';
        out += studio_json_quote(kind);
    }
    return out + "]";
}

// Judged by the file name alone, case-sensitively. "full" is tested first, so a name holding both
// words is Full; "db_incr_2" is Incremental, and a name with neither counts as Full.
std::string_view backup_kind(std::string_view name) {
    if (name.find("full") != std::string_view::npos) return "Full";
    if (name.find("incr") != std::string_view::npos) return "Incremental";
    return "Full";
}

// Only the name comes from outside and needs quoting; the kind is one of two fixed words and the
// numbers are written bare.
std::string backup_json(const BackupEntry& entry) {
    return R"({"name":)" + studio_json_quote(entry.name) + R"(,"type":")" +
           std::string(backup_kind(entry.name)) + R"(","size":)" + std::to_string(entry.size) +
           R"(,"modified":)" + std::to_string(entry.modified) + R"(,"status":"OK"})";
}

// A restore names a backup of the console's folder: a bare file name only, so a request
// cannot point the engine at any other file of the machine.
std::optional<std::string> backup_path_literal(std::string_view data_dir, std::string_view name) {
    // The two dot names contain no slash, so they need their own test. The slash test also stops
    // absolute names, which would replace the folder when joined with "/". An empty name is ruled
    // out by the caller.
    if (name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        return std::nullopt;
    }
    // The whole path is made into a literal, not just the name, since the data directory could
    // also hold characters that need quoting.
    auto literal = sanitize_sql_value((backups_folder(data_dir) / name).string());
    if (!literal) return std::nullopt;
    return *literal;
}

// The list of what is lost goes out only after a successful restore; a failure is a 500 with the
// engine's message.
std::string restore_reply(const kivdb::QueryResult& result) {
    if (result.ok) {
        return json_reply(200, R"({"ok":true,"message":)" + studio_json_quote(result.message) +
                                   "," + not_restored_json() + "}");
    }
    return json_reply(500, R"({"ok":false,"error":)" + studio_json_quote(result.message) + "}");
}

// Makes the text a literal without checking that it is a time; that judgement is left to the
// engine.
std::optional<std::string> timestamp_literal(std::string_view target) {
    auto literal = sanitize_sql_value(target);
    if (!literal) return std::nullopt;
    return *literal;
}

}  // namespace

// Listing and restoring both go through this function, so a name shown on the screen is looked up
// in the folder it came from.
std::filesystem::path backups_folder(std::string_view data_dir) {
    return std::filesystem::path(data_dir) / "backups";
}

std::vector<BackupEntry> list_backups(const std::filesystem::path& folder) {
    std::vector<BackupEntry> entries;
    auto names = kivdb::list_directory(folder);
    // A folder that is missing or cannot be read counts as having no backups.
    if (!names) return entries;
    for (std::string& name : *names) {
        // Names that are not valid UTF-8 are left out, because JSON text could not carry them.
        if (kivdb::first_invalid_utf8(name) != name.size()) continue;
        BackupEntry entry;
        struct stat info {};
        // An entry whose stat fails, perhaps because it was just removed, is still listed with its
        // initial size and time.
        if (::stat((folder / name).c_str(), &info) == 0) {
            entry.size = static_cast<std::uint64_t>(info.st_size);
            // A time before 1970 is negative and would turn into a huge number when made unsigned,
            // so it becomes 0.
            entry.modified = info.st_mtime > 0 ? static_cast<std::uint64_t>(info.st_mtime) : 0;
        }
        // Moved only now, because the stat call above still needs the name.
        entry.name = std::move(name);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string backup_history_json(std::vector<BackupEntry> entries) {
    // Descending by name, so "b_02" comes before "b_01". The order is newest first only if the
    // names themselves sort by time.
    std::sort(entries.begin(), entries.end(),
              [](const BackupEntry& a, const BackupEntry& b) { return a.name > b.name; });
    std::string out = R"({"ok":true,"backups":[)";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ',';
        out += backup_json(entries[i]);
    }
    return out + "]," + not_restored_json() + "}";
}

// Answers with a bare array of names in the order the directory listing gave them, unlike the
// history, which sorts.
std::string studio_backup_list(const StudioRequest&, StudioContext& context) {
    std::string out = "[";
    for (const BackupEntry& entry : list_backups(backups_folder(context.data_dir))) {
        if (out.size() > 1) out += ',';
        out += studio_json_quote(entry.name);
    }
    return json_reply(200, out + "]");
}

std::string studio_backup_history(const StudioRequest&, StudioContext& context) {
    return json_reply(200, backup_history_json(list_backups(backups_folder(context.data_dir))));
}

std::string studio_backup_restore(const StudioRequest& request, StudioContext& context) {
    const std::string backup = json_body_field(request.body, "backup").value_or("");
    const std::string target = json_body_field(request.body, "pitr_target").value_or("");
    // When both fields are given the backup wins and the timestamp is ignored.
    if (!backup.empty()) {
        // The name is checked before the file system is asked about it, so a path leading
        // elsewhere is refused with 400 and never looked up.
        const auto path = backup_path_literal(context.data_dir, backup);
        if (!path) return json_reply(400, R"({"ok":false,"error":"Invalid backup name"})");
        // A name the folder does not hold is the caller's mistake, said as such, not a failure
        // of the server's.
        std::error_code error;
        // With an error code the test does not throw: a lookup that fails reads as false and is
        // answered 404, as is a directory.
        if (!std::filesystem::is_regular_file(backups_folder(context.data_dir) / backup, error)) {
            return json_reply(404, R"({"ok":false,"error":)" +
                                       studio_json_quote("Backup '" + backup + "' not found") +
                                       "}");
        }
        return restore_reply(run_console_statement(context, "RESTORE DATABASE FROM " + *path));
    }
    if (!target.empty()) {
        const auto literal = timestamp_literal(target);
        if (!literal) return json_reply(400, R"({"ok":false,"error":"Invalid 'pitr_target'"})");
        return restore_reply(
            run_console_statement(context, "RESTORE DATABASE TO TIMESTAMP " + *literal));
    }
    return json_reply(400,
                      R"({"ok":false,"error":"Specify 'backup' name or 'pitr_target' timestamp"})");
}

// Runs the same statement as the restore route's "pitr_target", but answers an engine failure with
// 400 instead of 500 and leaves out the list of what is not restored.
std::string studio_backup_pitr(const StudioRequest& request, StudioContext& context) {
    const std::string target = json_body_field(request.body, "target").value_or("");
    if (target.empty())
        return json_reply(400, R"({"ok":false,"error":"Missing 'target' timestamp"})");
    const auto literal = timestamp_literal(target);
    if (!literal) return json_reply(400, R"({"ok":false,"error":"Invalid 'target' timestamp"})");
    const kivdb::QueryResult result =
        run_console_statement(context, "RESTORE DATABASE TO TIMESTAMP " + *literal);
    return json_reply(result.ok ? 200 : 400, ok_message_json(result));
}

}  // namespace qorkiv
