// Secret redaction and transaction recognition on statement texts.
#include <gtest/gtest.h>

#include <string>

#include "pg/secret_redaction.h"
#include "pg/transaction_words.h"

namespace kivdb::test {

// Table tests check two functions that work on statement text alone, with no engine or session:
// one masks quoted secrets, the other tells whether a statement opens or closes a transaction.
TEST(SecretRedaction, HidesQuotedSecrets) {
    // A quoted value is masked when a phrase such as PASSWORD or ENCRYPTED BY precedes it, in
    // upper or lower case. The same word in a literal, a comment or a longer word like passwords
    // changes nothing. A doubled quote belongs to the secret, and an unterminated secret is masked
    // to the end.
    const std::pair<std::string, std::string> cases[] = {
        {"CREATE USER bob PASSWORD 'hunter2'", "CREATE USER bob PASSWORD '***'"},
        {"alter user x with password = 'it''s'", "alter user x with password = '***'"},
        {"CREATE USER u IDENTIFIED BY \"pw\"", "CREATE USER u IDENTIFIED BY \"***\""},
        {"BACKUP DATABASE TO '/b' ENCRYPTED  BY 'k1'",
         "BACKUP DATABASE TO '/b' ENCRYPTED  BY '***'"},
        {"RESTORE DATABASE FROM '/b' DECRYPTED BY 'k2'",
         "RESTORE DATABASE FROM '/b' DECRYPTED BY '***'"},
        {"SELECT 'password ''x''' FROM t", "SELECT 'password ''x''' FROM t"},
        {"SELECT passwords FROM t WHERE a = 'b'", "SELECT passwords FROM t WHERE a = 'b'"},
        {"-- password 'x'\nSELECT 1", "-- password 'x'\nSELECT 1"},
        {"CREATE USER u PASSWORD 'unterminated", "CREATE USER u PASSWORD '***'"},
        {"SELECT 1", "SELECT 1"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qorkiv::redact_secrets(in), out) << in;
}

TEST(TransactionWords, OpensAndCloses) {
    using qorkiv::TransactionEffect;
    // BEGIN NULL starts a procedural block and END LOOP closes a loop, so neither touches a
    // transaction. ROLLBACK TO SAVEPOINT leaves the transaction open.
    const std::pair<std::string, TransactionEffect> cases[] = {
        {"BEGIN", TransactionEffect::Opens},
        {"begin;", TransactionEffect::Opens},
        {"BEGIN TRANSACTION", TransactionEffect::Opens},
        {"start transaction", TransactionEffect::Opens},
        {"BEGIN NULL; END", TransactionEffect::None},
        {"COMMIT", TransactionEffect::Closes},
        {"end", TransactionEffect::Closes},
        {"END LOOP", TransactionEffect::None},
        {"ROLLBACK", TransactionEffect::Closes},
        {"ROLLBACK TO SAVEPOINT a", TransactionEffect::None},
        {"abort", TransactionEffect::Closes},
        {"SELECT 1", TransactionEffect::None},
    };
    for (const auto& [sql, effect] : cases)
        EXPECT_EQ(qorkiv::transaction_effect(sql), effect) << sql;
}

}  // namespace kivdb::test
