// The console's direct control of durability and of the concurrency engine: a backup bundle of
// the data directory (a checkpoint with the log after it, which RESTORE DATABASE reads) into its
// "backups" folder, a checkpoint on demand, and the concurrency engine the server runs now and
// will run after its next start.
#pragma once

#include <cstdint>
#include <string>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

// "backup_YYYY-MM-DD_HH-MM-SS.kivbak" for a UTC instant in Unix seconds; a later copy of the
// same second gets "_2", "_3" … before ".kivbak".
std::string backup_file_name(std::uint64_t unix_seconds, unsigned copy = 1);

// POST "/api/backup", POST "/api/checkpoint", GET and POST "/api/concurrency".
std::string studio_create_backup(const StudioRequest& request, StudioContext& context);
std::string studio_checkpoint(const StudioRequest& request, StudioContext& context);
std::string studio_concurrency(const StudioRequest& request, StudioContext& context);
std::string studio_set_concurrency(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
