// Start-up recovery, log replay and checkpoint rotation over a real data directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "persistence/checkpoint.h"
#include "persistence/checkpoint_image.h"
#include "persistence/persistence.h"
#include "persistence/wal_record.h"
#include "persistence/wal_segment.h"
#include "temp_dir.h"

namespace kivdb::test {
namespace {

// Records every replayed text instead of running it.
struct Replayed {
    std::vector<std::string> texts;
    // The returned callable keeps a pointer to this object, so the Replayed must stay in place for
    // as long as the sink is used. Each text is copied, since a string_view owns nothing.
    ReplayStatement sink() {
        return [this](std::string_view sql) { texts.emplace_back(sql); };
    }
};

// Uses EXPECT because gtest's ASSERT macros return nothing and so can't stand in a function with a
// result. The conditional asks for error() only when opening failed.
Persistence open_or_fail(const std::filesystem::path& dir) {
    auto p = open_persistence(dir);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error());
    return std::move(p).value();
}

// Queues the texts in order, then flushes once; each takes the next LSN. A failing ASSERT leaves
// only this helper, not the test that called it.
void append_all(Wal& wal, std::initializer_list<const char*> texts) {
    for (const char* sql : texts) ASSERT_TRUE(wal_append(wal, sql).ok());
    ASSERT_TRUE(wal_flush(wal).ok());
}

// Builds table t (a INTEGER) with the single live row (5). tables and rows are parallel vectors,
// so both get one entry, and live_rows is set by hand to agree with the row pushed below.
TableStore one_table_store() {
    TableStore store;
    TableDef t;
    t.name = "t";
    ColumnDef c;
    c.name = "a";
    c.value_type = ValueType::Integer;
    t.columns.push_back(c);
    t.live_rows = 1;
    store.tables.push_back(t);
    Value v;
    v.int_val = 5;
    v.value_type = ValueType::Integer;
    store.rows.push_back({RowSlot{{v}, true}});
    return store;
}

}  // namespace

TEST(Recovery, FreshDirectory) {
    TempDir dir;
    // Neither level exists yet, so opening has to create the parent as well.
    const auto data = dir.path() / "nested" / "data";
    Persistence p = open_or_fail(data);
    // The mask drops the set-id and sticky bits; what is left must be exactly owner read, write
    // and search, with nothing for group or others.
    EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    TableStore store;
    Replayed replayed;
    auto report = recover(p, store, replayed.sink());
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(*report, "No checkpoint found, starting fresh");
    EXPECT_EQ(p.wal.next_lsn, 1u);
    EXPECT_EQ(p.wal.segment_number, 1u);
}

TEST(Recovery, ReplaysEverySegmentWithoutCheckpoint) {
    TempDir dir;
    {
        Persistence p = open_or_fail(dir.path());
        append_all(p.wal, {"A", "B"});
        // Puts "C" into segment 2, so replay has to cross a segment boundary and keep the order.
        wal_rotate(p.wal);
        append_all(p.wal, {"C"});
    }
    Persistence p = open_or_fail(dir.path());
    TableStore store;
    Replayed replayed;
    auto report = recover(p, store, replayed.sink());
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(*report, "No checkpoint found, 3 WAL records replayed");
    EXPECT_EQ(replayed.texts, (std::vector<std::string>{"A", "B", "C"}));
    // The three records hold LSNs 1 to 3, so numbering goes on at 4, and writing stays in the last
    // segment found instead of opening a third.
    EXPECT_EQ(p.wal.next_lsn, 4u);
    EXPECT_EQ(p.wal.segment_number, 2u);
    // What was replayed still stands since the last checkpoint: it counts toward the next one.
    EXPECT_EQ(p.wal.records_since_checkpoint, 3u);
    // Each text is one character long, so a record counts as its overhead plus 1.
    EXPECT_EQ(p.wal.bytes_since_checkpoint, 3 * (kStatementRecordOverhead + 1));
    p.wal.checkpoint_interval = 3;
    EXPECT_TRUE(wal_checkpoint_due(p.wal));
}

// The checkpoint stands at LSN 500 and the log holds 498 to 505. Records up to and including 500
// are covered by the image; 501 to 505 are the five replayed, which leaves 506 as the next number.
TEST(Recovery, CheckpointSkipsCoveredRecordsAndRaisesNextLsn) {
    TempDir dir;
    ASSERT_TRUE(write_checkpoint(one_table_store(), checkpoint_path(dir.path()), 500).ok());
    {
        Persistence p = open_or_fail(dir.path());
        // Set by hand so that the eight records straddle the checkpoint's LSN without 497 records
        // being written first.
        p.wal.next_lsn = 498;
        append_all(p.wal, {"R498", "R499", "R500", "R501", "R502", "R503", "R504", "R505"});
    }
    Persistence p = open_or_fail(dir.path());
    TableStore store;
    Replayed replayed;
    auto report = recover(p, store, replayed.sink());
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report->starts_with("Checkpoint loaded (")) << *report;
    EXPECT_TRUE(report->ends_with("), 1 tables, 5 WAL records replayed")) << *report;
    EXPECT_EQ(replayed.texts.front(), "R501");
    EXPECT_EQ(p.wal.next_lsn, 506u);
    ASSERT_EQ(store.rows.size(), 1u);
    // The sink runs nothing, so this row can only have come from the checkpoint image.
    EXPECT_EQ(store.rows[0][0].copy_values()[0].int_val, 5);
}

// With no record to number from, the next LSN must come from the checkpoint: 500 + 1. Starting
// again at 1 would put new records below the checkpoint's LSN, and the next recovery would skip
// them as covered.
TEST(Recovery, CheckpointWithEmptyLogStillNumbersAboveIt) {
    TempDir dir;
    ASSERT_TRUE(write_checkpoint(one_table_store(), checkpoint_path(dir.path()), 500).ok());
    Persistence p = open_or_fail(dir.path());
    spill(wal_directory(dir.path()) / "wal_00000003.log", "");  // created, never written
    TableStore store;
    Replayed replayed;
    auto report = recover(p, store, replayed.sink());
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report->ends_with("), 1 tables")) << *report;
    EXPECT_EQ(p.wal.next_lsn, 501u);
}

// A checkpoint that exists but can't be read must stop recovery; it is not treated like a missing
// one, which would report a fresh start over lost data. Opening still succeeds, and the error
// comes from recover().
TEST(Recovery, DamagedCheckpointIsAnError) {
    TempDir dir;
    spill(checkpoint_path(dir.path()), std::string(40, 'x'));
    Persistence p = open_or_fail(dir.path());
    TableStore store;
    Replayed replayed;
    auto report = recover(p, store, replayed.sink());
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(report.error().starts_with("Checkpoint CRC mismatch")) << report.error();
}

// Three records, the second damaged by one flipped byte, and a later segment; returns the
// damaged segment's bytes.
std::string damaged_log(const std::filesystem::path& dir) {
    {
        Persistence p = open_or_fail(dir);
        append_all(p.wal, {"ONE", "TWO", "THREE"});
        wal_rotate(p.wal);
        append_all(p.wal, {"FOUR"});
    }
    const auto first = wal_directory(dir) / "wal_00000001.log";
    std::string bytes = slurp(first);
    // The first record starts at offset 16 and takes 31 bytes with its three-letter text, so the
    // second starts at 47; 25 bytes further lies in its text. Flipping one bit leaves every length
    // as it was, so only the checksum can tell.
    bytes[16 + 31 + 25] ^= 0x01;  // inside "TWO"
    spill(first, bytes);
    return bytes;
}

// Without the override, damage followed by further records is an error that names the segment, the
// offset (16 + 31 = 47) and the setting that accepts the loss. Recovery must not touch the
// directory on this path: both files keep their bytes, and the count of two entries shows that no
// set-aside copy was made.
TEST(Recovery, MidLogDamageRefusesTheStartAndKeepsEveryFile) {
    TempDir dir;
    const std::string bytes = damaged_log(dir.path());
    const auto wal_dir = wal_directory(dir.path());
    const std::string second = slurp(wal_dir / "wal_00000002.log");

    Persistence p = open_or_fail(dir.path());
    TableStore store;
    Replayed replayed;
    auto report = recover(p, store, replayed.sink());
    ASSERT_FALSE(report.ok());
    EXPECT_NE(report.error().find("wal_00000001.log at offset 47 (WAL CRC mismatch at LSN 2)"),
              std::string::npos)
        << report.error();
    EXPECT_NE(report.error().find("recovery.accept_log_damage = true"), std::string::npos);
    EXPECT_EQ(slurp(wal_dir / "wal_00000001.log"), bytes);
    EXPECT_EQ(slurp(wal_dir / "wal_00000002.log"), second);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(wal_dir),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(Recovery, AcceptedMidLogDamageStopsReplayAndSetsTheDamageAside) {
    TempDir dir;
    const std::string bytes = damaged_log(dir.path());
    const auto wal_dir = wal_directory(dir.path());

    Persistence p = open_or_fail(dir.path());
    // Must be set before recover(), which decides there whether the damage is an error or a
    // warning.
    p.accept_log_damage = true;
    TableStore store;
    Replayed replayed;
    testing::internal::CaptureStderr();
    auto report = recover(p, store, replayed.sink());
    const std::string warning = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(report.ok()) << report.error();
    // "THREE" and "FOUR" are intact but come after the damage, so they are left out too: replay
    // never jumps over a gap.
    EXPECT_EQ(replayed.texts, std::vector<std::string>{"ONE"});
    EXPECT_NE(warning.find("[WAL] WARNING: damaged record in"), std::string::npos) << warning;
    EXPECT_NE(warning.find("wal_00000001.log after LSN 1"), std::string::npos) << warning;
    EXPECT_NE(warning.find("WAL CRC mismatch at LSN 2"), std::string::npos) << warning;
    // The set-aside file holds the segment as it was found, "THREE" and the flipped byte included.
    EXPECT_EQ(slurp(wal_dir / "wal_00000001.log.damaged"), bytes);
    EXPECT_TRUE(std::filesystem::exists(wal_dir / "wal_00000002.log.damaged"));
    EXPECT_FALSE(std::filesystem::exists(wal_dir / "wal_00000002.log"));

    // New records follow what was replayed, and the next start replays both.
    EXPECT_EQ(p.wal.segment_number, 3u);
    append_all(p.wal, {"FIVE"});
    Persistence again = open_or_fail(dir.path());
    TableStore store2;
    Replayed replayed2;
    // This start doesn't set the override, so its success shows that no damage is left in the live
    // log.
    ASSERT_TRUE(recover(again, store2, replayed2.sink()).ok());
    EXPECT_EQ(replayed2.texts, (std::vector<std::string>{"ONE", "FIVE"}));
}

TEST(Recovery, UnlistableLogDirectoryIsAnError) {
    TempDir dir;
    Persistence p = open_or_fail(dir.path());
    // A plain file in place of the directory makes listing fail. Both replay and opening must
    // report that, since taking it for an empty log would silently drop the records.
    std::filesystem::remove_all(wal_directory(dir.path()));
    spill(wal_directory(dir.path()), "file, not a directory");
    Replayed replayed;
    EXPECT_FALSE(replay_wal(replayed.sink(), dir.path(), 0, std::nullopt).ok());
    EXPECT_FALSE(open_persistence(dir.path()).ok());
}

// The three statements take LSNs 1 to 3, the last of them still queued when the checkpoint starts.
// Two rotations leave segment 2 without records and the INSERT in segment 3, so the checkpoint
// moves on to segment 4 and removes the covered ones.
TEST(Checkpointing, RotatesRelogsAndDeletesCoveredSegments) {
    TempDir dir;
    Persistence p = open_or_fail(dir.path());
    append_all(p.wal, {"CREATE TABLE t (a INTEGER)"});
    wal_rotate(p.wal);
    wal_rotate(p.wal);
    append_all(p.wal, {"INSERT INTO t VALUES (5)"});
    ASSERT_TRUE(wal_append(p.wal, "queued, not yet flushed").ok());
    const auto wal_dir = wal_directory(dir.path());
    spill(wal_dir / "wal_00000004.log", "");  // placed by hand: survives

    const std::vector<std::string> relog = {"CREATE OR REPLACE VIEW v AS SELECT a FROM t"};
    ASSERT_TRUE(checkpoint_and_rotate(p, one_table_store(), relog).ok());
    EXPECT_EQ(p.wal.segment_number, 4u);
    // The re-logged block doesn't count toward the next checkpoint.
    EXPECT_EQ(p.wal.records_since_checkpoint, 0u);
    EXPECT_FALSE(std::filesystem::exists(wal_dir / "wal_00000001.log"));
    EXPECT_FALSE(std::filesystem::exists(wal_dir / "wal_00000003.log"));
    EXPECT_FALSE(std::filesystem::exists(checkpoint_temp_path(checkpoint_path(dir.path()))));

    // The re-logged text is already on disk, above the checkpoint's LSN.
    Persistence reopened = open_or_fail(dir.path());
    TableStore store;
    Replayed replayed;
    auto report = recover(reopened, store, replayed.sink());
    ASSERT_TRUE(report.ok());
    // The queued text is missing here as well: the checkpoint covers it like the two flushed
    // records.
    EXPECT_EQ(replayed.texts, relog);
    EXPECT_EQ(store.tables.size(), 1u);
    // The block's opening record takes an LSN of its own and runs nothing.
    EXPECT_EQ(reopened.wal.next_lsn, 6u);
}

TEST(Checkpointing, FailedCheckpointKeepsEverything) {
    TempDir dir;
    Persistence p = open_or_fail(dir.path());
    append_all(p.wal, {"A"});
    p.wal.records_since_checkpoint = 10'000;
    // A directory on the temporary path keeps the image file from being written there, so both
    // attempts below fail before anything is published.
    std::filesystem::create_directory(checkpoint_temp_path(checkpoint_path(dir.path())));
    const std::vector<std::string> relog = {"CREATE USER boss", "CREATE SEQUENCE s"};
    EXPECT_FALSE(checkpoint_and_rotate(p, one_table_store(), relog).ok());
    EXPECT_FALSE(checkpoint_and_rotate(p, one_table_store(), relog).ok());
    append_all(p.wal, {"B"});
    EXPECT_FALSE(std::filesystem::exists(checkpoint_path(dir.path())));
    EXPECT_TRUE(std::filesystem::exists(wal_directory(dir.path()) / "wal_00000001.log"));

    // The log still replays from its start, past the blocks the unpublished images re-logged:
    // "A" already made what they restate.
    Persistence reopened = open_or_fail(dir.path());
    TableStore store;
    Replayed replayed;
    ASSERT_TRUE(recover(reopened, store, replayed.sink()).ok());
    EXPECT_EQ(replayed.texts, (std::vector<std::string>{"A", "B"}));
    // "A" has LSN 1, each failed attempt logs an opening record and two texts (2 to 4, then 5 to
    // 7), and "B" has 8. Skipped blocks still use up their numbers.
    EXPECT_EQ(reopened.wal.next_lsn, 9u);
}

TEST(Checkpointing, DetachedImageIsWrittenLaterAndNeverOverANewerCheckpoint) {
    TempDir dir;
    Persistence p = open_or_fail(dir.path());
    append_all(p.wal, {"CREATE TABLE t (a INTEGER)"});
    TableStore live = one_table_store();
    const std::vector<std::string> relog = {"RELOG"};
    // Taking the image and writing it are separate steps. This one fixes the rows and the LSN and
    // logs the re-log block; the file appears only with write_checkpoint_image(), so changes made
    // in between must reach recovery through the log.
    auto image = take_checkpoint_image(p, live, relog, {}, ImageStores::Copy);
    ASSERT_TRUE(image.ok()) << image.error();
    // Writers go on after the hold: neither their rows nor their records belong to the image.
    live.rows[0].push_back(live.rows[0][0]);
    live.tables[0].live_rows = 2;
    append_all(p.wal, {"INSERT LATER"});
    ASSERT_TRUE(write_checkpoint_image(p, *image).ok());
    {
        Persistence reopened = open_or_fail(dir.path());
        TableStore store;
        Replayed replayed;
        ASSERT_TRUE(recover(reopened, store, replayed.sink()).ok());
        // The row added to the live store after the image was taken is absent, while "INSERT
        // LATER" is replayed because its LSN lies above the image's.
        EXPECT_EQ(store.rows[0].size(), 1u);
        EXPECT_EQ(replayed.texts, (std::vector<std::string>{"RELOG", "INSERT LATER"}));
    }

    // An image taken before a checkpoint that is published first is dropped, not published.
    auto older = take_checkpoint_image(p, one_table_store(), {}, {}, ImageStores::Copy);
    ASSERT_TRUE(older.ok());
    append_all(p.wal, {"INSERT NEWER"});
    ASSERT_TRUE(checkpoint_and_rotate(p, live, {}).ok());
    // Being overtaken is no error: the call reports success and leaves the newer checkpoint in
    // place.
    ASSERT_TRUE(write_checkpoint_image(p, *older).ok());
    TableStore store;
    Replayed replayed;
    Persistence reopened = open_or_fail(dir.path());
    ASSERT_TRUE(recover(reopened, store, replayed.sink()).ok());
    // Two rows identify the newer checkpoint, as the older image holds one. It also covers "INSERT
    // NEWER" and re-logged nothing, so no text is left to replay.
    EXPECT_EQ(store.rows[0].size(), 2u);
    EXPECT_TRUE(replayed.texts.empty());
}

}  // namespace kivdb::test
