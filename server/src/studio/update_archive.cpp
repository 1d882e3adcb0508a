// Reading an offline update archive.
#include "studio/update_archive.h"

#include <algorithm>
#include <cctype>

#include "core/text_util.h"

namespace qorkiv {

namespace {

// Reads tar archives held in memory and looks up checksums in a manifest. The reader walks header
// by header: name and size come from fixed offsets, the data follows, and the next header starts
// at the next block boundary. Sizes come from the archive itself, so each is compared with the
// bytes left before it is used. The two name checks at the end only answer; the reader does not
// call them.
constexpr std::size_t kNameLength = 100;
constexpr std::size_t kSizeOffset = 124;
constexpr std::size_t kSizeLength = 11;
constexpr std::size_t kMagicOffset = 257;
constexpr std::string_view kGzipMagic = "\x1f\x8b";
constexpr std::size_t kSha256HexDigits = 64;

bool all_zero(std::string_view block) {
    return std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; });
}

std::string name_field(std::string_view header) {
    std::string_view name = header.substr(0, kNameLength);
    name = name.substr(0, name.find('\0'));
    return kivdb::sanitize_utf8(name);
}

}  // namespace

bool looks_like_update_archive(std::string_view bytes) {
    // Having more than one block also keeps the magic offset and the first byte within range
    // below.
    if (bytes.size() <= kTarBlock || bytes.starts_with(kGzipMagic)) return false;
    return bytes.substr(kMagicOffset, 5) == "ustar" || bytes[0] != '\0';
}

// The size is octal text: "00000001750" gives 1000. An empty field, a character that is not an
// octal digit or an overflow gives 0, and the reader then treats the entry as having no data.
std::uint64_t tar_size_field(std::string_view header) {
    const std::string decoded = kivdb::sanitize_utf8(header.substr(kSizeOffset, kSizeLength));
    std::string_view field = kivdb::trim(decoded);
    while (!field.empty() && field.back() == '\0') field.remove_suffix(1);
    if (field.starts_with('+')) field.remove_prefix(1);
    if (field.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : field) {
        // Tested before multiplying, since value * 8 would wrap above this bound.
        if (c < '0' || c > '7' || value > (UINT64_MAX >> 3)) return 0;
        value = value * 8 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

std::vector<ArchiveEntry> read_update_archive(std::string_view bytes) {
    std::vector<ArchiveEntry> entries;
    std::size_t pos = 0;
    // pos never passes the end, because the loop stops when the padding does not fit, so this
    // unsigned subtraction cannot wrap.
    while (bytes.size() - pos >= kTarBlock) {
        const std::string_view header = bytes.substr(pos, kTarBlock);
        if (all_zero(header)) break;
        ArchiveEntry entry{name_field(header), {}, true};
        if (entry.name.empty()) break;
        const std::uint64_t size = tar_size_field(header);
        const std::size_t data_start = pos + kTarBlock;
        const std::size_t room = bytes.size() - data_start;
        // An entry cut off by the end of the archive is still listed, without data and marked
        // incomplete, and reading stops there.
        if (size > room) {
            entry.complete = false;
            entries.push_back(std::move(entry));
            break;
        }
        entry.data = bytes.substr(data_start, size);
        entries.push_back(std::move(entry));
        // Data fills whole blocks: with 512-byte blocks, 1000 bytes take up 1024, and 0 bytes take
        // none.
        const std::size_t padded = (size + kTarBlock - 1) / kTarBlock * kTarBlock;
        if (padded > room) break;
        pos = data_start + padded;
    }
    return entries;
}

std::optional<std::string> manifest_sha256(std::string_view manifest, std::string_view filename) {
    std::size_t pos = 0;
    while (pos < manifest.size()) {
        const std::size_t end = std::min(manifest.find('\n', pos), manifest.size());
        std::string_view line = manifest.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // The length test comes first, so the separator and the mode character after it can be
        // indexed.
        if (line.size() < kSha256HexDigits + 2 || line[kSha256HexDigits] != ' ') continue;
        const std::string_view digits = line.substr(0, kSha256HexDigits);
        const char mode = line[kSha256HexDigits + 1];
        if ((mode != ' ' && mode != '*') || line.substr(kSha256HexDigits + 2) != filename ||
            !std::all_of(digits.begin(), digits.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
            continue;
        }
        // Lower-cased so that callers get one spelling whatever the manifest uses; the first
        // matching line wins.
        std::string lower(digits);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return lower;
    }
    return std::nullopt;
}

// Two dots are refused anywhere, so a harmless name like "a..b" is refused too.
bool is_unsafe_entry_name(std::string_view name) {
    return name.find("..") != std::string_view::npos || name.starts_with('/') ||
           name.starts_with('\\');
}

bool is_plain_update_filename(std::string_view name) {
    // The explicit length 3 keeps the NUL in the set; built from the bare literal, the view would
    // end before it.
    return !name.empty() &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

}  // namespace qorkiv
