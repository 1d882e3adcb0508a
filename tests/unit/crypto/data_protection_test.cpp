// Data protection in the engine: field fingerprints and column keys, the row cap's archive
// chain, the insert chain of immutable tables, and the protection marks across a restart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../persistence/attached_engine.h"
#include "../persistence/temp_dir.h"
#include "crypto/field_dna.h"
#include "crypto/hex.h"
#include "crypto/sha256.h"
#include "crypto/siphash.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// Drives the engine through SQL and compares its protection state with values worked out
// independently here. This helper fails on a statement that should succeed; it must return void
// for ASSERT, and a failure leaves only the helper, so the calling test goes on. The fingerprint
// and key tests call the crypto functions directly, while the chain and mark tests read the
// engine's fields after running statements. Expected chain heads and links are recomputed from row
// ids or statement texts.
void run(Engine& engine, const std::string& sql) {
    const QueryResult r = execute_sql(engine, sql);
    ASSERT_TRUE(r.ok) << sql << ": " << r.message;
}

std::string digest_hex(const DnaDigest& d) { return bytes_to_hex(d); }

// The chain rule, written out again: batch hash over the evicted ids as 8 bytes little-endian
// each, link over the previous link and the batch hash.
std::uint64_t expected_head(const SipHashKey& key,
                            const std::vector<std::vector<std::int64_t>>& batches) {
    // Shifting puts the lowest byte first whatever the machine's own byte order, so the hash input
    // is the same everywhere.
    auto le = [](std::vector<std::uint8_t>& out, std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // The chain starts from zero, which is also the head reported when nothing has been archived.
    std::uint64_t head = 0;
    for (const auto& ids : batches) {
        std::vector<std::uint8_t> rows;
        for (std::int64_t id : ids) le(rows, static_cast<std::uint64_t>(id));
        // A link is hashed from 16 bytes: the previous head, then the batch hash. Each head
        // therefore depends on all batches before it, and swapping the two parts would change the
        // result.
        std::vector<std::uint8_t> link;
        le(link, head);
        le(link, siphash24(key, rows));
        head = siphash24(key, link);
    }
    return head;
}

// Both ends are included, so ids(1, 50) has 50 entries; the list is empty when from is greater
// than to.
std::vector<std::int64_t> ids(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = from; i <= to; ++i) out.push_back(i);
    return out;
}

}  // namespace

// The hash input is the counted part of the first text, the counted part of the second, then all
// 64 bytes of the block. Bytes past a counted length must have no effect.
TEST(FieldDna, FingerprintCoversCountedTextBytesAndTheWholeBlock) {
    FieldDnaRecord zero;
    compute_field_dna(zero);
    EXPECT_EQ(zero.computed, 1);
    // SHA-256 of 64 zero bytes: both lengths are zero, so only the block contributes.
    EXPECT_EQ(digest_hex(zero.fingerprint),
              "f5a5fd42d16a20302798ef6ed309979b43003d2320d9f0e8ea9831a92759fb4b");

    FieldDnaRecord texts;
    texts.first_text[0] = 'a';
    texts.first_text[1] = 'b';
    texts.first_text[2] = 'c';
    texts.first_text[3] = 'X';  // beyond the counted length
    texts.first_length = 3;
    texts.block[63] = 7;
    compute_field_dna(texts);
    // The zeros need the counted string constructor, since a literal would stop at the first one.
    // The input is 3 + 63 + 1 = 67 bytes.
    std::string input = "abc" + std::string(63, '\0') + '\x07';
    EXPECT_EQ(digest_hex(texts.fingerprint), sha256_hex(input));

    FieldDnaRecord full;
    full.first_length = 64;
    full.second_length = 64;
    compute_field_dna(full);
    // Both texts at their tested length of 64 plus the 64-byte block give 192 bytes, all zero.
    EXPECT_EQ(digest_hex(full.fingerprint), sha256_hex(std::string(192, '\0')));
}

TEST(FieldDna, FirstKeyBindsEveryInputAndSecondKeyOnlyTheFirst) {
    FieldDnaRecord record;
    compute_field_dna(record);
    // The fingerprint stays fixed, so differences between keys come only from the four arguments.
    auto derive = [&](std::uint16_t table, std::uint8_t column, std::uint32_t salt,
                      std::uint64_t time) {
        DnaColumnKey key;
        derive_dna_column_key(key, record.fingerprint, table, column, salt, time);
        EXPECT_EQ(key.derived, 1);
        return key;
    };
    const DnaColumnKey base = derive(1, 2, 3, 4);
    // Each variant changes exactly one argument, so an input left out of the derivation would show
    // up as an equal key.
    for (const DnaColumnKey& other :
         {derive(9, 2, 3, 4), derive(1, 9, 3, 4), derive(1, 2, 9, 4), derive(1, 2, 3, 9)}) {
        EXPECT_NE(other.first_key, base.first_key);
        EXPECT_NE(other.second_key, base.second_key);
    }
    // Repeating the same inputs must give the same key; a random part would make the key
    // impossible to derive again.
    EXPECT_EQ(derive(1, 2, 3, 4).second_key, base.second_key);
    EXPECT_NE(base.first_key, base.second_key);
}

// With a threshold of 100, reaching 100 rows moves the oldest 50 out as one batch. That happens at
// ids 100 and 150, so batches 1 to 50 and 51 to 100 are archived and 101 to 150 remain.
TEST(ArchiveChain, RowCapFoldsEvictedBatchesIntoAVerifiableChain) {
    Engine engine;
    const QueryResult empty = execute_sql(engine, "VERIFY KIVPOUND CHAIN");
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(empty.rows, (std::vector<ResultRow>{{"EMPTY", "0", "0", "0x0000000000000000"}}));

    // The key is fixed before the first insert because expected_head must hash with the same key
    // as the engine.
    engine.archive_chain.key = *parse_siphash_key("000102030405060708090a0b0c0d0e0f");
    engine.archive_chain.key_set = true;
    run(engine, "SET kivpound_enabled = true");
    run(engine, "SET kivpound_threshold = 100");
    run(engine, "CREATE TABLE history (id INTEGER)");
    for (int i = 1; i <= 150; ++i)
        run(engine, "INSERT INTO history VALUES (" + std::to_string(i) + ")");

    const QueryResult kept = execute_sql(engine, "SELECT COUNT(*), MIN(id), MAX(id) FROM history");
    EXPECT_EQ(kept.rows, (std::vector<ResultRow>{{"50", "101", "150"}}));
    const QueryResult verified = execute_sql(engine, "VERIFY KIVPOUND CHAIN");
    ASSERT_TRUE(verified.ok) << verified.message;
    EXPECT_EQ(verified.message, "VERIFY KIVPOUND CHAIN");
    // Room for 0x, sixteen hex digits and the closing zero byte.
    char head[19];
    std::snprintf(head, sizeof head, "0x%016llx",
                  static_cast<unsigned long long>(
                      expected_head(engine.archive_chain.key, {ids(1, 50), ids(51, 100)})));
    // The columns are the status, the number of batches, the number of archived rows and the head.
    EXPECT_EQ(verified.rows, (std::vector<ResultRow>{{"VERIFIED", "2", "100", head}}));

    // A changed batch, and a head that lost its last link, are both caught.
    engine.archive_chain.batches[1].batch_hash ^= 1;
    QueryResult broken = execute_sql(engine, "VERIFY KIVPOUND CHAIN");
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.message, "CHAIN BREAK at batch 1");
    // This has to stop the test on failure, since the next lines index the first row.
    ASSERT_EQ(broken.rows.size(), 1U);
    EXPECT_EQ(broken.rows[0][0], "TAMPERED");
    EXPECT_EQ(broken.rows[0][1], "1");
    // Flipping the same bit again restores the batch, so the next check sees only the missing one.
    engine.archive_chain.batches[1].batch_hash ^= 1;
    engine.archive_chain.batches.pop_back();
    broken = execute_sql(engine, "VERIFY KIVPOUND CHAIN");
    // Batch 0 still verifies, but the stored head belongs to two batches, so the break is reported
    // at index 1, where the lost batch was.
    EXPECT_EQ(broken.message, "CHAIN BREAK at batch 1");
}

// The 120 rows exceed the threshold inside an open transaction. If the cap ran there, rows would
// already have been moved out when ROLLBACK has to undo the insert.
TEST(ArchiveChain, CapWaitsOutsideItsOwnStatementSoRollbackRestoresEveryRow) {
    Engine engine;
    run(engine, "SET kivpound_enabled = true");
    run(engine, "SET kivpound_threshold = 100");
    run(engine, "CREATE TABLE history (id INTEGER PRIMARY KEY)");
    run(engine, "BEGIN");
    run(engine, "INSERT INTO history SELECT * FROM generate_series(1, 120)");
    run(engine, "ROLLBACK");
    EXPECT_EQ(execute_sql(engine, "SELECT COUNT(*) FROM history").rows[0][0], "0");
    // The next INSERT of its own runs the cap; the key index follows the moved rows.
    run(engine, "INSERT INTO history SELECT * FROM generate_series(1, 120)");
    EXPECT_EQ(execute_sql(engine, "SELECT COUNT(*) FROM history").rows[0][0], "50");
    // Id 120 is among the 50 newest rows that stay, so it is refused as a duplicate, while id 1
    // was moved out and its key can be used again below.
    EXPECT_FALSE(execute_sql(engine, "INSERT INTO history VALUES (120)").ok);
    run(engine, "INSERT INTO history VALUES (1)");
}

TEST(ImmutableChain, LinksEachInsertTextToTheOneBefore) {
    Engine engine;
    run(engine, "CREATE IMMUTABLE TABLE Ledger (id INTEGER)");
    run(engine, "CREATE TABLE plain (id INTEGER)");
    run(engine, "INSERT INTO Ledger VALUES (1)");
    run(engine, "INSERT INTO ledger VALUES (2)");
    run(engine, "INSERT INTO plain VALUES (3)");
    // Only the immutable table has a chain. The size is checked before the lookup below, because
    // operator[] would add an empty entry for a missing name.
    ASSERT_EQ(engine.table_chains.size(), 1U);
    const std::vector<std::string>& links = engine.table_chains["ledger"];
    ASSERT_EQ(links.size(), 2U);
    // The first link hashes sixteen zero characters followed by the statement exactly as typed, so
    // Ledger keeps its capital here although the chain is stored under the lower-case name.
    const std::string first = sha256_hex("0000000000000000INSERT INTO Ledger VALUES (1)");
    EXPECT_EQ(links[0], first);
    // The previous link enters as its hex text, not as raw bytes.
    EXPECT_EQ(links[1], sha256_hex(first + "INSERT INTO ledger VALUES (2)"));
    EXPECT_FALSE(execute_sql(engine, "UPDATE ledger SET id = 5").ok);
}

// Marks are set on both sides of a checkpoint, so after the restart some must come from the
// checkpoint and others from replaying the statements logged after it.
TEST(ProtectionMarks, SurviveCheckpointAndRestart) {
    TempDir dir;
    {
        auto engine = attached(dir);
        run(*engine, "CREATE TABLE orders (id INTEGER, total INTEGER)");
        // The wallet has to be open before a column can be marked encrypted; the refusal after
        // WALLET CLOSE below shows the other side.
        run(*engine, "ALTER SYSTEM SET WALLET OPEN 'pass'");
        run(*engine, "ALTER TABLE orders ALTER COLUMN total SET ENCRYPTED");
        run(*engine, "CREATE DNA TABLE secrets (a INTEGER, b TEXT)");
        run(*engine, "CREATE IMMUTABLE TABLE kept (id INTEGER)");
        ASSERT_TRUE(checkpoint_now(*engine).ok());
        run(*engine, "CREATE IMMUTABLE TABLE later (id INTEGER)");
        run(*engine, "ALTER TABLE Orders ALTER COLUMN Total SET DNA");
        run(*engine, "ALTER SYSTEM SET WALLET CLOSE");
        EXPECT_FALSE(execute_sql(*engine, "ALTER TABLE orders ALTER COLUMN id SET ENCRYPTED").ok);
    }
    // The first engine is destroyed at the end of the block above, before a second one attaches to
    // the same directory.
    auto engine = attached(dir);
    EXPECT_EQ(engine->wallet_status, "CLOSED");
    // The closed wallet does not remove the mark; only setting new ones is refused.
    EXPECT_EQ(engine->encrypted_columns, (std::vector<std::string>{"orders:total"}));
    // Order matters in this comparison: the columns of the DNA table come first, then
    // orders.total, which was marked after the checkpoint and is stored in lower case.
    const DnaColumns want = {{"secrets", "a"}, {"secrets", "b"}, {"orders", "total"}};
    EXPECT_EQ(engine->dna_columns, want);
    EXPECT_TRUE(execute_sql(*engine, "INSERT INTO secrets VALUES (1, 'x')").ok);
    // Immutable from the checkpoint's re-logged mark and from the replayed CREATE alike.
    for (const char* table : {"kept", "later"}) {
        // Inserting is still allowed on an immutable table, and it gives the DELETE below a row to
        // be refused on.
        run(*engine, std::string("INSERT INTO ") + table + " VALUES (1)");
        EXPECT_FALSE(execute_sql(*engine, std::string("DELETE FROM ") + table).ok) << table;
    }
}

}  // namespace kivdb::test
