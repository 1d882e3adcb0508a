// The console's backup bundle: the checkpoint file and the log segments of a data directory,
// each with its length, behind a fixed header. Grammar in docs/backup_format.md.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb {

// The seven letters and the zero byte that follows them.
inline constexpr std::string_view kBundleMagic{"QKIVBAK\0", 8};
inline constexpr std::uint32_t kBundleVersion = 1;

struct BundleFile {
    std::string name;  // without directory
    std::string bytes;
};

struct BackupBundle {
    std::uint64_t timestamp = 0;  // Unix seconds when written
    std::string checkpoint;       // the checkpoint file; empty when there was none
    std::vector<BundleFile> files;
};

std::string encode_backup_bundle(const BackupBundle& bundle);

// Whether the bytes begin as a bundle does.
bool is_backup_bundle(std::string_view bytes);

// Reads the frame of a whole bundle: the magic, version 1, and every length and count exactly
// matching the bytes, with no file name empty, holding a '/' or given twice. Fails with
// "RESTORE: backup bundle is damaged: ...". What the checkpoint and the files hold is not
// looked at here.
Result<BackupBundle> decode_backup_bundle(std::string_view bytes);

}  // namespace kivdb
