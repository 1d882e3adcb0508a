// The console's backup, checkpoint and concurrency-engine routes.
#include "studio/durability_routes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "backup/bundle.h"
#include "core/path_inside.h"
#include "persistence/durable_file.h"
#include "persistence/engine_persistence.h"
#include "persistence/utc_time.h"
#include "state/engine.h"
#include "studio/backup_routes.h"
#include "studio/config_rewrite.h"
#include "studio/studio_json.h"
#include "studio/studio_replies.h"

namespace qorkiv {

namespace {

// Carries out the console's backup and checkpoint requests and reports or changes the concurrency
// engine setting. Backup and checkpoint work on the engine while holding the guard from
// lock_database, and answer 500 when it cannot be had. The two concurrency routes take no lock:
// one reads the engine recorded in the context, the other edits only the config file. Each route
// returns a complete JSON reply.
constexpr std::string_view kLockFailed = R"({"error":"Database lock failed"})";

// The message is quoted as JSON because it can hold paths and error texts with characters that
// would break the reply.
std::string failure_json(std::string_view message) {
    return R"({"ok":false,"error":)" + studio_json_quote(message) + "}";
}

}  // namespace

// Second 0 gives "backup_1970-01-01_00-00-00.kivbak", and copy 2 of it
// "backup_1970-01-01_00-00-00_2.kivbak". Copy 0 and copy 1 both give the plain name.
std::string backup_file_name(std::uint64_t unix_seconds, unsigned copy) {
    std::string stamp = kivdb::format_unix_timestamp(static_cast<std::int64_t>(unix_seconds));
    std::replace(stamp.begin(), stamp.end(), ' ', '_');
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return "backup_" + stamp + (copy > 1 ? "_" + std::to_string(copy) : "") + ".kivbak";
}

namespace {

// A name of its own in the folder, taken by creating the file empty (exclusively, mode 0600):
// a second backup in the same second gets the next copy number and never overwrites the first.
kivdb::Result<std::filesystem::path> reserve_backup_path(const std::filesystem::path& folder,
                                                         std::uint64_t unix_seconds) {
    for (unsigned copy = 1; copy < 1000; ++copy) {
        const std::filesystem::path path = folder / backup_file_name(unix_seconds, copy);
        // O_EXCL makes the test and the creation one step, so two requests running at once cannot
        // both take the same name. The empty file stays behind on success, so the caller must
        // remove it if no backup follows.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        // Only a taken name is worth another number; an error such as a missing folder would meet
        // the next one too.
        if (errno != EEXIST) return kivdb::io_error("create", path);
    }
    return kivdb::Error{"too many backups in one second"};
}

}  // namespace

std::string studio_create_backup(const StudioRequest&, StudioContext& context) {
    const std::filesystem::path folder = backups_folder(context.data_dir);
    // Private like the data directory; an existing folder is used as it is, unless it is a link
    // to the data directory itself or into its log, where a backup could replace their files.
    (void)::mkdir(folder.c_str(), 0700);
    if (kivdb::lies_inside_except(folder, context.data_dir, folder.filename())) {
        return json_reply(500, failure_json("the backups folder " + folder.string() +
                                            " leads elsewhere inside the data directory"));
    }
    // The result of mkdir was ignored above, so a folder that could not be made shows up here as a
    // failed create. The name is taken before the lock, so its time is that of the request and not
    // of the lock being granted.
    auto path = reserve_backup_path(folder, kivdb::unix_now_seconds());
    if (!path) return json_reply(500, failure_json(path.error()));
    // The guard lives until the function returns, so the lock is held for the whole writing of the
    // bundle.
    auto guard = context.engine->lock_database();
    if (!guard) {
        ::unlink(path->c_str());
        return json_reply(500, kLockFailed);
    }
    // The bundle goes into the reserved file. On failure that file is unlinked, so no empty or
    // partial backup keeps the name; on success the result is the byte count given in the reply.
    auto written = kivdb::create_backup_bundle(guard->engine(), *path);
    if (!written) {
        ::unlink(path->c_str());
        return json_reply(500, failure_json(written.error()));
    }
    return json_reply(200, R"({"ok":true,"message":"Backup created","path":)" +
                               studio_json_quote(path->string()) + R"(,"bytes":)" +
                               std::to_string(*written) + "}");
}

std::string studio_checkpoint(const StudioRequest&, StudioContext& context) {
    auto guard = context.engine->lock_database();
    if (!guard) return json_reply(500, kLockFailed);
    if (auto saved = kivdb::checkpoint_now(guard->engine()); !saved) {
        return json_reply(500, failure_json(saved.error()));
    }
    return json_reply(200, R"({"ok":true,"message":"Checkpoint complete"})");
}

std::string studio_concurrency(const StudioRequest&, StudioContext& context) {
    // Any value other than Zepharine is reported as standard.
    const bool zepharine = context.concurrency == ConcurrencyEngine::Zepharine;
    return json_reply(
        200,
        zepharine
            ? R"({"engine":"zepharine","description":"Hash-to-thread routing. Zero contention.","status":"active","restart_required":false})"
            : R"({"engine":"standard","description":"Mutex serialization. Proven, safe.","status":"active","restart_required":false})");
}

std::string studio_set_concurrency(const StudioRequest& request, StudioContext& context) {
    // A missing field becomes an empty string and is refused with the other unknown names. The
    // comparison is exact, so "Standard" is refused too.
    const std::string engine = json_body_field(request.body, "engine").value_or("");
    if (engine != "standard" && engine != "zepharine") {
        return json_reply(400, failure_json("Invalid engine. Use: standard or zepharine"));
    }
    // Without a config path there is nowhere to keep the choice, so the request fails before
    // anything is written.
    if (!context.config_path) {
        return json_reply(500, failure_json("No config file path available. Set "
                                            "concurrency_engine in kivdb.conf manually."));
    }
    auto read = kivdb::read_whole_file(*context.config_path);
    const std::string text = read ? *read : std::string();
    if (auto written = kivdb::write_file_atomically(*context.config_path,
                                                    with_concurrency_engine(text, engine));
        !written) {
        return json_reply(500, failure_json("Failed to write config: " + written.error()));
    }
    // The engine name can stand in the JSON unquoted by studio_json_quote because it is one of the
    // two words accepted above. The context is left as it was, so studio_concurrency goes on
    // reporting the running engine until the restart.
    return json_reply(
        200,
        R"({"ok":true,"engine":")" + engine +
            R"(","message":"Config updated. Restart server to apply.","restart_required":true})");
}

}  // namespace qorkiv
