// The console's backup bundle: its layout, taking one from an engine, and RESTORE DATABASE of
// one bringing the whole database state back, durably, or refusing a damaged one unchanged.
#include "backup/bundle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../persistence/attached_engine.h"
#include "../persistence/temp_dir.h"
#include "backup/bundle_format.h"
#include "persistence/byte_order.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Builds backup bundles and restores them, comparing the database before and after through a fixed
// list of queries. The queries are turned into one text, errors included, so two engines hold the
// same state for this purpose when their texts match. Source and target engines use separate
// directories, and the bundle file is what passes between them. Layout tests place files in a data
// directory by hand, while the others go through create_backup_bundle and RESTORE DATABASE.
void exec(Engine& engine, const std::string& sql) {
    QueryResult result = execute_sql(engine, sql);
    EXPECT_TRUE(result.ok) << sql << ": " << result.message;
}

// One line per query: its rows, or its error.
std::string answers(Engine& engine, const std::vector<std::string>& queries) {
    std::string out;
    for (const std::string& sql : queries) {
        QueryResult result = execute_sql(engine, sql);
        out += sql + " =>";
        // An error is recorded as part of the answer and does not fail the test, so a table that
        // should be missing can be compared like any other result.
        if (!result.ok) out += " error " + result.message;
        for (const ResultRow& row : result.rows) {
            for (const auto& cell : row) out += " " + cell;
            out += ";";
        }
        out += "\n";
    }
    return out;
}

// The last query reads a table made just in the restore targets. After a successful restore it
// must give the same error as on the source.
const std::vector<std::string> kStateQueries = {
    "SELECT * FROM items ORDER BY id",
    "SELECT * FROM big ORDER BY id",
    "SELECT * FROM audit ORDER BY id",
    "SELECT twice(21)",
    "SELECT counter.current_value()",
    "SELECT indexname FROM pg_indexes WHERE tablename = 'items' ORDER BY 1",
    "SELECT grantee, privilege_type FROM information_schema.table_privileges "
    "WHERE table_name = 'items' AND grantee = 'bob'",
    "SELECT usename FROM pg_user WHERE usename = 'bob'",
    "SELECT * FROM mine",
};

void fill(Engine& engine) {
    // The order matters: the trigger must exist before the final INSERT so that audit receives its
    // rows, and bob must exist before the GRANT. The one nextval call uses up 100, so the sequence
    // is saved in mid-course.
    for (const char* sql : {
             "CREATE TABLE items (id INT PRIMARY KEY, name TEXT, qty INT)",
             "CREATE INDEX items_name ON items (name)",
             "CREATE TABLE audit (what TEXT, id INT)",
             "CREATE TRIGGER items_ins AFTER INSERT ON items EXECUTE 'INSERT INTO audit VALUES "
             "(''ins'', NEW.id)'",
             "CREATE SEQUENCE s START WITH 100",
             "SELECT nextval('s')",
             "CREATE VIEW big AS SELECT id, name FROM items WHERE qty > 5",
             "CREATE FUNCTION twice(v int) RETURNS int AS $$ BEGIN RETURN v * 2; END $$ "
             "LANGUAGE plpgsql",
             "CREATE PACKAGE counter AS g_count NUMBER := 10; FUNCTION current_value RETURN "
             "NUMBER; END counter",
             "CREATE PACKAGE BODY counter AS FUNCTION current_value RETURN NUMBER IS BEGIN "
             "RETURN g_count + 1; END current_value; END counter",
             "CREATE USER bob WITH PASSWORD 'pw-bob-123'",
             "GRANT SELECT ON items TO bob",
             "INSERT INTO items VALUES (1, 'a', 3), (2, 'b', 9)",
         }) {
        exec(engine, sql);
    }
}

// An empty string means success; otherwise the error message comes back, so callers compare with
// "".
std::string restore_from(Engine& engine, const std::filesystem::path& file) {
    QueryResult result = execute_sql(engine, "RESTORE DATABASE FROM '" + file.string() + "'");
    return result.ok ? "" : result.message;
}

TEST(BackupBundle, PacksTheCheckpointAndTheLogFilesInNameOrder) {
    TempDir data;
    TempDir out;
    const auto target = out.path() / "b.kivbak";
    auto written = write_backup_bundle(data.path(), 0, target);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, 32u);
    EXPECT_EQ(slurp(target).substr(0, 12), std::string("QKIVBAK\0\1\0\0\0", 12));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    spill(data.path() / "kivdb.checkpoint", std::string(36, 'c'));
    EXPECT_EQ(*write_backup_bundle(data.path(), 0, target), 68u);

    std::filesystem::create_directories(data.path() / "wal");
    // Only the log's own segments go in: a stray file, even one named *.log, would make the
    // bundle one that no restore accepts.
    for (const char* name :
         {"wal_00000010.log", "notes.txt", "wal_00000002.log", "extra.log", "wal_7.log"}) {
        // Each file holds its own name as its content, which makes name and body both 16 bytes
        // long for the two accepted segments.
        spill(data.path() / "wal" / name, name);
    }
    auto bundle = collect_backup_bundle(data.path(), 0, 7);
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    std::vector<std::string> names;
    for (const BundleFile& file : bundle->files) names.push_back(file.name);
    // The unpadded wal_7.log is left out along with extra.log and notes.txt, and the rest come in
    // name order.
    EXPECT_EQ(names, (std::vector<std::string>{"wal_00000002.log", "wal_00000010.log"}));
    const std::string bytes = encode_backup_bundle(*bundle);
    // That is 32 fixed bytes, 36 of checkpoint, two pairs of length fields at 4 + 8 bytes, and two
    // files of 16 + 16: 156 in all.
    EXPECT_EQ(bytes.size(), 32u + 36 + 2 * 12 + 2 * (16 + 16));
    // The 7 passed to collect_backup_bundle is stored as 8 bytes at offset 12.
    EXPECT_EQ(get_le<std::uint64_t>(std::string_view(bytes).substr(12)), 7u);
    auto decoded = decode_backup_bundle(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->checkpoint, std::string(36, 'c'));
    EXPECT_EQ(decoded->files[1].bytes, "wal_00000010.log");
}

TEST(BackupBundle, NeedsPersistence) {
    TempDir out;
    Engine engine;
    const auto target = out.path() / "b.kivbak";
    auto written = create_backup_bundle(engine, target);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "Persistence not initialized");
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A bundle of a database with every kind of catalog record, restored over another database:
// everything comes back, survives a restart, and the sequence goes on where it stood.
TEST(BackupBundle, RestoreBringsBackTheWholeDatabaseDurably) {
    TempDir source_dir;
    TempDir out;
    auto source = attached(source_dir);
    fill(*source);
    exec(*source, "CREATE DATABASE other");
    exec(*source, "USE other");
    exec(*source, "CREATE TABLE t2 (a INT PRIMARY KEY)");
    exec(*source, "INSERT INTO t2 VALUES (7)");
    // Goes back to the first database before the state is read, since the queries name their
    // tables without a database. The second database shows whether the bundle holds more than the
    // current one.
    exec(*source, "USE kivdb");
    const std::string expected = answers(*source, kStateQueries);
    const auto file = out.path() / "b.kivbak";
    ASSERT_TRUE(create_backup_bundle(*source, file).ok());

    TempDir target_dir;
    {
        auto target = attached(target_dir);
        exec(*target, "CREATE TABLE mine (x INT)");
        // The view big also exists in the source with another definition, so the restore has to
        // replace it and not trip over the name.
        exec(*target, "CREATE VIEW big AS SELECT 1 AS one");
        EXPECT_EQ(restore_from(*target, file), "");
        EXPECT_EQ(answers(*target, kStateQueries), expected);
    }
    auto restarted = attached(target_dir);
    // A new engine on the same directory must give the same answers, which shows that the restored
    // state reached the disk.
    EXPECT_EQ(answers(*restarted, kStateQueries), expected);
    // The source had taken 100, and the state queries do not advance the sequence, so the next
    // value is 101.
    EXPECT_EQ(answers(*restarted, {"SELECT nextval('s')"}), "SELECT nextval('s') => 101;\n");
    exec(*restarted, "USE other");
    EXPECT_EQ(answers(*restarted, {"SELECT * FROM t2"}), "SELECT * FROM t2 => 7;\n");
}

// Every byte of a bundle but its time stamp is checked: flipped anywhere else, or cut short
// anywhere, the bundle is refused and the database stays as it was.
TEST(BackupBundle, DamageAnywhereIsRefusedWithNothingChanged) {
    TempDir source_dir;
    TempDir out;
    auto source = attached(source_dir);
    fill(*source);
    const auto file = out.path() / "b.kivbak";
    ASSERT_TRUE(create_backup_bundle(*source, file).ok());
    const std::string bundle = slurp(file);

    TempDir target_dir;
    auto target = attached(target_dir);
    exec(*target, "CREATE TABLE mine (x INT)");
    exec(*target, "INSERT INTO mine VALUES (1)");
    // Taken once before the attempts. The row in mine makes the target's state differ from the
    // bundle's, so a restore that went through would change this text.
    const std::string before = answers(*target, kStateQueries);
    const auto damaged = out.path() / "damaged.kivbak";
    constexpr std::size_t kTimestampAt = 12;
    for (std::size_t at = 0; at < bundle.size(); ++at) {
        // Skips bytes 12 to 19, the time stamp, because no check covers them and a bundle changed
        // there would be accepted.
        if (at >= kTimestampAt && at < kTimestampAt + 8) continue;
        std::string flipped = bundle;
        // XOR with a nonzero value changes the byte whatever it was, so no round tests an
        // undamaged bundle.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x21);
        spill(damaged, flipped);
        EXPECT_NE(restore_from(*target, damaged), "") << "byte " << at;
    }
    // The sizes include an empty file, a cut inside the header, 31 as one byte less than the
    // smallest bundle, and a loss of just the last byte.
    for (std::size_t size :
         {std::size_t{0}, std::size_t{8}, std::size_t{31}, bundle.size() / 2, bundle.size() - 1}) {
        spill(damaged, bundle.substr(0, size));
        EXPECT_NE(restore_from(*target, damaged), "") << "cut to " << size;
    }
    // Bytes after the last packed file are refused as well, so a decoder must check that it has
    // used up the input.
    spill(damaged, bundle + "x");
    EXPECT_NE(restore_from(*target, damaged), "");
    EXPECT_EQ(answers(*target, kStateQueries), before);
}

}  // namespace
}  // namespace kivdb::test
