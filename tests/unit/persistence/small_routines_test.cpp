// CRC-32 check values, UTC time text and the installed-memory probe.
#include <gtest/gtest.h>

#include "persistence/crc32.h"
#include "persistence/system_probe.h"
#include "persistence/utc_time.h"
#include "persistence/utf8_lossy.h"
#include "temp_dir.h"

namespace kivdb::test {

// Pins the results of four small helpers: the checksum, the timestamp formatter, the meminfo
// parser and the UTF-8 repair. Tables of input and expected value cover the ordinary cases and the
// edges, where the helpers clamp, fall back to a default or substitute text instead of failing.
TEST(Crc32, CheckValues) {
    EXPECT_EQ(wal_crc32(""), 0x00000000u);
    EXPECT_EQ(wal_crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(wal_crc32("abc"), 0x352441C2u);
    EXPECT_EQ(crc32_extend(wal_crc32("1234"), "56789"), 0xCBF43926u);
    // Long enough for whole eight-byte steps and a tail, split at every position.
    const std::string_view fox = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(wal_crc32(fox), 0x414FA339u);
    // Includes both ends: at 0 the checksum of nothing is extended by the whole text, at 43 the
    // whole text by nothing.
    for (std::size_t at = 0; at <= fox.size(); ++at) {
        EXPECT_EQ(crc32_extend(wal_crc32(fox.substr(0, at)), fox.substr(at)), 0x414FA339u) << at;
    }
}

// Times before 1970 clamp to the epoch. Dates past the year 10000 clamp to its last day, but the
// time of day is still computed: INT64_MAX leaves 55,807 seconds over whole days, which is
// 15:30:07.
TEST(UtcTime, FormatsUnixSeconds) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01 00:00:00"},
        {-5, "1970-01-01 00:00:00"},
        {1, "1970-01-01 00:00:01"},
        {86'399, "1970-01-01 23:59:59"},
        {86'400, "1970-01-02 00:00:00"},
        {951'782'400, "2000-02-29 00:00:00"},
        {1'000'000'000, "2001-09-09 01:46:40"},
        {4'102'444'800, "2100-01-01 00:00:00"},
        {253'402'300'799, "9999-12-31 23:59:59"},
        {253'402'300'800, "10000-01-01 00:00:00"},
        {253'402'300'800 + 366LL * 86'400 - 1, "10000-12-31 23:59:59"},
        {INT64_MAX, "10000-12-31 15:30:07"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_unix_timestamp(c.seconds), c.text) << c.seconds;
}

// A missing MemTotal label gives the default, while a label without a usable number gives 0.
// Values are in kB, so 2 becomes 2048, and 2^54 kB would be 2^64 bytes, which saturates at
// UINT64_MAX.
TEST(SystemProbe, ReadsMemTotal) {
    const struct {
        const char* text;
        std::uint64_t bytes;
    } cases[] = {
        {"MemFree: 1 kB\nMemTotal:       16318412 kB\n", 16'710'053'888},
        {"MemTotal:       +2 kB\r\n", 2048},
        {"MemTotal:\n", 0},
        {"MemTotal: abc kB\n", 0},
        {"MemTotal: -5 kB\n", 0},
        {"MemTotal: 99999999999999999999 kB\n", 0},
        {"MemTotalX: 5 kB\nSwapTotal: 7 kB\n", kDefaultMemoryBytes},
        {"", kDefaultMemoryBytes},
        {"MemTotal: 18014398509481984 kB\n", UINT64_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(total_memory_from_meminfo(c.text), c.bytes) << c.text;

    TempDir dir;
    EXPECT_EQ(total_memory_bytes_from_file((dir.path() / "missing").string()),
              kDefaultMemoryBytes);
    spill(dir.path() / "meminfo", "MemTotal: 4 kB\n");
    EXPECT_EQ(total_memory_bytes_from_file((dir.path() / "meminfo").string()), 4096u);
    EXPECT_GT(total_memory_bytes(), 0u);
}

TEST(Utf8Lossy, ReplacesInvalidSequences) {
    EXPECT_EQ(utf8_lossy("héllo"), "héllo");
    // The literal is split because "\xFFb" would take the b as another hex digit.
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");          // cut-off sequence
    EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace kivdb::test
