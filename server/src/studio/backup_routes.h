// The console's backup screen: what the data directory's "backups" folder holds, and restores
// through the engine's RESTORE DATABASE, from a backup of that folder or to a point in time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

struct BackupEntry {
    std::string name;
    std::uint64_t size = 0;      // bytes; 0 when unreadable
    std::uint64_t modified = 0;  // Unix seconds; 0 when unreadable or before 1970
};

// "<data_dir>/backups".
std::filesystem::path backups_folder(std::string_view data_dir);

// The folder's entries (files and folders) in the order the system lists them; names that are
// not UTF-8 are left out; a missing or unreadable folder gives none.
std::vector<BackupEntry> list_backups(const std::filesystem::path& folder);

// {"ok":true,"backups":[...],"not_restored":[...]}: newest name first (byte order, descending),
// with the kind the name tells ("full" before "incr"; Full otherwise), and the kinds of records
// a restore does not bring back.
std::string backup_history_json(std::vector<BackupEntry> entries);

// GET "/api/backup/list", "/api/backup/history"; POST "/api/backup/restore", "/api/backup/pitr".
std::string studio_backup_list(const StudioRequest& request, StudioContext& context);
std::string studio_backup_history(const StudioRequest& request, StudioContext& context);
std::string studio_backup_restore(const StudioRequest& request, StudioContext& context);
std::string studio_backup_pitr(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
