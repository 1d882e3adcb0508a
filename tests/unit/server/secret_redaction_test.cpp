// Secret redaction in statement texts.
#include "pg/secret_redaction.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::test {

// Runs redact_secrets over pairs of statement text and expected result, covering both secrets that
// must be masked and lookalikes that must stay. Whole strings are compared, so the text around a
// secret has to survive unchanged, including its letter case, blanks and comments.
TEST(SecretRedaction, HidesQuotedSecrets) {
    // Each pair is input, then expected output. The mask has a fixed length and so does not show
    // how long the secret was. Double quotes are kept, while dollar-quoted and E'' values become
    // '***'. A bare word becomes *** after PASSWORD or IDENTIFIED BY, but '***' in a SET. Doubled
    // or backslash-escaped quotes belong to the value, so 'it''s' is masked whole, and an
    // unterminated literal is masked to its end and closed. Markers count only as whole words
    // outside strings and comments: passwords stays, and so does password followed by FROM.
    const std::pair<std::string, std::string> cases[] = {
        {"CREATE USER bob PASSWORD 'hunter2'", "CREATE USER bob PASSWORD '***'"},
        {"alter user x with password = 'it''s'", "alter user x with password = '***'"},
        {"CREATE USER u IDENTIFIED BY \"pw\"", "CREATE USER u IDENTIFIED BY \"***\""},
        {"BACKUP DATABASE TO '/b' ENCRYPTED  BY 'k1'",
         "BACKUP DATABASE TO '/b' ENCRYPTED  BY '***'"},
        {"RESTORE DATABASE FROM '/b' DECRYPTED BY 'k2'",
         "RESTORE DATABASE FROM '/b' DECRYPTED BY '***'"},
        {"ALTER SYSTEM SET WALLET OPEN 'quimbo2'", "ALTER SYSTEM SET WALLET OPEN '***'"},
        {"administer keystore open 's3'", "administer keystore open '***'"},
        {"SELECT 'password ''x''' FROM t", "SELECT 'password ''x''' FROM t"},
        {"SELECT passwords FROM t WHERE a = 'b'", "SELECT passwords FROM t WHERE a = 'b'"},
        {"-- password 'x'\nSELECT 1", "-- password 'x'\nSELECT 1"},
        {"CREATE USER u PASSWORD 'unterminated", "CREATE USER u PASSWORD '***'"},
        {"SELECT 1", "SELECT 1"},
        {"ALTER USER carol PASSWORD hunter2", "ALTER USER carol PASSWORD ***"},
        {"alter role carol password hunter2 LOGIN", "alter role carol password *** LOGIN"},
        {"SELECT password FROM t", "SELECT password FROM t"},
        // Whatever surrounds the value: comments, dollar quotes, E'' and bare words.
        {"CREATE USER fay WITH PASSWORD /* c */ 'pw1'", "CREATE USER fay WITH PASSWORD /* c */ '***'"},
        {"CREATE USER fay WITH PASSWORD $$pw2$$", "CREATE USER fay WITH PASSWORD '***'"},
        {"CREATE USER fay WITH PASSWORD $t$pw3$t$ LOGIN", "CREATE USER fay WITH PASSWORD '***' LOGIN"},
        {"CREATE USER fay WITH PASSWORD E'pw\\'4'", "CREATE USER fay WITH PASSWORD '***'"},
        {"CREATE USER fay IDENTIFIED BY pw5", "CREATE USER fay IDENTIFIED BY ***"},
        {"ALTER ROLE fay PASSWORD -- c\n 'pw6'", "ALTER ROLE fay PASSWORD -- c\n '***'"},
        // Settings whose name holds a secret word, in any spelling of SET.
        {"SET password = 'pw7'", "SET password = '***'"},
        {"set my.api_key to pw8", "set my.api_key to '***'"},
        {"ALTER SYSTEM SET client_secret = 'pw9'", "ALTER SYSTEM SET client_secret = '***'"},
        {"SET search_path = 'a'", "SET search_path = 'a'"},
        {"/* c */ SET my.secret = 'pw10'", "/* c */ SET my.secret = '***'"},
        {" \n-- c\nalter session set key_x = pw11", " \n-- c\nalter session set key_x = '***'"},
        {"INSERT INTO t VALUES (1, 'set key = x')", "INSERT INTO t VALUES (1, 'set key = x')"},
        // A marker inside a quoted name is no marker.
        {"SELECT \"password\" FROM t", "SELECT \"password\" FROM t"},
    };
    // The input is printed on a mismatch, as it alone identifies the failing pair.
    for (const auto& [in, out] : cases) EXPECT_EQ(qorkiv::redact_secrets(in), out) << in;
}

}  // namespace kivdb::test
