// Offline updates: archives an administrator copies by hand into the data directory's
// "updates" directory are listed, and one is unpacked into a staging directory from which its
// configuration file, version marker and migration script are carried into the data
// directory. Only an archive whose SHA-256 the manifest gives in a line as sha256sum writes it
// is applied; the data as it stood (checkpoint and log segments) is copied aside first, and
// applies run one at a time. Nothing from an archive is ever run: a migration script is only put aside for
// the administrator to read and run through the SQL editor. No entry can be written outside
// the staging directory.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "studio/studio_context.h"
#include "studio/studio_request.h"

namespace qorkiv {

inline constexpr std::string_view kRunningVersion = "1.4.0";
// An archive is read whole into memory: larger files are refused.
inline constexpr std::uintmax_t kMaxUpdateArchiveBytes = 256ULL * 1024 * 1024;

// The latest version a manifest names: the rest of its first line that begins "version="
// (case matters), trimmed; the running version when there is none.
std::string manifest_latest_version(std::string_view manifest);

// The archive names among a directory's entries (ending ".kivupdate" or ".tar.gz"), sorted.
std::vector<std::string> update_archive_names(std::vector<std::string> entries);

// GET "/api/update/check" and POST "/api/update/apply".
std::string studio_update_check(const StudioRequest& request, StudioContext& context);
std::string studio_update_apply(const StudioRequest& request, StudioContext& context);

}  // namespace qorkiv
