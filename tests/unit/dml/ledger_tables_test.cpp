// INSERT INTO the ledger tables: the audit entries it records, their digests, and their re-log
// over a checkpoint giving the same entries.
#include "dml/ledger_tables.h"

#include <gtest/gtest.h>

#include "crypto/sha256.h"
#include "dml/ledger_entries.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// An entry keeps at most three values: missing ones become empty text and a fourth is dropped. The
// digest is taken over the sequence and the three texts joined by colons, so an entry with two
// values ends its input in a colon, as in "2:it's, here:42:".
TEST(LedgerTables, InsertRecordsNumberedEntriesWithDigests) {
    Engine engine;
    const char* statements[] = {
        "INSERT INTO kivdb_ledger VALUES ('a', 'b', 'c')",
        "insert into KIVDB_AUDIT_LEDGER values ('it''s, here', 42)",
        "INSERT INTO kivdb_contravention VALUES ('x', 'y', 'z', 'ignored')",
        "INSERT INTO kivdb_ledger DEFAULT VALUES",  // no tuple: nothing recorded
    };
    // The reply is the same for each statement, even DEFAULT VALUES, so the reply alone does not
    // show that an entry was recorded. The count of three below does.
    for (const char* sql : statements) {
        const QueryResult result = execute_sql(engine, sql);
        ASSERT_TRUE(result.ok) << sql << ": " << result.message;
        EXPECT_EQ(result.message, "INSERT 0 1") << sql;
        EXPECT_EQ(result.affected, 1U) << sql;
    }
    // Taken after the last insert, since a span does not own its elements and does not follow a
    // list that grows.
    const std::span<const AuditEntry> entries = audit_entries(engine);
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[0].sequence, 1U);
    EXPECT_EQ(entries[0].digest, sha256_hex(std::string_view("1:a:b:c")));
    EXPECT_EQ(entries[1].first, "it's, here");
    EXPECT_EQ(entries[1].second, "42");
    EXPECT_EQ(entries[1].third, "");
    EXPECT_EQ(entries[1].digest, sha256_hex(std::string_view("2:it's, here:42:")));
    EXPECT_EQ(entries[2].third, "z");
    EXPECT_EQ(entries[2].level, "INFO");
    EXPECT_EQ(entries[2].status, "LOGGED");
    // The ledger name is handled apart from the table store: inserting into it creates no table of
    // that name.
    EXPECT_FALSE(find_table_index(engine.store(), "kivdb_ledger"));
}

// Only notes is created here, yet the statements aimed at ledger names get the immutability
// message and not one about an unknown table. Case and quoting of the name make no difference.
TEST(LedgerTables, GuardLooksAtTheTargetOnly) {
    Engine engine;
    ASSERT_TRUE(execute_sql(engine, "CREATE TABLE notes (id INTEGER, t TEXT)").ok);
    ASSERT_TRUE(execute_sql(engine, "INSERT INTO notes VALUES (1, 'kivdb_ledger')").ok);
    const char* refused[] = {
        "UPDATE kivdb_ledger SET a = 1",
        "DELETE FROM kivdb_audit_ledger",
        "DELETE FROM \"KIVDB_CONTRAVENTION\" WHERE a = 1",
        "MERGE INTO kivdb_ledger l USING notes n ON l.a = n.t WHEN MATCHED THEN DELETE",
    };
    for (const char* sql : refused) {
        EXPECT_EQ(execute_sql(engine, sql).message, "Ledger tables are immutable") << sql;
    }
    // Ledger names inside string values, in SET or in WHERE, must not trigger the refusal.
    const QueryResult updated =
        execute_sql(engine, "UPDATE notes SET t = 'kivdb_ledger and kivdb_audit_ledger'");
    EXPECT_TRUE(updated.ok) << updated.message;
    EXPECT_TRUE(execute_sql(engine, "DELETE FROM notes WHERE t = 'kivdb_contravention'").ok);
}

// The values cover what could get lost on the way through SQL text: an embedded quote, a NULL, a
// number and left-out values.
TEST(LedgerTables, RelogRebuildsTheSameEntriesAndRollbackForgetsThem) {
    Engine engine;
    ASSERT_TRUE(execute_sql(engine, "INSERT INTO kivdb_ledger VALUES ('a''q', NULL, 3.5)").ok);
    ASSERT_TRUE(execute_sql(engine, "INSERT INTO kivdb_ledger VALUES ('second')").ok);
    ASSERT_TRUE(execute_sql(engine, "BEGIN").ok);
    ASSERT_TRUE(execute_sql(engine, "INSERT INTO kivdb_ledger VALUES ('rolled back')").ok);
    ASSERT_TRUE(execute_sql(engine, "ROLLBACK").ok);
    // The entry inserted inside the transaction is gone again after ROLLBACK, so only the two
    // committed ones are re-logged.
    ASSERT_EQ(audit_entries(engine).size(), 2U);

    std::vector<std::string> texts;
    relog_audit_entries(engine, texts);
    Engine restored;
    // The texts are run in the order given, because each entry's sequence number goes into its
    // digest.
    for (const std::string& text : texts) ASSERT_TRUE(execute_sql(restored, text).ok) << text;
    const std::span<const AuditEntry> a = audit_entries(engine);
    const std::span<const AuditEntry> b = audit_entries(restored);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].first, b[i].first);
        EXPECT_EQ(a[i].second, b[i].second);
        EXPECT_EQ(a[i].third, b[i].third);
        // The sequence needs no check of its own: it is part of the digested text, so equal
        // digests also mean equal numbering.
        EXPECT_EQ(a[i].digest, b[i].digest);
    }
}

// The entries cannot be changed through SQL, so tampering is simulated on the engine's list;
// VERIFY_LEDGER names the first entry whose sequence or digest no longer holds.
TEST(LedgerTables, VerifyLedgerNamesTheFirstTamperedSequence) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*tamper)(std::vector<AuditEntry>&);
        const char* answer;
    };
    // The number reported is the position where the check fails, not the sequence stored there.
    // With the first entry removed, the list starts at sequence 2 where 1 is expected, so the
    // answer is 1. With the last two swapped, sequence 3 stands in second place, so the answer is
    // 2.
    const Case cases[] = {
        {"untouched", [](std::vector<AuditEntry>&) {}, "OK: ledger chain valid"},
        {"text edited", [](std::vector<AuditEntry>& e) { e[1].first = "edited"; },
         "FAIL: ledger chain broken at sequence 2"},
        {"digest edited", [](std::vector<AuditEntry>& e) { e[2].digest[0] ^= 1; },
         "FAIL: ledger chain broken at sequence 3"},
        {"entry removed", [](std::vector<AuditEntry>& e) { e.erase(e.begin()); },
         "FAIL: ledger chain broken at sequence 1"},
        {"entries swapped", [](std::vector<AuditEntry>& e) { std::swap(e[1], e[2]); },
         "FAIL: ledger chain broken at sequence 2"},
    };
    for (const Case& c : cases) {
        // A new engine for each case, so that numbering starts at 1 and no earlier tampering
        // carries over.
        Engine engine;
        for (const char* v : {"'a'", "'b'", "'c'"}) {
            ASSERT_TRUE(
                execute_sql(engine, std::string("INSERT INTO kivdb_ledger VALUES (") + v + ")").ok);
        }
        c.tamper(engine.audit_entries);
        const QueryResult result = execute_sql(engine, "SELECT VERIFY_LEDGER()");
        // A broken chain is not a failed statement: the query succeeds and the verdict is the
        // single cell it returns.
        ASSERT_TRUE(result.ok) << c.what << ": " << result.message;
        ASSERT_EQ(result.rows.size(), 1U) << c.what;
        EXPECT_EQ(result.rows[0][0], c.answer) << c.what;
    }
}

// The fold starts from 64 '0' characters, which is also the answer for an empty list. Each step
// hashes the previous result followed by the next digest, so d1 and d2 give H(H(zeros + d1) + d2),
// and swapping them changes the result.
TEST(LedgerTables, ChainHashFoldsEveryDigestInOrder) {
    std::vector<AuditEntry> entries(2);
    entries[0].digest = "d1";
    entries[1].digest = "d2";
    const std::string zeros(64, '0');
    EXPECT_EQ(audit_chain_hash({}), zeros);
    EXPECT_EQ(audit_chain_hash(entries), sha256_hex(sha256_hex(zeros + "d1") + "d2"));
    std::swap(entries[0], entries[1]);
    EXPECT_NE(audit_chain_hash(entries), sha256_hex(sha256_hex(zeros + "d1") + "d2"));
}

}  // namespace
}  // namespace kivdb::test
