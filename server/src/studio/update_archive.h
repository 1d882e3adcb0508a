// Reading an offline update archive: the uncompressed tar subset the console accepts, taken
// from bytes in memory without any archive library. Only each header's name and size are read;
// every entry with data is a regular file to the reader, whatever its type flag says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorkiv {

inline constexpr std::size_t kTarBlock = 512;

struct ArchiveEntry {
    std::string name;       // as stored (at most 100 bytes), invalid UTF-8 replaced
    std::string_view data;  // into the archive's bytes; empty for an entry without data
    bool complete = true;   // false when the archive ends before the entry's data does
};

// Longer than one block, not gzip-compressed (the reader takes plain tar only), and either
// "ustar" at offset 257 or a first byte that is not zero.
bool looks_like_update_archive(std::string_view bytes);

// The SHA-256 the manifest gives for `filename`: the 64 hexadecimal digits of its first line
// of the form sha256sum writes, "<digits>  <name>" or "<digits> *<name>" (a carriage return
// at the line's end dropped), in lower case; nothing when no line names the file.
std::optional<std::string> manifest_sha256(std::string_view manifest, std::string_view filename);

// The octal size field (11 bytes at offset 124 of a header): trimmed, trailing NULs dropped,
// an optional '+'; an empty, non-octal or overflowing field reads as 0.
std::uint64_t tar_size_field(std::string_view header);

// The entries in archive order, up to the first all-zero header, empty name or the end of the
// bytes; an entry whose data would run past the end is the last one, marked incomplete.
std::vector<ArchiveEntry> read_update_archive(std::string_view bytes);

// Entry names that could leave the staging directory: ".." anywhere, or a leading '/' or '\'.
bool is_unsafe_entry_name(std::string_view name);

// The bare name of a file in the updates directory: not empty, no '/', '\', NUL or "..".
bool is_plain_update_filename(std::string_view name);

}  // namespace qorkiv
