// The console's backup bundle: sizes, the order of the packed log files, and failures.
#include "backup/backup_bundle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "../persistence/attached_engine.h"
#include "../persistence/temp_dir.h"
#include "persistence/byte_order.h"
#include "persistence/checkpoint.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Writes backup bundles from a data directory and checks the resulting bytes against sizes and
// offsets worked out by hand. The first two tests lay out checkpoint and log files themselves, so
// the exact bundle is known in advance. The last one goes through an engine, where the bundle has
// to hold the checkpoint that taking the backup leaves on disk. Failures are expected as error
// results that name their cause.
TEST(BackupBundle, EmptyDirectoryAndCheckpointOnly) {
    TempDir data;
    TempDir out;
    auto empty = write_backup_bundle(data.path(), out.path() / "a.kivbak");
    ASSERT_TRUE(empty.ok()) << empty.error();
    // The fixed part is 12 bytes of magic and version, 8 at offset 12, an 8-byte checkpoint length
    // and a 4-byte file count: 12 + 8 + 8 + 4 = 32.
    EXPECT_EQ(*empty, 32u);
    const std::string bytes = slurp(out.path() / "a.kivbak");
    EXPECT_EQ(bytes.substr(0, 12), std::string("QKIVBAK\0\x01\0\0\0", 12));
    EXPECT_EQ(get_le<std::uint64_t>(bytes.substr(20)), 0u);
    // With a checkpoint length of 0, the file count follows at once at offset 28.
    EXPECT_EQ(get_le<std::uint32_t>(bytes.substr(28)), 0u);

    spill(checkpoint_path(data.path()), std::string(36, 'c'));
    auto with_checkpoint = write_backup_bundle(data.path(), out.path() / "a.kivbak");
    ASSERT_TRUE(with_checkpoint.ok());
    // The 36 checkpoint bytes sit between the length and the file count, so 32 + 36 = 68.
    EXPECT_EQ(*with_checkpoint, 68u);
    EXPECT_EQ(slurp(out.path() / "a.kivbak").substr(28, 36), std::string(36, 'c'));
}

TEST(BackupBundle, PacksLogFilesByNameOrder) {
    TempDir data;
    std::filesystem::create_directory(data.path() / "wal");
    spill(data.path() / "wal" / "wal_00000010.log", "ten");
    spill(data.path() / "wal" / "wal_00000002.log", "two");
    spill(data.path() / "wal" / "extra.log", "x");
    spill(data.path() / "wal" / "notes.txt", "not a log");
    // Plain name order puts "extra.log" ahead of the "wal_" names, and zero padding makes 2 sort
    // before 10. The .txt file is left out.
    const auto logs = bundle_log_files(data.path());
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0].filename(), "extra.log");
    EXPECT_EQ(logs[1].filename(), "wal_00000002.log");
    EXPECT_EQ(logs[2].filename(), "wal_00000010.log");
    auto bundle = encode_backup_bundle(data.path(), logs, 0);
    ASSERT_TRUE(bundle.ok());
    // There is no checkpoint here, so everything from offset 28 on is the file count and the
    // packed files.
    const std::string tail = bundle->substr(28);
    std::string expected;
    put_le<std::uint32_t>(expected, 3);
    for (const auto& [name, body] :
         {std::pair{"extra.log", "x"}, {"wal_00000002.log", "two"}, {"wal_00000010.log", "ten"}}) {
        put_le<std::uint32_t>(expected, static_cast<std::uint32_t>(std::string(name).size()));
        expected += name;
        put_le<std::uint64_t>(expected, std::string(body).size());
        expected += body;
    }
    EXPECT_EQ(tail, expected);
    // Each file costs 12 bytes of lengths (4 for the name, 8 for the body) plus name and body: 32
    // + 22 + 31 * 2 = 116.
    EXPECT_EQ(bundle->size(), 32u + (12 + 9 + 1) + (12 + 16 + 3) * 2);

    // A file gone between listing and reading fails the whole bundle.
    std::filesystem::remove(data.path() / "wal" / "extra.log");
    // The old listing is passed again on purpose, as a fresh one would no longer name the removed
    // file.
    auto vanished = encode_backup_bundle(data.path(), logs, 0);
    ASSERT_FALSE(vanished.ok());
    EXPECT_NE(vanished.error().find("extra.log"), std::string::npos) << vanished.error();
}

TEST(BackupBundle, CheckpointsTheEngineFirst) {
    TempDir out;
    Engine detached;
    auto refused = create_backup_bundle(detached, out.path() / "b.kivbak");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Persistence not initialized");
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));

    TempDir data;
    auto engine = attached(data);
    ASSERT_TRUE(execute_sql(*engine, "CREATE TABLE t (a INTEGER)").ok);
    ASSERT_TRUE(execute_sql(*engine, "CREATE VIEW tv AS SELECT a FROM t").ok);
    auto size = create_backup_bundle(*engine, out.path() / "b.kivbak");
    ASSERT_TRUE(size.ok()) << size.error();
    const std::string bytes = slurp(out.path() / "b.kivbak");
    EXPECT_EQ(bytes.size(), *size);
    const auto checkpoint_length = get_le<std::uint64_t>(bytes.substr(20));
    // The packed checkpoint must equal the one on disk byte for byte, so nothing may write a new
    // checkpoint between the backup and this read.
    EXPECT_EQ(bytes.substr(28, checkpoint_length), slurp(checkpoint_path(data.path())));
    EXPECT_NE(bytes.find("CREATE OR REPLACE VIEW"), std::string::npos);  // re-logged view

    ASSERT_TRUE(execute_sql(*engine, "BEGIN").ok);
    // An open transaction makes the backup fail.
    EXPECT_FALSE(create_backup_bundle(*engine, out.path() / "c.kivbak").ok());
    ASSERT_TRUE(execute_sql(*engine, "ROLLBACK").ok);
}

}  // namespace
}  // namespace kivdb::test
