// Packing and unpacking the backup bundle's frame.
#include "backup/bundle_format.h"

#include <optional>
#include <set>

#include "persistence/byte_order.h"

namespace kivdb {

namespace {

constexpr std::string_view kDamaged = "RESTORE: backup bundle is damaged: ";

Error damaged(std::string_view why) { return Error{std::string(kDamaged) + std::string(why)}; }

// Reads a length and then that many bytes: a 4-byte length for names, 8 bytes for contents. The
// result is a view into the input, not a copy, and lasts only as long as those bytes.
std::optional<std::string_view> read_sized(ByteReader& in, bool short_length) {
    std::optional<std::uint64_t> length;
    if (short_length) {
        if (auto n = in.read<std::uint32_t>()) length = *n;
    } else {
        length = in.read<std::uint64_t>();
    }
    if (!length) return std::nullopt;
    return in.read_bytes(*length);
}

// Restore joins these names to a folder of its own, so a name must stay one plain component: "/"
// or ".." could lead outside it, and a zero byte would cut the path short in system calls.
bool acceptable_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

// The integer type given to each put_le fixes the width of the field, and decode_backup_bundle
// must read the same widths in the same order. An empty bundle takes 8 + 4 + 8 + 8 + 4 = 32 bytes;
// a file "a" of 3 bytes adds 4 + 1 + 8 + 3 = 16.
std::string encode_backup_bundle(const BackupBundle& bundle) {
    std::string out(kBundleMagic);
    put_le(out, kBundleVersion);
    put_le(out, bundle.timestamp);
    put_le(out, static_cast<std::uint64_t>(bundle.checkpoint.size()));
    out += bundle.checkpoint;
    put_le(out, static_cast<std::uint32_t>(bundle.files.size()));
    for (const BundleFile& file : bundle.files) {
        put_le(out, static_cast<std::uint32_t>(file.name.size()));
        out += file.name;
        put_le(out, static_cast<std::uint64_t>(file.bytes.size()));
        out += file.bytes;
    }
    return out;
}

bool is_backup_bundle(std::string_view bytes) { return bytes.starts_with(kBundleMagic); }

Result<BackupBundle> decode_backup_bundle(std::string_view bytes) {
    if (!is_backup_bundle(bytes)) return damaged("not a backup bundle");
    ByteReader in(bytes.substr(kBundleMagic.size()));
    const auto version = in.read<std::uint32_t>();
    if (!version) return damaged("the file ends inside its header");
    if (*version != kBundleVersion) {
        return damaged("unknown format version " + std::to_string(*version));
    }
    BackupBundle bundle;
    const auto timestamp = in.read<std::uint64_t>();
    const auto checkpoint = read_sized(in, false);
    const auto count = in.read<std::uint32_t>();
    if (!timestamp || !checkpoint || !count) return damaged("the checkpoint's length is wrong");
    bundle.timestamp = *timestamp;
    bundle.checkpoint = std::string(*checkpoint);
    // Holds views into `bytes`, which outlives the set.
    std::set<std::string_view> seen;
    // The count is not used to reserve memory; a count too large ends at the first file that is
    // missing.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto name = read_sized(in, true);
        // A missing name also leaves `body` empty, so the one check below covers both and `*name`
        // may be read after it.
        const auto body = name ? read_sized(in, false) : std::nullopt;
        if (!body) return damaged("the file ends inside file " + std::to_string(i + 1));
        if (!acceptable_name(*name) || !seen.insert(*name).second) {
            return damaged("file " + std::to_string(i + 1) + " has an unusable name");
        }
        bundle.files.push_back({std::string(*name), std::string(*body)});
    }
    if (in.remaining() != 0) return damaged("bytes follow the last file");
    return bundle;
}

}  // namespace kivdb
