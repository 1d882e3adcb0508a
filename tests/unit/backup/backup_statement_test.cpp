// BACKUP and RESTORE DATABASE through the statement entry, on engines with a data directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../persistence/attached_engine.h"
#include "../persistence/log_texts.h"
#include "../persistence/temp_dir.h"
#include "crypto/sha256.h"
#include "persistence/checkpoint.h"
#include "persistence/wal_segment.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Runs BACKUP and RESTORE DATABASE as SQL against engines attached to temporary data directories,
// then looks at the answer, the file, the log and the tables. The helpers split by expected
// outcome: run, exec and rows demand success, while fail demands an error and hands back its
// message. A typical test fills an engine, backs it up to a second directory outside the data
// directory, changes or replaces the engine, restores, and queries again. Attaching a new engine
// to the same directory stands for a server restart.
QueryResult run(Engine& engine, const std::string& sql) {
    QueryResult result = execute_sql(engine, sql);
    EXPECT_TRUE(result.ok) << sql << ": " << result.message;
    return result;
}

void exec(Engine& engine, const std::string& sql) { (void)run(engine, sql); }

// Returns the message so that callers can compare the whole text or search it. If the statement
// succeeds, the test is marked failed but goes on.
std::string fail(Engine& engine, const std::string& sql) {
    QueryResult result = execute_sql(engine, sql);
    EXPECT_FALSE(result.ok) << sql;
    return result.message;
}

std::vector<ResultRow> rows(Engine& engine, const std::string& sql) {
    return run(engine, sql).rows;
}

// Quotes inside the path are not doubled, so the path must not contain a single quote.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Leaves two tables with four rows: v holds ids 1 to 3 and w holds the single row 1. Several tests
// count on these numbers, so a change here must be carried over to them.
void fill(Engine& engine) {
    exec(engine,
         "CREATE TABLE v (id SERIAL PRIMARY KEY, t TEXT, n NUMERIC, r REAL, d DOUBLE PRECISION, "
         "dt DATE, ts TIMESTAMP, b BOOLEAN, j JSON, u UUID, by BYTEA)");
    // The values are picked to strain a text form of the rows: a quote, a backslash, a newline,
    // non-ASCII letters, NaN, a leap day, JSON with a null, and bytes that include zero.
    exec(engine,
         "INSERT INTO v (t, n, r, d, dt, ts, b, j, u, by) VALUES ('it''s \\ a\nline ünï', 12.34, "
         "1.5, 'NaN', '2024-02-29', '2024-01-01 12:34:56', true, '{\"a\": [1, null]}', "
         "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', '\\x00ff')");
    exec(engine, "INSERT INTO v (t) VALUES (NULL)");
    // The text 'NULL' next to a real NULL shows whether the backup keeps the two apart.
    exec(engine, "INSERT INTO v (t) VALUES ('NULL')");
    exec(engine, "CREATE TABLE gone (a INTEGER)");
    exec(engine, "CREATE TABLE w (a INTEGER)");
    exec(engine, "INSERT INTO w VALUES (1), (2)");
    exec(engine, "DELETE FROM w WHERE a = 2");
    exec(engine, "DROP TABLE gone");
}

TEST(BackupStatement, AnswersOneRowDescribingTheFileWritten) {
    TempDir data;
    TempDir out;
    auto engine = attached(data);
    const auto empty = out.path() / "empty.vlbak";
    QueryResult none = run(*engine, "BACKUP DATABASE TO " + quoted(empty));
    // Column 3 is BYTES. A backup of a database without tables is still a file, of 24 bytes.
    EXPECT_EQ(none.rows[0][3], "24");
    fill(*engine);
    const auto file = out.path() / "b1.vlbak";
    QueryResult result = run(*engine, "backup database to " + quoted(file));
    EXPECT_EQ(result.message, "BACKUP DATABASE");
    const std::vector<std::pair<std::string, std::int32_t>> expected_columns = {
        {"STATUS", 25}, {"TABLES", 23},     {"ROWS", 20},
        {"BYTES", 20},  {"ELAPSED_MS", 20}, {"CHECKSUM", 25}};
    ASSERT_EQ(result.columns.size(), expected_columns.size());
    // The second number is the PostgreSQL type OID a client sees: 25 is text, 23 is int4 and 20 is
    // int8.
    for (std::size_t i = 0; i < expected_columns.size(); ++i) {
        EXPECT_EQ(result.columns[i].name, expected_columns[i].first);
        EXPECT_EQ(result.columns[i].oid, expected_columns[i].second);
    }
    const std::string bytes = slurp(file);
    ASSERT_EQ(result.rows.size(), 1u);
    EXPECT_EQ(result.rows[0][0], "OK");
    EXPECT_EQ(result.rows[0][1], "2");  // v and w; the dropped table is absent
    EXPECT_EQ(result.rows[0][2], "4");  // the deleted row is absent
    EXPECT_EQ(result.rows[0][3], std::to_string(bytes.size()));
    // The reported checksum covers the whole file as it lies on disk, so it can be checked later
    // with an ordinary SHA-256 tool.
    EXPECT_EQ(result.rows[0][5], sha256_hex(bytes));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask keeps the nine permission bits, and 0600 lets just the owner read and write the
    // file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()),
                            std::filesystem::directory_iterator()),
              2);  // no temporary file left beside
    // The log is flushed first so that its records can be read from disk. The check for a
    // non-empty log keeps the loop below from passing for want of records.
    ASSERT_TRUE(flush_log(*engine).ok());
    EXPECT_FALSE(log_texts(data.path()).empty());
    for (const auto& text : log_texts(data.path())) EXPECT_FALSE(text.starts_with("BACKUP"));
}

TEST(BackupStatement, RestoresOnAFreshServerAndSurvivesRestartWithoutTheFile) {
    TempDir out;
    const auto file = out.path() / "b1.vlbak";
    // Declared outside the block because the source engine and its directory are gone by the time
    // the rows are compared.
    std::vector<ResultRow> before;
    {
        TempDir data;
        auto engine = attached(data);
        fill(*engine);
        before = rows(*engine, "SELECT * FROM v ORDER BY id");
        exec(*engine, "BACKUP DATABASE TO " + quoted(file) + " ENCRYPTED BY 'Key1'");
    }
    TempDir fresh;
    {
        auto engine = attached(fresh);
        QueryResult restored = run(*engine, "RESTORE DATABASE FROM " + quoted(file) +
                                                " TO TIMESTAMP '42' DECRYPTED BY 'Key1'");
        EXPECT_EQ(restored.message, "RESTORE DATABASE");
        // The timestamp appears in the message, yet the full set of rows comes back: 3 from v and
        // 1 from w.
        EXPECT_EQ(restored.rows[0][4], "Restored 2 tables, 4 rows — PITR to timestamp 42");
        EXPECT_EQ(rows(*engine, "SELECT * FROM v ORDER BY id"), before);
        ASSERT_TRUE(flush_log(*engine).ok());
        for (const auto& text : log_texts(fresh.path())) {
            // The key must not reach the log in any record, nor may the RESTORE statement itself
            // be logged, since replaying it would need the backup file again.
            EXPECT_EQ(text.find("Key1"), std::string::npos) << text;
            EXPECT_FALSE(text.starts_with("RESTORE")) << text;
        }
    }
    // With the backup file gone, the engine attached next can take the restored rows from the data
    // directory alone.
    std::filesystem::remove(file);
    auto engine = attached(fresh);
    EXPECT_EQ(rows(*engine, "SELECT * FROM v ORDER BY id"), before);
    EXPECT_EQ(rows(*engine, "SELECT a FROM w"), std::vector<ResultRow>{{"1"}});
    // Keys are checked again and serials continue after the restored values.
    EXPECT_NE(fail(*engine, "INSERT INTO v (id, t) VALUES (1, 'dup')").find("duplicate"),
              std::string::npos);
    exec(*engine, "INSERT INTO v (t) VALUES ('next')");
    // The restored ids end at 3, so the next serial value is 4. A counter that started over would
    // give 1 and collide.
    EXPECT_EQ(rows(*engine, "SELECT id FROM v WHERE t = 'next'"), std::vector<ResultRow>{{"4"}});
}

TEST(BackupStatement, EveryFailedRestoreChangesNothing) {
    TempDir data;
    TempDir out;
    auto engine = attached(data);
    exec(*engine, "CREATE TABLE keep (a INTEGER)");
    exec(*engine, "INSERT INTO keep VALUES (7)");
    const auto plain = out.path() / "plain.vlbak";
    const auto keyed = out.path() / "keyed.vlbak";
    exec(*engine, "BACKUP DATABASE TO " + quoted(plain));
    exec(*engine, "BACKUP DATABASE TO " + quoted(keyed) + " ENCRYPTED BY 'Key1'");
    std::string damaged = slurp(plain);
    // Flips one bit in the middle byte and keeps the length, so the damage has to be found by
    // checksum.
    damaged[damaged.size() / 2] ^= 0x20;
    spill(out.path() / "damaged.vlbak", damaged);
    spill(out.path() / "short.vlbak", "VLBAK");
    // The live database is made to differ from the backup: keep is gone and now exists. A restore
    // that took effect even in part would show up in the queries below.
    exec(*engine, "DROP TABLE keep");
    exec(*engine, "CREATE TABLE now (b TEXT)");
    exec(*engine, "INSERT INTO now VALUES ('current')");
    const auto p = [&](const char* name) { return quoted(out.path() / name); };
    const struct {
        std::string sql;
        std::string error;
    } cases[] = {
        {"RESTORE DATABASE FROM " + p("keyed.vlbak") + " DECRYPTED BY 'key1'",
         "RESTORE: decryption failed — wrong key?"},
        {"RESTORE DATABASE FROM " + p("keyed.vlbak"), "RESTORE: invalid backup format"},
        {"RESTORE DATABASE FROM " + p("plain.vlbak") + " DECRYPTED BY 'Key1'",
         "RESTORE: decryption failed — wrong key?"},
        {"RESTORE DATABASE FROM " + p("damaged.vlbak"),
         "RESTORE: checksum mismatch — backup file is damaged"},
        {"RESTORE DATABASE FROM " + p("short.vlbak"), "RESTORE: invalid backup format"},
        {"RESTORE DATABASE FROM " + p("missing.vlbak"),
         "RESTORE: file not found: " + (out.path() / "missing.vlbak").string()},
        {"RESTORE DATABASE FROM ''", "RESTORE: file not found: "},
        {"RESTORE DATABASE FROM '/dev/zero'", "RESTORE: cannot read file: not a regular file"},
        {"RESTORE DATABASE FROM " + quoted(out.path()),
         "RESTORE: cannot read file: Is a directory"},
        {"RESTORE DATABASE " + p("plain.vlbak"), "RESTORE DATABASE: expected FROM 'path'"},
    };
    // The cases share one engine, and the row in now is read again after each, so a case that
    // changed something is named by its own SQL text.
    for (const auto& c : cases) {
        EXPECT_EQ(fail(*engine, c.sql), c.error) << c.sql;
        EXPECT_EQ(rows(*engine, "SELECT b FROM now"), std::vector<ResultRow>{{"current"}});
    }
    // A restore whose checkpoint cannot be written puts the old tables back.
    std::filesystem::create_directory(checkpoint_temp_path(checkpoint_path(data.path())));
    EXPECT_TRUE(fail(*engine, "RESTORE DATABASE FROM " + p("plain.vlbak"))
                    .starts_with("RESTORE DATABASE: checkpoint failed, database unchanged: "));
    EXPECT_EQ(rows(*engine, "SELECT b FROM now"), std::vector<ResultRow>{{"current"}});
    // The table from the backup must not stay behind once the restore is rolled back.
    EXPECT_FALSE(execute_sql(*engine, "SELECT a FROM keep").ok);
}

TEST(BackupStatement, RefusesUnsafeOrImpossibleBackups) {
    TempDir data;
    TempDir out;
    auto engine = attached(data);
    exec(*engine, "CREATE TABLE big (t TEXT)");
    // The two values add up to 65,600 bytes, past the 65,504 that one encrypted snapshot may hold.
    exec(*engine, "INSERT INTO big VALUES ('" + std::string(65'000, 'x') + "')");
    exec(*engine, "INSERT INTO big VALUES ('" + std::string(600, 'y') + "')");
    const auto target = out.path() / "big.vlbak";
    // The ".." case reaches the checkpoint file by way of the wal directory, so the check must
    // work on the resolved path and not on its spelling. The data directory itself counts as
    // inside.
    const struct {
        std::string sql;
        std::string error;
    } cases[] = {
        {"BACKUP DATABASE TO " + quoted(target) + " ENCRYPTED BY 'k'",
         "BACKUP DATABASE: snapshot too large to encrypt (limit 65504 bytes)"},
        {"BACKUP DATABASE TO " + quoted(data.path() / "wal" / ".." / "kivdb.checkpoint"),
         "BACKUP DATABASE: target is inside the data directory"},
        {"BACKUP DATABASE TO " + quoted(data.path()),
         "BACKUP DATABASE: target is inside the data directory"},
        {"BACKUP DATABASE TO 'x' 'y'", "BACKUP DATABASE: expected TO 'path'"},
        {"BACKUP DATABASE TO ''", "BACKUP DATABASE: empty path"},
    };
    for (const auto& c : cases) EXPECT_EQ(fail(*engine, c.sql), c.error) << c.sql;
    EXPECT_FALSE(std::filesystem::exists(target));
    // The parent directory "no" does not exist, so the write fails. The output directory must
    // still be empty afterwards, with neither a target nor a temporary file.
    EXPECT_TRUE(fail(*engine, "BACKUP DATABASE TO " + quoted(out.path() / "no" / "dir.vlbak"))
                    .starts_with("BACKUP write failed: "));
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));

    exec(*engine, "BEGIN");
    EXPECT_EQ(fail(*engine, "BACKUP DATABASE TO " + quoted(target)),
              "BACKUP DATABASE cannot run inside a transaction block");
    // No file exists at this path, yet the transaction error is the one reported, so that check
    // comes before the file is opened.
    EXPECT_EQ(fail(*engine, "RESTORE DATABASE FROM " + quoted(target)),
              "RESTORE DATABASE cannot run inside a transaction block");
    exec(*engine, "ROLLBACK");
}

TEST(BackupStatement, CarriesCatalogRecordsOverByName) {
    TempDir data;
    TempDir out;
    auto engine = attached(data);
    exec(*engine, "CREATE TABLE p (id INTEGER PRIMARY KEY, code TEXT)");
    exec(*engine, "CREATE TABLE c (pid INTEGER REFERENCES p(id), note TEXT DEFAULT 'none')");
    exec(*engine, "INSERT INTO p VALUES (1, 'a')");
    const auto file = out.path() / "pc.vlbak";
    exec(*engine, "BACKUP DATABASE TO " + quoted(file));
    // Tables made after the backup move the positions of the ones it holds.
    exec(*engine, "DROP TABLE c");
    exec(*engine, "DROP TABLE p");
    exec(*engine, "CREATE TABLE x (code TEXT)");
    exec(*engine, "CREATE UNIQUE INDEX x_code ON x (code)");
    exec(*engine, "CREATE TABLE p (id INTEGER PRIMARY KEY, code TEXT)");
    // This index is newer than the backup, so the snapshot knows nothing of it. It has to survive
    // the restore by being matched to p by name.
    exec(*engine, "CREATE UNIQUE INDEX p_code ON p (code)");
    exec(*engine, "CREATE TABLE c (pid INTEGER REFERENCES p(id), note TEXT DEFAULT 'none')");
    exec(*engine, "ALTER TABLE c ADD COLUMN extra TEXT");
    exec(*engine, "CREATE UNIQUE INDEX c_extra ON c (pid, extra)");
    // The snapshot holds p and c without the column extra. Table x is not in it and must
    // disappear.
    exec(*engine, "RESTORE DATABASE FROM " + quoted(file));
    // p's index moved with p; x's went with x.
    exec(*engine, "INSERT INTO p VALUES (2, 'b')");
    // Id 3 is new, so the duplicate can come just from code 'b', which means p_code is enforced on
    // the restored table.
    EXPECT_NE(fail(*engine, "INSERT INTO p VALUES (3, 'b')").find("duplicate"), std::string::npos);
    // The table p holds ids 1 and 2 at this point, so 9 breaks the foreign key.
    EXPECT_NE(fail(*engine, "INSERT INTO c (pid) VALUES (9)").find("foreign key"),
              std::string::npos);
    // The index over a column the snapshot lacks went away; one over p's columns stayed.
    exec(*engine, "INSERT INTO c (pid) VALUES (1)");
    // The same pid goes in twice. Had c_extra been kept as a unique index on pid alone, this
    // second insert would fail.
    exec(*engine, "INSERT INTO c (pid) VALUES (1)");
    EXPECT_EQ(rows(*engine, "SELECT note FROM c"), (std::vector<ResultRow>{{"none"}, {"none"}}));
    EXPECT_FALSE(execute_sql(*engine, "SELECT code FROM x").ok);
}

TEST(BackupStatement, RestoreInsideAnotherStatementIsRefused) {
    TempDir data;
    TempDir out;
    auto engine = attached(data);
    const auto file = out.path() / "a.vlbak";
    exec(*engine, "BACKUP DATABASE TO " + quoted(file));
    exec(*engine, "CREATE TABLE b (y INTEGER)");
    // The path is quoted inside a statement that is itself a quoted string, so the inner quotes
    // are doubled. The closing ''' is one inner quote followed by the end of the outer string.
    exec(*engine,
         "CREATE TRIGGER tr AFTER INSERT ON b FOR EACH ROW EXECUTE "
         "'RESTORE DATABASE FROM ''" +
             file.string() + "'''");
    EXPECT_NE(fail(*engine, "INSERT INTO b VALUES (1)")
                  .find("RESTORE DATABASE cannot run inside another statement"),
              std::string::npos);
    // The insert that fired the trigger must be undone along with the refused restore, so b stays
    // empty.
    EXPECT_TRUE(rows(*engine, "SELECT y FROM b").empty());
}

}  // namespace
}  // namespace kivdb::test
