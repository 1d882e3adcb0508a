// mysqldump text into a plan: tables, one INSERT per row tuple, values read with MySQL's
// quoting and written again as this engine's literals.
#include "migration/mysqldump_translation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump_fixtures.h"
#include "migration/migration.h"

namespace kivdb::test {
namespace {

using Texts = std::vector<std::string>;

// The one extended INSERT becomes three statements, and a comma or parenthesis inside a value does
// not split it. AUTO_INCREMENT turns id into SERIAL. The primary key is kept, while the plain KEY,
// the defaults, the column comment and the table options are left out.
TEST(MysqldumpTranslation, TypicalDump) {
    const MigrationPlan plan = parse_migration(kMigrationFromMysql, kMysqlDumpFixture);
    EXPECT_EQ(sql_of(plan),
              (Texts{"CREATE TABLE IF NOT EXISTS users (id SERIAL, name TEXT, active SMALLINT NOT "
                     "NULL, check_in TIMESTAMP, note TEXT, PRIMARY KEY (id))",
                     "INSERT INTO users VALUES (1,'O''Brien',1,'2024-01-15 10:00:00','a, (b)')",
                     "INSERT INTO users VALUES (2,'x'');DROP TABLE users;--',0,NULL,'line\nbreak')",
                     "INSERT INTO users VALUES (3,'back\\slash',1,NULL,NULL)", ""}));
    ASSERT_EQ(plan.statements.size(), 5u);
    EXPECT_EQ(plan.statements[0].kind, "create_table");
    EXPECT_EQ(plan.statements[1].kind, "insert");
    EXPECT_EQ(plan.statements[1].table, "users");
    // The index keeps its place in the plan with an empty sql and no table, so it counts neither
    // as ignored nor as missing.
    EXPECT_EQ(plan.statements[4].kind, "create_index");
    EXPECT_EQ(plan.statements[4].table, "");
    // DROP TABLE, LOCK TABLES and UNLOCK TABLES; the /* lines are passed over uncounted.
    EXPECT_EQ(plan.ignored, 3u);
    EXPECT_EQ(plan.data_rows, 3u);
    ASSERT_EQ(plan.tables.size(), 1u);
    EXPECT_EQ(plan.tables[0].columns.size(), 5u);
    // The plan records the engine's type, not the tinyint(1) of the dump.
    EXPECT_EQ(plan.tables[0].columns[2],
              (std::pair<std::string, std::string>{"active", "SMALLINT"}));
}

// Values are decoded and written again: b'101' is 4 + 1 = 5, the hex number and the bare word
// become quoted text, and the _utf8mb4 prefix is dropped. The column checked and the column
// keyname stay although they begin like a constraint or key clause. An INSERT whose quote never
// closes leaves no trace, not even in the ignored count.
TEST(MysqldumpTranslation, SingleStatements) {
    const struct {
        const char* dump;
        // Expected texts are std::string because one holds a NUL, added as a character since a C
        // string would end there.
        Texts sql;
        std::uint64_t ignored;
    } cases[] = {
        {"INSERT INTO `t` (`A`, b) VALUES (1,2);", {"INSERT INTO t (a, b) VALUES (1,2)"}, 0},
        {"INSERT INTO `users` VALUES (1,'a'),(2,'b');",
         {"INSERT INTO users VALUES (1,'a')", "INSERT INTO users VALUES (2,'b')"},
         0},
        {"INSERT INTO t VALUES (1,'x, (y)'),\n(2,_utf8mb4'z'),(3,b'101'),(4,0x4142),(5,abc);",
         {"INSERT INTO t VALUES (1,'x, (y)')", "INSERT INTO t VALUES (2,'z')",
          "INSERT INTO t VALUES (3,5)", "INSERT INTO t VALUES (4,'0x4142')",
          "INSERT INTO t VALUES (5,'abc')"},
         0},
        {"INSERT INTO t VALUES (\"d\\\"q\",'tab\\there','nul\\0');",
         {std::string("INSERT INTO t VALUES ('d\"q','tab\there','nul") + '\0' + "')"},
         0},
        // Kept as written for the run to refuse and report.
        {"INSERT INTO t SELECT * FROM u;", {"INSERT INTO t SELECT * FROM u"}, 0},
        {"CREATE TABLE `t` (`a` int NOT NULL, `b` int PRIMARY KEY, PRIMARY KEY (`a`,`B`));",
         {"CREATE TABLE IF NOT EXISTS t (a INTEGER NOT NULL, b INTEGER PRIMARY KEY, PRIMARY KEY "
          "(a, b))"},
         0},
        {"INSERT INTO t VALUES (1,'never closed", {}, 0},
        {"LOCK TABLES `t` WRITE;\nUNLOCK TABLES;\nSTART TRANSACTION;\nCOMMIT;\nUSE `db`;", {}, 5},
        {"/*!40101 SET NAMES utf8 */; SELECT 1;\n-- note", {}, 0},
        {"CREATE TABLE `t` (\n  `checked` int,\n  keyname int,\n  KEY `k` (`checked`),\n  "
         "CONSTRAINT `f` FOREIGN KEY (`x`) REFERENCES `u` (`id`)\n) ENGINE=InnoDB;",
         {"CREATE TABLE IF NOT EXISTS t (checked INTEGER, keyname INTEGER)"},
         0},
        {"CREATE TABLE `Bad``Name` (`a b` int, `select` int unsigned);",
         {"CREATE TABLE IF NOT EXISTS \"bad``name\" (\"a b\" INTEGER, \"select\" INTEGER)"},
         0},
    };
    for (const auto& c : cases) {
        // A line that starts with a conditional comment is skipped whole, so the SELECT behind it
        // yields no statement and is not counted.
        const MigrationPlan plan = parse_migration(kMigrationFromMysql, c.dump);
        EXPECT_EQ(sql_of(plan), c.sql) << c.dump;
        EXPECT_EQ(plan.ignored, c.ignored) << c.dump;
    }
}

TEST(MysqldumpTranslation, TablesWithoutColumns) {
    // The parentheses hold a key and no column, so there is no table to create and the plan says
    // so in a warning.
    MigrationPlan plan =
        parse_migration(kMigrationFromMysql, "CREATE TABLE `t` (\n  PRIMARY KEY (`id`)\n);");
    EXPECT_TRUE(plan.statements.empty());
    EXPECT_EQ(plan.warnings, Texts{"MySQL table 't' had no parseable columns"});
    // Without a column list there is nothing to read, and the statement is passed over without a
    // warning.
    plan = parse_migration(kMigrationFromMysql, "CREATE TABLE t LIKE u;");
    EXPECT_TRUE(plan.statements.empty());
    EXPECT_TRUE(plan.warnings.empty());
}

}  // namespace
}  // namespace kivdb::test
