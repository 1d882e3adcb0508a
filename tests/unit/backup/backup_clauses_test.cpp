// Clause reading of BACKUP and RESTORE DATABASE.
#include "backup/backup_clauses.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kivdb::test {
namespace {

// Feeds statement texts to the BACKUP and RESTORE clause parsers and compares the path, key and
// timestamp they return, or the exact error. Each test is a table of cases run by one loop, so a
// new form of the statement needs just a new row. The parsers work on text alone, which is why no
// engine or file appears here.
TEST(BackupClauses, ReadsPathAndKey) {
    const struct {
        const char* text;
        const char* path;
        // An absent key clause and an empty key are different results: no ENCRYPTED BY gives
        // nullopt, while ENCRYPTED BY '' gives an empty string. Comparing the optionals keeps the
        // two apart.
        std::optional<std::string> key;
    } cases[] = {
        {"BACKUP DATABASE TO 'b1.vlbak'", "b1.vlbak", std::nullopt},
        {"backup database to '/tmp/a to b.vlbak' encrypted by 'Key1'", "/tmp/a to b.vlbak", "Key1"},
        {"BACKUP DATABASE TO 'it''s.vlbak' ENCRYPTED BY ''", "it's.vlbak", ""},
        {"BACKUP DATABASE TO '/x ENCRYPTED BY y' ENCRYPTED BY 'k''s'", "/x ENCRYPTED BY y", "k's"},
        {"BACKUP DATABASE TO /tmp/bare.vlbak;", "/tmp/bare.vlbak", std::nullopt},
        {"BACKUP DATABASE\tTO\n\"dq.vlbak\"", "dq.vlbak", std::nullopt},
    };
    // The cases cover keywords in either case, tabs and newlines as separators, bare and
    // double-quoted paths, and doubled quotes. Clause words inside a quoted path, as in '/x
    // ENCRYPTED BY y', must stay part of the path.
    for (const auto& c : cases) {
        auto parsed = parse_backup_clauses(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->path, c.path) << c.text;
        EXPECT_EQ(parsed->key, c.key) << c.text;
    }
}

TEST(BackupClauses, RefusesMissingOrMalformedClauses) {
    // Clause order is fixed: a key before TO, or a timestamp after the key, is refused with the
    // same message as a missing path clause. A blank path after TO has its own error.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"BACKUP DATABASE", "BACKUP DATABASE: expected TO 'path'"},
        {"BACKUP DATABASE 'TO x'", "BACKUP DATABASE: expected TO 'path'"},
        {"BACKUP DATABASE TOWARDS 'x'", "BACKUP DATABASE: expected TO 'path'"},
        {"BACKUP DATABASE TO ''", "BACKUP DATABASE: empty path"},
        {"BACKUP DATABASE TO  ", "BACKUP DATABASE: empty path"},
        {"BACKUP DATABASE TO 'a' 'b'", "BACKUP DATABASE: expected TO 'path'"},
        {"BACKUP DATABASE ENCRYPTED BY 'k' TO 'p'", "BACKUP DATABASE: expected TO 'path'"},
        {"RESTORE DATABASE 'x'", "RESTORE DATABASE: expected FROM 'path'"},
        {"RESTORE DATABASE TO TIMESTAMP '1' FROM 'p'", "RESTORE DATABASE: expected FROM 'path'"},
        {"RESTORE DATABASE FROM 'p' DECRYPTED BY 'k' TO TIMESTAMP '1'",
         "RESTORE DATABASE: expected FROM 'path'"},
    };
    for (const auto& c : cases) {
        // The leading keyword picks the parser, so a RESTORE case must be written in capitals
        // here.
        const bool restore = std::string_view(c.text).starts_with("RESTORE");
        const std::string error =
            restore ? parse_restore_clauses(c.text).error() : parse_backup_clauses(c.text).error();
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(RestoreClauses, ReadsPathTimestampAndKey) {
    const struct {
        const char* text;
        const char* path;
        // A timestamp that is not a whole number within 64 bits comes back as nullopt and the
        // statement still parses. So '+12' gives 12, but '2024-01-01' is not cut down to 2024, and
        // twenty nines overflow to nullopt.
        std::optional<std::int64_t> timestamp;
        std::optional<std::string> key;
    } cases[] = {
        {"RESTORE DATABASE FROM 'b1.vlbak' TO TIMESTAMP '42'", "b1.vlbak", 42, std::nullopt},
        {"RESTORE DATABASE FROM 'b1.vlbak' TO TIMESTAMP '2024-01-01'", "b1.vlbak", std::nullopt,
         std::nullopt},
        {"restore database from 'p' to timestamp '+12' decrypted by 'K'", "p", 12, "K"},
        {"RESTORE DATABASE FROM 'p' TO TIMESTAMP '-5'", "p", -5, std::nullopt},
        {"RESTORE DATABASE FROM 'p' TO TIMESTAMP '+-5'", "p", std::nullopt, std::nullopt},
        {"RESTORE DATABASE FROM 'p' TO TIMESTAMP '99999999999999999999'", "p", std::nullopt,
         std::nullopt},
        {"RESTORE DATABASE FROM 'from to timestamp' DECRYPTED BY 'k'", "from to timestamp",
         std::nullopt, "k"},
        {"RESTORE DATABASE FROM ''", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Unlike BACKUP, an empty path is accepted at this stage, so RESTORE DATABASE FROM '' must
        // parse.
        auto parsed = parse_restore_clauses(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->path, c.path) << c.text;
        EXPECT_EQ(parsed->timestamp, c.timestamp) << c.text;
        EXPECT_EQ(parsed->key, c.key) << c.text;
    }
}

}  // namespace
}  // namespace kivdb::test
