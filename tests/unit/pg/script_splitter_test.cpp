// Script splitter: which semicolons end statements.
#include "pg/script_splitter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/secret_redaction.h"

namespace kivdb::test {

// Runs hand-written and random SQL text through the splitter and compares the results with fixed
// tables or with the redaction code. split_sql_script yields bare statement texts, while
// read_sql_script yields each text with a may_hold_secret flag. That flag may be true without
// need, but it must not be false for text that redaction would change; chosen statements test this
// rule first, then seeded random scripts. Returned text points into the input string, which must
// therefore outlive the results.
TEST(ScriptSplitter, Statements) {
    // The expected pieces are views of string literals, which live as long as the program, while
    // the input is an owned string that the table keeps alive during the loop. An empty list means
    // that the script holds no statement at all, as for ;; or blanks.
    struct Case {
        std::string text;
        std::vector<std::string_view> statements;
    };
    // A closing semicolon and the blanks around a statement are left out of the expected text, but
    // comments after its first word stay. Some rows need a look past the first semicolon: DECLARE
    // c CURSOR FOR SELECT 1 stands alone when FETCH c or a bare BEGIN; follows, yet n INT; BEGIN
    // OPEN c; END after it makes all of that one block. Likewise BEGIN; is a transaction
    // statement, while BEGIN NULL; opens a block that lasts until its END. In 1$a$ the dollar
    // follows a digit and opens no quoted body, so the semicolon after that row list still splits.
    const Case cases[] = {
        // Plain splitting, blanks and empty statements.
        {"SELECT 1; SELECT 2;", {"SELECT 1", "SELECT 2"}},
        {";;", {}},
        {" \t\n ", {}},
        {"SELECT 1", {"SELECT 1"}},
        {"\xc2\xa0SELECT 1\xe3\x80\x80;\xe2\x80\xa8", {"SELECT 1"}},
        // Quotes, identifiers and dollar bodies hide semicolons.
        {"SELECT 'a;b'; SELECT 2", {"SELECT 'a;b'", "SELECT 2"}},
        {"SELECT 'it''s;'; SELECT 2", {"SELECT 'it''s;'", "SELECT 2"}},
        {"SELECT E'it\\'s;'; SELECT 2", {"SELECT E'it\\'s;'", "SELECT 2"}},
        {"SELECT \"a;b\" FROM t; SELECT 2", {"SELECT \"a;b\" FROM t", "SELECT 2"}},
        {"SELECT \"it's\"; SELECT 2", {"SELECT \"it's\"", "SELECT 2"}},
        {"SELECT $$a;b$$; SELECT 2", {"SELECT $$a;b$$", "SELECT 2"}},
        {"SELECT $fn$ a; $$ ; $fn$; SELECT 2", {"SELECT $fn$ a; $$ ; $fn$", "SELECT 2"}},
        {"SELECT '$$'; SELECT 2", {"SELECT '$$'", "SELECT 2"}},
        {"SELECT $1; SELECT a$b", {"SELECT $1", "SELECT a$b"}},
        // Comments hide semicolons and keywords; comment-only statements vanish.
        {"SELECT 1 -- x; y\n; SELECT 2", {"SELECT 1 -- x; y", "SELECT 2"}},
        {"SELECT /* a; /* nested; */ b; */ 1; SELECT 2",
         {"SELECT /* a; /* nested; */ b; */ 1", "SELECT 2"}},
        {"SELECT 1; -- the end", {"SELECT 1"}},
        {"/* only */; SELECT 1", {"SELECT 1"}},
        {"SELECT 1 -- BEGIN\n; SELECT 2", {"SELECT 1 -- BEGIN", "SELECT 2"}},
        // Transaction statements are not blocks.
        {"BEGIN; INSERT INTO t VALUES (1); COMMIT",
         {"BEGIN", "INSERT INTO t VALUES (1)", "COMMIT"}},
        {"begin transaction; SELECT 1; end", {"begin transaction", "SELECT 1", "end"}},
        {"BEGIN WORK; SELECT 1", {"BEGIN WORK", "SELECT 1"}},
        {"BEGIN ISOLATION LEVEL SERIALIZABLE; SELECT 1",
         {"BEGIN ISOLATION LEVEL SERIALIZABLE", "SELECT 1"}},
        {"BEGIN /* c */; SELECT 1", {"BEGIN /* c */", "SELECT 1"}},
        {"BEGIN", {"BEGIN"}},
        // Keywords are whole words: '_', digits and non-ASCII letters are word characters.
        {"SELECT begin_date FROM t; SELECT 1", {"SELECT begin_date FROM t", "SELECT 1"}},
        {"SELECT x_end, end_x FROM t; SELECT 1", {"SELECT x_end, end_x FROM t", "SELECT 1"}},
        {"SELECT * FROM caf\xc3\xa9; SELECT 1", {"SELECT * FROM caf\xc3\xa9", "SELECT 1"}},
        {"SELECT * FROM \xc3\xa9"
         "begin; SELECT 1",
         {"SELECT * FROM \xc3\xa9"
          "begin",
          "SELECT 1"}},
        // Anonymous blocks.
        {"BEGIN NULL; END; SELECT 1", {"BEGIN NULL; END", "SELECT 1"}},
        {"DECLARE x NUMBER := 5; BEGIN NULL; END; SELECT 1",
         {"DECLARE x NUMBER := 5; BEGIN NULL; END", "SELECT 1"}},
        {"BEGIN IF a THEN b; END IF; LOOP c; END LOOP; END; SELECT 1",
         {"BEGIN IF a THEN b; END IF; LOOP c; END LOOP; END", "SELECT 1"}},
        {"BEGIN CASE x WHEN 1 THEN y; END CASE; z := CASE WHEN a THEN 1 END; END; SELECT 1",
         {"BEGIN CASE x WHEN 1 THEN y; END CASE; z := CASE WHEN a THEN 1 END; END", "SELECT 1"}},
        {"BEGIN DECLARE y int; BEGIN NULL; END; END; SELECT 1",
         {"BEGIN DECLARE y int; BEGIN NULL; END; END", "SELECT 1"}},
        {"DECLARE c CURSOR FOR SELECT 1; FETCH c", {"DECLARE c CURSOR FOR SELECT 1", "FETCH c"}},
        {"DECLARE c CURSOR FOR SELECT 1; n INT; BEGIN OPEN c; END; SELECT 1",
         {"DECLARE c CURSOR FOR SELECT 1; n INT; BEGIN OPEN c; END", "SELECT 1"}},
        {"DECLARE c CURSOR FOR SELECT 1; BEGIN; FETCH c",
         {"DECLARE c CURSOR FOR SELECT 1", "BEGIN", "FETCH c"}},
        {"SELECT CASE WHEN a THEN 1 END; SELECT 2", {"SELECT CASE WHEN a THEN 1 END", "SELECT 2"}},
        // Routines and packages.
        {"CREATE PACKAGE p AS PROCEDURE a; END p; SELECT 1",
         {"CREATE PACKAGE p AS PROCEDURE a; END p", "SELECT 1"}},
        {"CREATE PACKAGE BODY p AS PROCEDURE a IS BEGIN NULL; END; END p; SELECT 1",
         {"CREATE PACKAGE BODY p AS PROCEDURE a IS BEGIN NULL; END; END p", "SELECT 1"}},
        {"CREATE OR REPLACE PACKAGE BODY p IS FUNCTION f RETURN int IS BEGIN RETURN 1; END; "
         "BEGIN init; END p; SELECT 1",
         {"CREATE OR REPLACE PACKAGE BODY p IS FUNCTION f RETURN int IS BEGIN RETURN 1; END; "
          "BEGIN init; END p",
          "SELECT 1"}},
        {"CREATE PROCEDURE p IS BEGIN NULL; END; SELECT 1",
         {"CREATE PROCEDURE p IS BEGIN NULL; END", "SELECT 1"}},
        {"CREATE PROCEDURE p AS BEGIN NULL; END; SELECT 1",
         {"CREATE PROCEDURE p AS BEGIN NULL; END", "SELECT 1"}},
        {"CREATE OR REPLACE FUNCTION f(a int DEFAULT CAST(1 AS int)) RETURN int AS x int; "
         "CURSOR c IS SELECT 1; BEGIN IF x IS NULL THEN RETURN 0; END IF; RETURN a; END; SELECT 1",
         {"CREATE OR REPLACE FUNCTION f(a int DEFAULT CAST(1 AS int)) RETURN int AS x int; "
          "CURSOR c IS SELECT 1; BEGIN IF x IS NULL THEN RETURN 0; END IF; RETURN a; END",
          "SELECT 1"}},
        {"CREATE PROCEDURE p IS PROCEDURE q IS BEGIN NULL; END; BEGIN q; END; SELECT 1",
         {"CREATE PROCEDURE p IS PROCEDURE q IS BEGIN NULL; END; BEGIN q; END", "SELECT 1"}},
        {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql; SELECT 2",
         {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql", "SELECT 2"}},
        {"CREATE FUNCTION f() RETURNS int AS 'SELECT 1;' LANGUAGE sql; SELECT 2",
         {"CREATE FUNCTION f() RETURNS int AS 'SELECT 1;' LANGUAGE sql", "SELECT 2"}},
        {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END; SELECT 2",
         {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; END", "SELECT 2"}},
        {"CREATE TABLE t AS SELECT 1; SELECT 2", {"CREATE TABLE t AS SELECT 1", "SELECT 2"}},
        {"CREATE TYPE t AS OBJECT (a int); SELECT 2",
         {"CREATE TYPE t AS OBJECT (a int)", "SELECT 2"}},
        {"CREATE TRIGGER g FOR INSERT ON t COMPOUND TRIGGER n int; BEFORE STATEMENT IS BEGIN "
         "n := 0; END BEFORE STATEMENT; END g; SELECT 1",
         {"CREATE TRIGGER g FOR INSERT ON t COMPOUND TRIGGER n int; BEFORE STATEMENT IS BEGIN "
          "n := 0; END BEFORE STATEMENT; END g",
          "SELECT 1"}},
        {"CREATE COMPOUND TRIGGER g FOR INSERT ON t BEFORE STATEMENT IS BEGIN NULL; END BEFORE "
         "STATEMENT; AFTER EACH ROW IS BEGIN NULL; END AFTER EACH ROW; END g; SELECT 1",
         {"CREATE COMPOUND TRIGGER g FOR INSERT ON t BEFORE STATEMENT IS BEGIN NULL; END BEFORE "
          "STATEMENT; AFTER EACH ROW IS BEGIN NULL; END AFTER EACH ROW; END g",
          "SELECT 1"}},
        {"CREATE COMPOUND TRIGGER g FOR INSERT ON t COMPOUND TRIGGER BEFORE STATEMENT IS BEGIN "
         "NULL; END BEFORE STATEMENT; END g; SELECT 1",
         {"CREATE COMPOUND TRIGGER g FOR INSERT ON t COMPOUND TRIGGER BEFORE STATEMENT IS BEGIN "
          "NULL; END BEFORE STATEMENT; END g",
          "SELECT 1"}},
        // Row lists after the leading words: numbers, quotes and parentheses as anywhere else.
        {"INSERT INTO t VALUES (1, 2.5, 'a;b', E'c\\';d'), (-2, 'it''s;', 3e5); SELECT 2",
         {"INSERT INTO t VALUES (1, 2.5, 'a;b', E'c\\';d'), (-2, 'it''s;', 3e5)", "SELECT 2"}},
        {"INSERT INTO t VALUES (1), (2) -- c; d\n; SELECT 2",
         {"INSERT INTO t VALUES (1), (2) -- c; d", "SELECT 2"}},
        {"INSERT INTO t VALUES (1, 1$a$); SELECT 2", {"INSERT INTO t VALUES (1, 1$a$)", "SELECT 2"}},
        {"INSERT INTO t SELECT CASE WHEN 1 = 1 THEN 2 END; SELECT 2",
         {"INSERT INTO t SELECT CASE WHEN 1 = 1 THEN 2 END", "SELECT 2"}},
        {"INSERT INTO t VALUES (1, 'open; SELECT 2", {"INSERT INTO t VALUES (1, 'open; SELECT 2"}},
        // Unterminated literals and blocks make the rest one statement.
        {"SELECT 'open; SELECT 2", {"SELECT 'open; SELECT 2"}},
        {"SELECT $$ open; SELECT 2", {"SELECT $$ open; SELECT 2"}},
        {"SELECT 1; /* open; SELECT 2", {"SELECT 1", "/* open; SELECT 2"}},
        {"BEGIN NULL; SELECT 2", {"BEGIN NULL; SELECT 2"}},
        {"SELECT E'\\", {"SELECT E'\\"}},
    };
    for (const auto& c : cases) {
        // Vector equality compares the count, the order and the characters of the pieces, not
        // where they point. EXPECT lets the remaining rows run after a mismatch, and the printed
        // script tells which row failed.
        EXPECT_EQ(qorkiv::split_sql_script(c.text), c.statements) << c.text;
    }
}

// Statements are views into the input, not copies.
TEST(ScriptSplitter, StatementsViewTheInput) {
    // Two blanks follow the first semicolon so that trimming shows in the offset: SELECT 1; fills
    // bytes 0 to 8, the blanks 9 and 10, and SELECT 2 begins at 11. The string is a named variable
    // because the views would dangle if it were a temporary.
    const std::string text = "SELECT 1;  SELECT 2  ";
    const auto statements = qorkiv::split_sql_script(text);
    ASSERT_EQ(statements.size(), 2u);
    // Compares addresses rather than characters, so a copy with equal text would fail.
    EXPECT_EQ(statements[1].data(), text.data() + 11);
}

// Deep nesting and long inputs stay linear and bounded.
TEST(ScriptSplitter, DeepNestingAndNoise) {
    // With 100000 unclosed BEGIN words the semicolon lies inside an open block, so the whole text
    // stays one statement. A reader that used one call frame for each level would risk running out
    // of stack on such input.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "BEGIN ";
    deep += "; SELECT 1";
    EXPECT_EQ(qorkiv::split_sql_script(deep).size(), 1u);
    // END as the first word opens nothing, so however many follow, the semicolon splits and SELECT
    // 1 becomes the second statement. The comments give a search for the next word something to
    // skip; rescanning the rest at each END would make the cost quadratic.
    std::string ends;
    for (int i = 0; i < 100000; ++i) ends += "END /* c */ ";
    ends += "; SELECT 1";
    EXPECT_EQ(qorkiv::split_sql_script(ends).size(), 2u);
    EXPECT_EQ(qorkiv::split_sql_script(std::string(100000, '$')).size(), 1u);
}

// The splitter's signs of a secret spare the redaction its own reading only where that reading
// would have hidden nothing: every statement it passes as secret-free comes out unchanged.
TEST(ScriptSplitter, SignsOfSecrets) {
    // Pairs a statement with the flag it must get. A marker word inside a plain single-quoted
    // literal does not count, as in 'IDENTIFIED BY', but one in a double-quoted name does, as in
    // "Wallet". SET raises the flag as the leading word and not as the clause of an UPDATE. A true
    // flag is no proof of a secret: (SELECT 1) gets one although it holds none.
    const std::pair<std::string, bool> cases[] = {
        {"INSERT INTO t VALUES (1, 2, 'password x', NULL), (-3, 4.5, 'IDENTIFIED BY', true)",
         false},
        {"SELECT passwd, \"a\" FROM t WHERE k = 'set key = x'", false},
        {"UPDATE t SET e = 'x' WHERE a = 1", false},
        // Marker words anywhere outside plain literals, in any case and after digits.
        {"SELECT password FROM t", true},
        {"CREATE USER u IDENTIFIED BY pw", true},
        {"INSERT INTO t VALUES (1, 2, 3, 4, 5, 1$password 'pw')", true},
        {"INSERT INTO t VALUES (1, 2, 3, 4, 5, 1e5, x/*c*/) ", true},
        {"SELECT \"Wallet\" FROM t", true},
        // Leading words that may set one, or none at all.
        {"set my.api_key to pw", true},
        {"ALTER SYSTEM SET client_secret = 'pw'", true},
        {"SET$x = 'pw'", true},
        {"(SELECT 1)", true},
        // Literals and comments the splitter does not read.
        {"SELECT E'a\\' PASSWORD 'pw'", true},
        {"SELECT $$x$$ FROM t", true},
        {"SELECT 1 -- password 'pw'", true},
        {"SELECT 1 /* open", true},
    };
    for (const auto& [text, signs] : cases) {
        const auto statements = qorkiv::read_sql_script(text);
        ASSERT_EQ(statements.size(), 1u) << text;
        EXPECT_EQ(statements[0].may_hold_secret, signs) << text;
        // Redaction is checked only for rows flagged false, because those are the ones that may go
        // without it. A true flag just leads to the full reading, whose result this test does not
        // look at.
        if (!signs) {
            EXPECT_EQ(kivdb::redact_secrets(text), text);
        }
    }
    // Each statement of a script has signs of its own.
    const auto script = qorkiv::read_sql_script("SELECT 1; ALTER USER u PASSWORD pw; SELECT 2");
    // Needed before the three indexed reads below. Only the middle statement holds the word
    // PASSWORD, so its flag must neither reach back to the first statement nor carry over into the
    // third.
    ASSERT_EQ(script.size(), 3u);
    EXPECT_FALSE(script[0].may_hold_secret);
    EXPECT_TRUE(script[1].may_hold_secret);
    EXPECT_FALSE(script[2].may_hold_secret);
}

// Scripts pieced together at random from the pieces secrets, quotes and comments are made of:
// whatever statement the splitter passes as secret-free, the redaction leaves as it is.
TEST(ScriptSplitter, SignsOfSecretsNeverHideOne) {
    // Pieces are joined without separators, so a neighbour can extend a word or close a quote: 1$
    // and password give 1$password, while E' followed by a backslash and a quote leaves the
    // literal open. Blanks are pieces of their own, so marker words appear both whole and glued to
    // others.
    const std::string_view pieces[] = {"INSERT INTO t VALUES (",
                                       "SELECT ",
                                       "SET ",
                                       "ALTER USER u ",
                                       "CREATE ROLE r ",
                                       "password",
                                       "PassWord ",
                                       "identified by ",
                                       "encrypted BY ",
                                       "wallet open ",
                                       "KEYSTORE OPEN ",
                                       "my.key",
                                       " = ",
                                       " TO ",
                                       "1",
                                       "1$",
                                       "$",
                                       "$$",
                                       "$a$",
                                       "'",
                                       "''",
                                       "'pw'",
                                       "E'",
                                       "\\",
                                       "\"",
                                       "--",
                                       "/*",
                                       "*/",
                                       "\n",
                                       " ",
                                       ",",
                                       "(",
                                       ")",
                                       ";",
                                       "-",
                                       ".",
                                       "x",
                                       "\xc3\xa9",
                                       "\xc2\xa0",
                                       "_"};
    // The fixed seed makes a failing script come up again on the next run with the same standard
    // library; uniform_int_distribution may map the same mt19937 output differently in another
    // one.
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    std::uniform_int_distribution<int> length(1, 14);
    for (int i = 0; i < 20000; ++i) {
        std::string script;
        // The length is drawn once, before the pieces, and the counter then runs down to 1, so a
        // script has 1 to 14 pieces and is never empty.
        for (int n = length(random); n > 0; --n) script += pieces[piece(random)];
        for (const qorkiv::ScriptStatement& statement : qorkiv::read_sql_script(script)) {
            if (statement.may_hold_secret) continue;
            // The statement is redacted by itself, because the flag speaks for its own text only.
            // The whole script is printed on a mismatch, since the split depends on what came
            // before the statement.
            ASSERT_EQ(kivdb::redact_secrets(statement.text), statement.text) << script;
        }
    }
}

}  // namespace kivdb::test
