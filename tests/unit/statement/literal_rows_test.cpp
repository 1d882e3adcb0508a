// The literal-rows fast path: which texts it takes, and that every answer it gives, with its log
// record and the rows it leaves, is the ordinary road's.
#include "statement/literal_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "state/engine.h"
#include "state/statement_nesting.h"
#include "statement/execute_sql.h"
#include "unit/statement/logged_engine.h"

namespace kivdb::test {
namespace {

// Covers the fast path for INSERT statements whose values are all literals. It works in two
// stages: read_literal_rows judges the text alone and splits it into tuples, then try_literal_rows
// uses an engine to insert them or declines. The first test checks the splitting, the second
// compares each outcome with the ordinary road on a twin engine, and the last shows that an open
// transaction makes the second stage decline. The items may point into the statement text, so that
// text has to outlive them.
TEST(LiteralRows, ReadsOnlyInsertsOfLiterals) {
    struct Case {
        const char* text;
        std::size_t tuples;  // 0: not taken
    };
    const Case cases[] = {
        {"INSERT INTO t VALUES (1, 'a'), (2, 'b')", 2},
        {"insert  into t values(1,'it''s'),(-2.5e3 , NULL) ,( DEFAULT,TRUE)", 3},
        {"INSERT INTO t VALUES ('a,b) (c', 'x''')", 1},
        {"INSERT INTO t VALUES ('')", 1},
        {"INSERT INTO t (a) VALUES (1)", 0},
        {"INSERT INTO s.t VALUES (1)", 0},
        {"INSERT INTO \"t\" VALUES (1)", 0},
        {"INSERT INTO t VALUES (1), (f(2))", 0},
        {"INSERT INTO t VALUES (1 + 2)", 0},
        {"INSERT INTO t VALUES (-(2))", 0},
        {"INSERT INTO t VALUES (E'a\\nb')", 0},
        {"INSERT INTO t VALUES (x)", 0},
        {"INSERT INTO t VALUES ()", 0},
        {"INSERT INTO t VALUES (1),", 0},
        {"INSERT INTO t VALUES (1),,(2)", 0},
        {"INSERT INTO t VALUES (1,)", 0},
        {"INSERT INTO t VALUES ('open)", 0},
        {"INSERT INTO t VALUES (1) RETURNING a", 0},
        {"INSERT INTO t VALUES (1) ON CONFLICT DO NOTHING", 0},
        {"INSERT INTO t SELECT 1", 0},
        {"INSERT INTO t VALUES (1);", 0},
        {"INSERT INTO t VALUES ('a--b')", 0},
        {"INSERT INTOt VALUES (1)", 0},
        {"INSERT INTO t VALUESX (1)", 0},
        {"INSERT TRAIN INTO t VALUES (1)", 0},
    };
    for (const Case& c : cases) {
        const std::optional<LiteralRows> rows = read_literal_rows(c.text);
        // A text not taken and a count of zero look the same here, which is enough because a text
        // that is taken has at least one tuple.
        EXPECT_EQ(rows ? rows->items.tuple_count() : 0U, c.tuples) << c.text;
    }
    // Contents are views of the text but for a string with doubled quotes, which is undoubled.
    const std::optional<LiteralRows> rows =
        read_literal_rows("INSERT INTO t VALUES ('it''s', NULL, 'NULL', 7), ('''', '', 8, 'x')");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->items.tuple_count(), 2U);
    const auto first = rows->items.tuple(0);
    // Guards the indexing of first[1] to first[3] further down.
    ASSERT_EQ(first.size(), 4U);
    ASSERT_EQ(rows->items.tuple(1).size(), 4U);
    std::string contents;
    for (std::size_t t = 0; t < 2; ++t) {
        for (const LiteralItems::Item& item : rows->items.tuple(t)) {
            // The bar after each item keeps empty contents visible: NULL and '' each show up as
            // nothing between two bars.
            contents += std::string(rows->items.content(item)) + "|";
        }
    }
    EXPECT_EQ(contents, "it's||NULL|7|'||8|x|");
    // The content of NULL is empty, just like that of '', so only the kind tells them apart.
    EXPECT_EQ(first[1].kind, ItemValue::Kind::Null);
    // The quoted flag separates the string 'NULL' from the keyword, which has the same letters.
    EXPECT_TRUE(first[2].quoted);
    EXPECT_FALSE(first[3].quoted);
}

// Each table brings a different condition: t has constraints, s a serial key, audited a trigger
// that writes to audit, kept is immutable, tv is a view, and g has an identity that is always
// generated.
struct Side : LoggedEngine {
    Side()
        : LoggedEngine({
              "CREATE TABLE t (id INTEGER PRIMARY KEY, n SMALLINT CHECK (n < 100), "
              "u TEXT UNIQUE, b BIGINT NOT NULL DEFAULT 4, note VARCHAR(5))",
              "CREATE TABLE s (id SERIAL PRIMARY KEY, v TEXT DEFAULT 'd')",
              "CREATE TABLE audited (id INTEGER, note TEXT)",
              "CREATE TABLE audit (what TEXT, id INTEGER)",
              "CREATE TRIGGER tr AFTER INSERT ON audited "
              "EXECUTE 'INSERT INTO audit VALUES (''ins'', NEW.id)'",
              "CREATE IMMUTABLE TABLE kept (id INTEGER)",
              "CREATE VIEW tv AS SELECT * FROM t",
              "CREATE TABLE g (id INTEGER GENERATED ALWAYS AS IDENTITY, v INTEGER)",
              "INSERT INTO t VALUES (1, 10, 'one', 5, 'one')",
          }) {}
};

// Reading audit as well shows whether the trigger fired for each inserted row. That query has no
// ORDER BY, so the order of the trigger's rows is compared too.
std::string tables_image(Engine& engine) {
    std::string image;
    for (const char* query : {"SELECT * FROM t ORDER BY id", "SELECT * FROM s ORDER BY id",
                              "SELECT * FROM audited ORDER BY id", "SELECT * FROM audit",
                              "SELECT * FROM g ORDER BY id"}) {
        image += describe(execute_sql(engine, query)) + "\n";
    }
    return image;
}

TEST(LiteralRows, AnswerAsTheOrdinaryRoadDoes) {
    struct Case {
        const char* sql;
        // True also for statements that fail, as long as this path words the error itself. False
        // covers texts the reader rejects and tables the engine stage will not handle, such as a
        // view.
        bool fast;  // the literal-rows path answers it
    };
    // The first text contains 'ñandú', which is 5 characters but 7 bytes in UTF-8, so both roads
    // must measure VARCHAR(5) in the same way.
    const Case cases[] = {
        {"INSERT INTO t VALUES (2, 20, 'two', 6, 'x'), (3, NULL, 'NULL', DEFAULT, 'ñandú')", true},
        {"insert into t values (4, 1, 'it''s', 1, NULL),(5,2,'',2,'now()')", true},
        {"INSERT INTO t VALUES (6, 1, 'a', 1), (1, 1, 'b', 1)", true},  // duplicate key
        {"INSERT INTO t VALUES (7, 1, 'c', 1), (7, 1, 'd', 1)", true},  // within the statement
        {"INSERT INTO t VALUES (8, 1, 'one', 1)", true},                // UNIQUE text
        {"INSERT INTO t VALUES (9, 500, 'e', 1)", true},                // CHECK
        {"INSERT INTO t VALUES (10, 40000, 'f', 1)", true},             // past SMALLINT
        {"INSERT INTO t VALUES (11, 1, 'g', NULL)", true},              // NOT NULL
        {"INSERT INTO t VALUES (12, 1, 'h', 1, 'toolong')", true},      // VARCHAR(5)
        {"INSERT INTO t VALUES (13, 1, 'i', 1), (14, 'abc', 'j', 1)", true},  // bad integer
        {"INSERT INTO t VALUES (15, 1, 'k', 1, 'x', 9)", true},               // too many values
        {"INSERT INTO t VALUES (16, 1.5, 'l', 9223372036854775807)", true},
        {"INSERT INTO t VALUES (17, TRUE, 'm', 1)", true},
        {"INSERT INTO s VALUES (DEFAULT, 'a'), (NULL, DEFAULT), (10, 'c'), (DEFAULT, 'd')", true},
        {"INSERT INTO audited VALUES (1, 'a'), (2, 'b')", true},
        {"INSERT INTO g VALUES (DEFAULT, 1), (DEFAULT, 2)", true},
        {"INSERT INTO g VALUES (DEFAULT, 3), (9, 4)", true},  // an always identity given
        {"INSERT INTO g (v) VALUES (5)", false},
        {"INSERT INTO kept VALUES (1), (2)", false},
        {"INSERT INTO tv VALUES (20, 1, 'v', 1)", false},
        {"INSERT INTO nosuch VALUES (1), (2)", false},
        {"INSERT INTO t VALUES (21, 1, 'w', 1);", false},
        {"INSERT INTO t VALUES (22, 1, 'a::b', 1)", false},
        {"INSERT INTO t VALUES (23, 1, 'y', 1) RETURNING id", false},
    };
    Side fast;
    Side ordinary;
    for (const Case& c : cases) {
        // A line break after the first word keeps the text off the fast path; normalisation
        // turns it back into a blank.
        std::string slow(c.sql);
        // Swaps one character for another, so each case needs a blank; with none, the index would
        // be npos.
        slow[slow.find(' ')] = '\n';
        const std::size_t logged = fast.log.size();
        std::optional<QueryResult> direct;
        {
            // In a statement frame as execute_sql opens one; a declined text has left nothing
            // behind and takes the whole road.
            StatementScope scope(fast.engine);
            // Reading needs no engine. A text such as the insert into kept has an acceptable
            // shape, so it is turned down only in the next call, which can look at the table.
            if (const std::optional<LiteralRows> rows = read_literal_rows(c.sql)) {
                direct = try_literal_rows(fast.engine, c.sql, *rows);
            }
            // A declined text closes the frame as unsuccessful, just as a failed insert does.
            scope.finish(direct && direct->ok);
        }
        EXPECT_EQ(direct.has_value(), c.fast) << c.sql;
        // Moving the result out leaves the optional engaged, so the test of direct below still
        // tells whether the fast path answered.
        const QueryResult via_fast = direct ? std::move(*direct) : execute_sql(fast.engine, c.sql);
        const QueryResult via_ordinary = execute_sql(ordinary.engine, slow);
        EXPECT_EQ(describe(via_fast), describe(via_ordinary)) << c.sql;
        // A statement must fail as a whole: for keys 6 and 1, the duplicate 1 must not leave row 6
        // on one side only. The image also shows generated ids, so an identity counter moved on by
        // a failed insert on one road alone would appear in the next insert into g.
        EXPECT_EQ(tables_image(fast.engine), tables_image(ordinary.engine)) << c.sql;
        if (direct) {
            // One record per statement, not per row: two tuples still add 1, and so does the
            // insert that fires the trigger.
            EXPECT_EQ(fast.log.size() - logged, via_fast.ok ? 1U : 0U) << c.sql;
        }
    }
    // Compares the records themselves, not just how many there are, across all the cases.
    EXPECT_EQ(fast.log, ordinary.log);
}

TEST(LiteralRows, DeclinesInsideTransactions) {
    Side side;
    ASSERT_TRUE(execute_sql(side.engine, "BEGIN").ok);
    // Both tuples would be taken outside a transaction, so the open transaction is the reason for
    // declining.
    const char* sql = "INSERT INTO t VALUES (2, 1, 'b', 1), (3, 1, 'c', 1)";
    const std::optional<LiteralRows> rows = read_literal_rows(sql);
    // Shows that the reader accepts the text, and makes the dereference of rows below valid.
    ASSERT_TRUE(rows);
    {
        StatementScope scope(side.engine);
        // An empty optional means declined; an error result would count as an answer and fail this
        // check.
        EXPECT_FALSE(try_literal_rows(side.engine, sql, *rows));
        scope.finish(true);
    }
    // The same keys 2 and 3 go in here, which would be a duplicate key error if the declined
    // attempt had left rows behind.
    ASSERT_TRUE(execute_sql(side.engine, sql).ok);
    ASSERT_TRUE(execute_sql(side.engine, "ROLLBACK").ok);
    // Only the row from the setup remains after ROLLBACK. The at calls throw if the query returned
    // no row, instead of reading out of bounds.
    EXPECT_EQ(execute_sql(side.engine, "SELECT count(*) FROM t").rows.at(0).at(0), "1");
}

}  // namespace
}  // namespace kivdb::test
