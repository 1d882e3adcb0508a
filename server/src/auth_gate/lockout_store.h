// Permanent lockouts on disk: one small MAC-guarded file per locked source.
//
// Directory "<data_dir>/.auth_lockouts" (mode 0700). File "<16 hex of MAC(source)>.lockout"
// (mode 0600), exactly two lines:
//   ip=<source>
//   hmac=<16 lower-case hex of MAC("LOCKOUT|<source>|<16 hex of MAC(source)>")>
// Files are replaced atomically (temporary file, fsync, rename, directory fsync), so a crash
// leaves either the old file or the new one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "auth_gate/lockout_mac.h"
#include "core/result.h"

namespace qorkiv {

// The lockout directory under a data directory.
std::string lockout_dir(std::string_view data_dir);

// The file name ("<16 hex>.lockout") and the two-line content for a source.
std::string lockout_file_name(const LockoutKey& key, std::string_view source);
std::string lockout_file_content(const LockoutKey& key, std::string_view source);

// Writes the source's lockout file, creating the directory (and its parents) when missing.
// `temp_suffix` keeps concurrent writers of one file off each other's temporary file.
kivdb::Status write_lockout_file(std::string_view data_dir, const LockoutKey& key,
                                 std::string_view source, std::string_view temp_suffix);

// What a scan of the lockout directory found. A missing or unreadable directory gives nothing.
struct LockoutScan {
    std::vector<std::string> locked_sources;  // from files whose MAC holds
    std::vector<std::string> tampered_paths;  // files with an ip and an hmac that do not match
};

// Reads every "*.lockout" file. Unreadable or oversized files and files without a non-empty
// ip and hmac are skipped silently. The file's name is not compared with its ip, so a correct
// file copied under another name still counts.
LockoutScan scan_lockout_dir(std::string_view data_dir, const LockoutKey& key);

}  // namespace qorkiv
