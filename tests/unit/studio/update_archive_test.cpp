// Offline update archives: the tar subset, entry and file name checks, and the manifest.
#include "studio/update_archive.h"

#include <gtest/gtest.h>

#include "studio/offline_updates.h"

namespace qorkiv {
namespace {

// A header block naming `name` with the size field `size`, then `data` padded to a block.
std::string entry(std::string_view name, std::string_view size, std::string_view data) {
    // Each replace swaps as many bytes as it inserts, so the header keeps its length as long as a
    // field fits. Name, size and magic go at the fixed tar offsets 0, 124 and 257; the checksum
    // stays zero, so these tests need a reader that does not insist on it.
    std::string block(kTarBlock, '\0');
    block.replace(0, name.size(), name);
    block.replace(124, size.size(), size);
    block.replace(257, 5, "ustar");
    std::string padded(data);
    // Rounds up to whole blocks: with 512-byte blocks, 10 bytes give (10 + 511) / 512 * 512 = 512,
    // and empty data stays at 0, so the next header follows at once.
    padded.resize((data.size() + kTarBlock - 1) / kTarBlock * kTarBlock, '\0');
    return block + padded;
}

TEST(UpdateArchive, FormatTest) {
    EXPECT_FALSE(looks_like_update_archive(std::string(512, 'x')));
    EXPECT_FALSE(looks_like_update_archive(std::string(1024, '\0')));
    std::string x(1024, '\0');
    x[0] = 'x';
    // One non-zero byte at the start of two blocks is enough; the ustar magic is not required.
    EXPECT_TRUE(looks_like_update_archive(x));
    // A gzip stream is not read as tar, however its first block looks.
    std::string gzip(1024, '\0');
    gzip.replace(0, 3, "\x1f\x8b\x08");
    EXPECT_FALSE(looks_like_update_archive(gzip));
    // Its only header names x with an empty size field: nothing to write.
    const std::vector<ArchiveEntry> entries = read_update_archive(x);
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].name, "x");
    EXPECT_TRUE(entries[0].data.empty());
}

TEST(UpdateArchive, SizeField) {
    const auto size_of = [](std::string_view field) {
        std::string header(kTarBlock, '\0');
        header.replace(124, field.size(), field);
        return tar_size_field(header);
    };
    // The digits are octal: 12 is 8 + 2 = 10.
    EXPECT_EQ(size_of("00000000012"), 10U);
    // The view is built from a C string and ends at the first NUL, so only the blank, the plus and
    // 12 are copied; the zeros after them come from the header.
    EXPECT_EQ(size_of(" +12\0\0"), 10U);
    EXPECT_EQ(size_of(""), 0U);
    // 9 is no octal digit, and it voids the whole field instead of leaving the 1 before it as the
    // size.
    EXPECT_EQ(size_of("00000000019"), 0U);
    // Eleven sevens are 8^11 - 1, which needs more than 32 bits.
    EXPECT_EQ(size_of("77777777777"), 8589934591U);
    // Byte 12 of the field is not part of the value.
    std::string header(kTarBlock, '\0');
    // The first eleven digits end in 12, octal for 10; reading all twelve would give octal 127,
    // which is 87.
    header.replace(124, 12, "000000000127");
    EXPECT_EQ(tar_size_field(header), 10U);
}

TEST(UpdateArchive, EntriesInOrderAndTheIncompleteLast) {
    const std::string archive = entry("a.txt", "00000000012", "0123456789") +
                                entry("dir/", "00000000000", "") +
                                entry("b.txt", "00000000003", "xyz") + std::string(1024, '\0') +
                                entry("after-end", "1", "z");
    const std::vector<ArchiveEntry> entries = read_update_archive(archive);
    // The two zero blocks end the archive, so after-end is not listed, while the directory counts
    // as an entry without data.
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].data, "0123456789");
    EXPECT_TRUE(entries[1].data.empty());
    EXPECT_EQ(entries[2].name, "b.txt");
    EXPECT_EQ(entries[2].data, "xyz");

    // Octal 1000 declares 512 bytes but only 100 follow; the entry is still returned, marked
    // incomplete.
    std::string truncated = entry("big", "00000001000", "");
    truncated += std::string(100, 'd');
    const std::vector<ArchiveEntry> cut = read_update_archive(truncated);
    ASSERT_EQ(cut.size(), 1U);
    EXPECT_FALSE(cut[0].complete);
    // A size near 2^64 neither overflows nor reads past the end.
    const std::vector<ArchiveEntry> huge =
        read_update_archive(entry("h", "+1777777777777777777777", "") + "x");
    ASSERT_EQ(huge.size(), 1U);
}

TEST(UpdateArchive, NamesThatCouldLeaveTheirDirectory) {
    // Two dots in a row are refused anywhere, even inside x..y, as is a leading slash or
    // backslash.
    for (const std::string_view name : {"../x", "a/../b", "/etc/passwd", "\\x", "x..y"}) {
        EXPECT_TRUE(is_unsafe_entry_name(name)) << name;
    }
    for (const std::string_view name : {"kivdb.conf", "conf/kivdb.conf", "a.b/c"}) {
        EXPECT_FALSE(is_unsafe_entry_name(name)) << name;
    }
    // File names are held to a stricter rule than entry names: no separator at all, and not empty.
    // The explicit length 3 keeps the embedded NUL, which a plain literal would cut down to "a".
    const std::string_view bad_files[] = {"../x", "a/b", "a\\b",
                                          "x..y", "",    std::string_view("a\0b", 3)};
    for (const std::string_view name : bad_files) {
        EXPECT_FALSE(is_plain_update_filename(name)) << name;
    }
    EXPECT_TRUE(is_plain_update_filename("u1.kivupdate"));
}

TEST(OfflineUpdates, ManifestAndListing) {
    EXPECT_EQ(manifest_latest_version("version= 1.5.0 \r\n"), "1.5.0");
    EXPECT_EQ(manifest_latest_version("# notes\nversion=1.4.0\nversion=2"), "1.4.0");
    // Keys are case-sensitive, so 9.9.9 is ignored and the default 1.4.0 is returned, as for an
    // empty manifest.
    EXPECT_EQ(manifest_latest_version("Version=9.9.9\n"), "1.4.0");
    EXPECT_EQ(manifest_latest_version(""), "1.4.0");
    // The result is sorted, not in input order.
    EXPECT_EQ(update_archive_names({"b.kivupdate", "notes.txt", "a.tar.gz", "update_manifest.txt"}),
              (std::vector<std::string>{"a.tar.gz", "b.kivupdate"}));
}

TEST(OfflineUpdates, ManifestDigestLines) {
    const std::string hex(64, 'a');
    // Upper-case digits must match too, but the digest comes back in lower case.
    const std::string upper(64, 'A');
    const struct {
        std::string manifest;
        std::optional<std::string> digest;
    } cases[] = {
        {hex + "  u1.kivupdate\n", hex},
        {"version=1.5.0\r\n" + upper + " *u1.kivupdate\r\n", hex},  // binary mode, CRLF
        {std::string(64, 'b') + "  other.kivupdate\n" + hex + "  u1.kivupdate", hex},
        {hex + " u1.kivupdate\n", std::nullopt},               // one blank
        {hex + "  u1.kivupdate.old\n", std::nullopt},          // another name
        {std::string(63, 'a') + "g  u1.kivupdate\n", std::nullopt},  // not hexadecimal
        {hex.substr(1) + "  u1.kivupdate\n", std::nullopt},    // 63 digits
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manifest_sha256(c.manifest, "u1.kivupdate"), c.digest) << c.manifest;
    }
}

}  // namespace
}  // namespace qorkiv
