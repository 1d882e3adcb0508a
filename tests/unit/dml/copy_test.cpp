// COPY through the engine: rows checked like INSERT rows, all or nothing, logged so that they
// survive a restart, and the server-file forms with their path rules.
#include "dml/copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "../persistence/log_texts.h"
#include "../persistence/temp_dir.h"
#include "persistence/engine_persistence.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

// The result cell of SQL NULL.
const std::string null(kNullCell);

// Runs a client COPY in two steps: the statement is recognised first, then the data is loaded with
// it. A statement that is not a client COPY comes back as an error result, so the empty optional
// is never dereferenced and the caller's own check fails too.
QueryResult copy_in(Engine& engine, std::string_view statement, std::string_view data) {
    std::optional<CopyStatement> s = client_copy_statement(statement);
    EXPECT_TRUE(s) << statement;
    if (!s) return QueryResult::error("not a client COPY");
    return copy_from_client(engine, *s, data);
}

// A failed query is recorded but does not stop the test; the rows of the failed result are
// returned for the caller to compare.
std::vector<ResultRow> select_rows(Engine& engine, std::string_view sql) {
    QueryResult result = execute_sql(engine, sql);
    EXPECT_TRUE(result.ok) << sql << ": " << result.message;
    return result.rows;
}

// A file that cannot be opened gives an empty string, which then shows up as a mismatch in the
// comparison.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ASSERT leaves only this helper, so the calling test goes on after a failed statement, with the
// failure recorded.
void run(Engine& engine, std::string_view sql) {
    QueryResult result = execute_sql(engine, sql);
    ASSERT_TRUE(result.ok) << sql << ": " << result.message;
}

TEST(Copy, StoresRowsWithColumnListsDefaultsAndTheTextFormat) {
    Engine engine;
    run(engine,
        "CREATE TABLE p (id SERIAL PRIMARY KEY, name TEXT, note TEXT DEFAULT 'none', "
        "n INTEGER)");
    // Columns left out of the list take their defaults: id counts 1, 2 and note becomes 'none'. An
    // explicit \N is stored as NULL.
    QueryResult r = copy_in(engine, "COPY p (name, n) FROM STDIN", "O'Neil\t\\N\na\\tb\t7\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "COPY 2");
    EXPECT_EQ(select_rows(engine, "SELECT id, name, note, n FROM p ORDER BY id"),
              (std::vector<ResultRow>{{"1", "O'Neil", "none", null}, {"2", "a\tb", "none", "7"}}));
}

TEST(Copy, OneBadRowStoresNothingAndNamesItsLine) {
    Engine engine;
    run(engine, "CREATE TABLE k (id INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    run(engine, "INSERT INTO k VALUES (1, 'kept')");
    const std::pair<const char*, const char*> cases[] = {
        {"2\tx\n1\ty\n", "COPY k, line 2: duplicate key value violates unique constraint \"k_pkey\""},
        {"2\tx\n3\t\\N\n", "COPY k, line 2: "},
        {"2\tx\nabc\ty\n", "COPY k, line 2: invalid input syntax for type integer"},
        {"2\tx\n3\n", "COPY k, line 2: missing data for column \"v\""},
        {"2\tx\n3\ty\tz\n", "COPY k, line 2: extra data after last expected column"},
        {"2\tx\n3\ty\n3\tz\n", "COPY k, line 3: duplicate key value violates unique constraint \"k_pkey\""},
    };
    for (const auto& [data, message] : cases) {
        QueryResult r = copy_in(engine, "COPY k FROM STDIN", data);
        ASSERT_FALSE(r.ok) << data;
        // Searching backwards from position 0 can match only there, so this tests for a prefix and
        // lets the message go on with more detail.
        EXPECT_EQ(r.message.rfind(message, 0), 0u) << r.message;
        EXPECT_EQ(select_rows(engine, "SELECT id, v FROM k"),
                  (std::vector<ResultRow>{{"1", "kept"}}));
    }
    // The key structure forgot the rows of the failed COPY: their keys are free.
    QueryResult r = copy_in(engine, "COPY k FROM STDIN", "2\tx\n3\ty\n");
    EXPECT_TRUE(r.ok) << r.message;
}

TEST(Copy, CsvIsParsedAsCsv) {
    Engine engine;
    run(engine, "CREATE TABLE c (id INTEGER, name TEXT, note TEXT)");
    // The header has to be skipped, or "id" would fail as an integer. The first row's note is
    // empty without quotes and becomes NULL, the second's is quoted and stays an empty string.
    QueryResult r = copy_in(engine, "COPY c FROM STDIN WITH (FORMAT csv, HEADER true)",
                            "id,name,note\n1,\"a,b\",\n2,\"it's \"\"q\"\"\",\"\"\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(select_rows(engine, "SELECT id, name, note FROM c ORDER BY id"),
              (std::vector<ResultRow>{{"1", "a,b", null}, {"2", "it's \"q\"", ""}}));
}

TEST(Copy, LoggedRowsSurviveARestartAndInsideATransactionWaitForCommit) {
    // Declared outside the block, so the directory outlives the first engine and the second one
    // can replay its log.
    TempDir dir;
    // Holds what could break a value written out as SQL text and read back: a quote, a backslash,
    // comment marks and a real tab.
    const std::string tricky = "tab\there, quote ' and \\ backslash, -- not a comment, /* */";
    {
        Engine engine;
        ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
        run(engine, "CREATE TABLE s (id SERIAL PRIMARY KEY, t TEXT, n DOUBLE PRECISION)");
        std::string data;
        // Takes the ids 1 to 2500, so the CSV row that follows gets 2501.
        for (int i = 0; i < 2500; ++i) data += "row " + std::to_string(i) + "\t" + "0.5\n";
        ASSERT_TRUE(copy_in(engine, "COPY s (t, n) FROM STDIN", data).ok);
        ASSERT_TRUE(copy_in(engine, "COPY s (t, n) FROM STDIN CSV",
                            "\"tab\there, quote ' and \\ backslash, -- not a comment, /* */\",\n")
                        .ok);
        // The rolled-back row does not use up an id: the committed row after it is expected at
        // 2502.
        run(engine, "BEGIN");
        ASSERT_TRUE(copy_in(engine, "COPY s (t) FROM STDIN", "rolled back\n").ok);
        run(engine, "ROLLBACK");
        run(engine, "BEGIN");
        ASSERT_TRUE(copy_in(engine, "COPY s (t) FROM STDIN", "committed\n").ok);
        run(engine, "COMMIT");
        // A failed COPY leaves nothing in the log either.
        ASSERT_FALSE(copy_in(engine, "COPY s (id, t) FROM STDIN", "9999\tx\n1\tdup\n").ok);
    }
    Engine engine;
    ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
    // Count and highest id agree only if nothing else was replayed: the failed COPY had a row with
    // id 9999, which would show up as the maximum.
    EXPECT_EQ(select_rows(engine, "SELECT COUNT(*), MAX(id) FROM s"),
              (std::vector<ResultRow>{{"2502", "2502"}}));
    EXPECT_EQ(select_rows(engine, "SELECT t, n FROM s WHERE id = 2501"),
              (std::vector<ResultRow>{{tricky, null}}));
    EXPECT_EQ(select_rows(engine, "SELECT t FROM s WHERE id = 2502"),
              (std::vector<ResultRow>{{"committed"}}));
}

// Loads large enough to build their log texts beside the storing of their rows: what is logged
// replays to the rows stored, and a load failing at its last line logs nothing.
TEST(Copy, LargeLoadsLogWhatTheyStoreAndFailedOnesNothing) {
    TempDir dir;
    std::string data;
    // Every seventh row has a NULL text and every fifth a NULL number, and the other texts carry
    // an apostrophe that the log must bring back intact.
    for (int i = 1; i <= 40000; ++i) {
        data += std::to_string(i) + "\t" + (i % 7 == 0 ? "\\N" : "it's row " + std::to_string(i)) +
                (i % 5 == 0 ? "\t\\N\n" : "\t" + std::to_string(i * 3) + "\n");
    }
    // Guards the size this test depends on, should the generated rows ever get shorter.
    ASSERT_GE(data.size(), 512U * 1024U);
    // All 40,000 good rows come before the bad one, so the failure arrives when nearly everything
    // has been processed.
    const std::string bad_tail = data + "40001\tlast\tnot a number\n";
    const std::string query = "SELECT COUNT(*), SUM(n), COUNT(t), MAX(t) FROM l";
    std::vector<ResultRow> loaded;
    {
        Engine engine;
        ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
        run(engine, "CREATE TABLE l (id INTEGER PRIMARY KEY, t TEXT, n INTEGER)");
        // The failing load goes first, into the same table and with the same keys, so the good
        // load after it also shows that the keys were released.
        QueryResult failed = copy_in(engine, "COPY l FROM STDIN", bad_tail);
        ASSERT_FALSE(failed.ok);
        EXPECT_EQ(failed.message.rfind("COPY l, line 40001: invalid input syntax", 0), 0U)
            << failed.message;
        EXPECT_EQ(select_rows(engine, "SELECT COUNT(*) FROM l"), (std::vector<ResultRow>{{"0"}}));
        QueryResult r = copy_in(engine, "COPY l FROM STDIN", data);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.message, "COPY 40000");
        // Kept from the live engine to be compared with the answer after replay.
        loaded = select_rows(engine, query);
    }
    // The load's records stand inside one batch frame, so a crash while they are written
    // leaves none of them to replay.
    const std::vector<std::string> texts = log_texts(dir.path());
    // At least one record before the frame, the opening, one record of rows and the closing.
    ASSERT_GE(texts.size(), 4U);
    EXPECT_EQ(texts[1], kBatchOpenText);
    EXPECT_EQ(texts.back(), kBatchCloseText);
    // A single opening in the whole log means that the failed load left no frame behind.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kBatchOpenText)), 1);
    Engine engine;
    ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
    EXPECT_EQ(select_rows(engine, query), loaded);
    // 39999 divides by neither 7 nor 5, so both values are present, and 39999 * 3 = 119997.
    EXPECT_EQ(select_rows(engine, "SELECT t, n FROM l WHERE id = 39999"),
              (std::vector<ResultRow>{{"it's row 39999", "119997"}}));
}

// Rows too long to share a log record with their neighbours go to records of their own, so a
// load whose rows each fit the log's record limit is logged whole and replays to what it stored.
TEST(Copy, LongRowsGoToLogRecordsOfTheirOwn) {
    TempDir dir;
    // Two such rows side by side hold over 1.2 million bytes of text.
    const std::size_t long_text = 600 * 1024;
    std::string data;
    for (int i = 1; i <= 5; ++i) {
        // The lengths run short, long, short, long, long, so a long row is met after a short one,
        // before a short one and next to another long one.
        const std::size_t length = i == 1 || i == 3 ? 10 : long_text;
        data += std::to_string(i) + "\t" + std::string(length, static_cast<char>('a' + i)) + "\n";
    }
    // Length and first two characters identify a row, as each is filled with its own letter from
    // 'b' to 'f', and a failure does not print the long texts.
    const std::string query = "SELECT id, LENGTH(t), SUBSTR(t, 1, 2) FROM w ORDER BY id";
    const std::vector<ResultRow> want = {{"1", "10", "bb"},
                                         {"2", std::to_string(long_text), "cc"},
                                         {"3", "10", "dd"},
                                         {"4", std::to_string(long_text), "ee"},
                                         {"5", std::to_string(long_text), "ff"}};
    {
        Engine engine;
        ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
        run(engine, "CREATE TABLE w (id INTEGER PRIMARY KEY, t TEXT)");
        const QueryResult r = copy_in(engine, "COPY w FROM STDIN", data);
        ASSERT_TRUE(r.ok) << r.message;
        // Checked before the restart as well, so a mismatch after it points at the log and not at
        // the load.
        EXPECT_EQ(select_rows(engine, query), want);
    }
    Engine engine;
    ASSERT_TRUE(attach_persistence(engine, dir.path()).ok());
    EXPECT_EQ(select_rows(engine, query), want);
}

// Large loads into a plain table read their rows on a thread ahead of storing them, in runs of
// 1,024 rows; a CHECK keeps a table on the one-thread road. Both must store the same rows and fail at the same first
// bad line with the same message, leaving the table as it was.
TEST(Copy, LargeLoadsAnswerAsTheOneThreadRoadDoes) {
    // Builds the same table twice, differing only in the CHECK text. That condition holds for
    // every number these loads contain, so it changes the road taken but never refuses a row
    // itself. Row 0 is there beforehand to be collided with and to be found unharmed.
    const auto make = [](const char* check) {
        auto engine = std::make_unique<Engine>();
        run(*engine, std::string("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT NOT NULL, "
                                 "n BIGINT, UNIQUE (v, n)") +
                         check + ")");
        run(*engine, "INSERT INTO t VALUES (0, 'kept', 0)");
        return engine;
    };
    const std::unique_ptr<Engine> ahead = make("");
    const std::unique_ptr<Engine> sequential = make(", CHECK (n IS NULL OR n > -1)");
    // Line i holds key i; `change` rewrites single lines.
    const auto data_with = [](std::map<int, std::string> change) {
        std::string data;
        for (int i = 1; i <= 30000; ++i) {
            const auto changed = change.find(i);
            data += changed != change.end()
                        ? changed->second
                        : std::to_string(i) + "\tvalue " + std::to_string(i) + "\t" +
                              (i % 3 == 0 ? "\\N" : std::to_string(i * 7)) + "\n";
        }
        return data;
    };
    const std::pair<std::map<int, std::string>, const char*> cases[] = {
        {{{1500, "3\tdup\t1\n"}, {1600, "x\ty\t1\n"}}, "line 1500: duplicate key value violates unique constraint"},
        {{{2500, "2500\tvalue 7\t49\n"}},
         "line 2500: duplicate key value violates unique constraint \"t_v_n_key\""},
        {{{20000, "20000\tv\tnot a number\n"}}, "line 20000: invalid input syntax"},
        {{{1025, "1025\tshort\n"}}, "line 1025: missing data for column \"n\""},
        {{{1024, "1024\ta\t1\textra\n"}}, "line 1024: extra data after last expected"},
        {{{30000, "30000\t\\N\t1\n"}}, "line 30000: null value in column \"v\" of relation"},
        {{{1, "0\tdup of the kept row\t1\n"}}, "line 1: duplicate key value violates unique constraint"},
        {{{29999, std::string("29999\tnul") + '\0' + "here\t1\n"}}, "line 29999: "},
        {{{3000, std::string("3000\tnul") + '\0' + "here\t1\n"}}, "line 3000: "},
        {{{5000, "5000\tv\tnot a number\n"}}, "line 5000: invalid input syntax"},
        // The first bad line wins, in whichever run it falls.
        {{{1100, "1100\tv\tnot a number\n"}, {2100, std::string("2100\t") + '\0' + "\t1\n"}},
         "line 1100: invalid input syntax"},
        {{{1100, std::string("1100\t") + '\0' + "\t1\n"}, {2100, "2100\tv\tnot a number\n"}},
         "line 1100: "},
    };
    for (const auto& [change, message] : cases) {
        const std::string data = data_with(change);
        ASSERT_GE(data.size(), 512U * 1024U);
        const QueryResult got = copy_in(*ahead, "COPY t FROM STDIN", data);
        const QueryResult want = copy_in(*sequential, "COPY t FROM STDIN", data);
        ASSERT_FALSE(got.ok) << message;
        // The whole message must be equal on both roads; the next check ties it to the expected
        // line and cause.
        EXPECT_EQ(got.message, want.message);
        EXPECT_EQ(got.message.rfind(std::string("COPY t, ") + message, 0), 0U) << got.message;
        for (Engine* engine : {ahead.get(), sequential.get()}) {
            // Only row 0 is left, so each case starts from the same table as the one before it.
            EXPECT_EQ(select_rows(*engine, "SELECT COUNT(*) FROM t"),
                      (std::vector<ResultRow>{{"1"}}));
        }
    }
    // The failed loads left their keys free (a key holding a NULL collides with none); CSV with
    // line breaks inside quoted fields loads the same rows on both roads.
    std::string csv;
    // Each row covers two lines of input, so lines and rows no longer match, and every fourth n is
    // left empty to be read as NULL.
    for (int i = 1; i <= 30000; ++i) {
        csv += std::to_string(i) + ",\"two\nlines, " + std::to_string(i) + "\"," +
               (i % 4 == 0 ? "" : std::to_string(i)) + "\n";
    }
    const std::string query = "SELECT COUNT(*), SUM(n), COUNT(n), MAX(v), SUM(LENGTH(v)) FROM t";
    const std::string null_keys = data_with({{2501, "2501\tvalue 3\t\\N\n"}});
    ASSERT_TRUE(copy_in(*ahead, "COPY t FROM STDIN", null_keys).ok);
    ASSERT_TRUE(copy_in(*sequential, "COPY t FROM STDIN", null_keys).ok);
    for (Engine* engine : {ahead.get(), sequential.get()}) {
        // Frees the keys 1 to 30000 for the CSV load and keeps row 0.
        run(*engine, "DELETE FROM t WHERE id > 0");
        const QueryResult r = copy_in(*engine, "COPY t FROM STDIN (FORMAT csv)", csv);
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.message, "COPY 30000");
    }
    // The roads are compared with each other instead of with fixed numbers; the sums and the
    // maximum stand in for comparing all rows.
    EXPECT_EQ(select_rows(*ahead, query), select_rows(*sequential, query));
}

TEST(Copy, ServerFilesRoundTripAndStayOutOfTheDataDirectory) {
    TempDir data;
    TempDir files;
    Engine engine;
    ASSERT_TRUE(attach_persistence(engine, data.path()).ok());
    run(engine, "CREATE TABLE f (id INTEGER, name TEXT)");
    run(engine, "INSERT INTO f VALUES (1, 'a,b'), (2, NULL)");
    // Kept in a second directory, since paths under the engine's own data directory are refused.
    const std::string out = (files.path() / "f.csv").string();
    QueryResult written = execute_sql(engine, "COPY f TO '" + out + "' CSV HEADER");
    ASSERT_TRUE(written.ok) << written.message;
    EXPECT_EQ(written.message, "COPY 2");
    // The comma forces quotes around the name, and the NULL is written as nothing after the comma.
    EXPECT_EQ(file_text(out), "id,name\n1,\"a,b\"\n2,\n");
    struct stat info {};
    ASSERT_EQ(::stat(out.c_str(), &info), 0);
    // Only the owner may read or write the file; the mask drops the file type bits.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    run(engine, "CREATE TABLE g (id INTEGER, name TEXT)");
    // HEADER has to be given again here, or the line of column names would be read as a row.
    QueryResult read = execute_sql(engine, "COPY g FROM '" + out + "' WITH (FORMAT csv, HEADER)");
    ASSERT_TRUE(read.ok) << read.message;
    EXPECT_EQ(select_rows(engine, "SELECT id, name FROM g ORDER BY id"),
              (std::vector<ResultRow>{{"1", "a,b"}, {"2", null}}));

    const std::string query_out = (files.path() / "q.txt").string();
    QueryResult query = execute_sql(
        engine, "COPY (SELECT id * 10, name FROM f ORDER BY id) TO '" + query_out + "'");
    ASSERT_TRUE(query.ok) << query.message;
    // Without options the query form writes text format: tabs between fields, \N for NULL, and no
    // quotes around "a,b".
    EXPECT_EQ(file_text(query_out), "10\ta,b\n20\t\\N\n");

    // The second path starts in the allowed directory and climbs through ".." into the data
    // directory, so comparing the path as written would not catch it. Reading from inside the data
    // directory is refused just as writing is.
    const std::pair<std::string, const char*> refused[] = {
        {"COPY f TO '" + (data.path() / "x.csv").string() + "'", "inside the data directory"},
        {"COPY f TO '" + (files.path() / ".." / data.path().filename() / "wal" / "y").string() +
             "'",
         "inside the data directory"},
        {"COPY g FROM '" + (data.path() / "wal").string() + "'", "inside the data directory"},
        {"COPY f TO 'relative.csv'", "relative path"},
        {"COPY nowhere TO '" + out + "'", "COPY TO: table 'nowhere' not found"},
        {"COPY g FROM '" + (files.path() / "missing").string() + "'", "cannot read"},
    };
    for (const auto& [sql, fragment] : refused) {
        QueryResult r = execute_sql(engine, sql);
        ASSERT_FALSE(r.ok) << sql;
        EXPECT_NE(r.message.find(fragment), std::string::npos) << sql << ": " << r.message;
    }
    // The refusal must come before the file is created, not after.
    EXPECT_FALSE(std::filesystem::exists(data.path() / "x.csv"));
}

TEST(Copy, ToTheClientRendersRowsAndWithoutADoorAnswersAResultSet) {
    Engine engine;
    run(engine, "CREATE TABLE o (id INTEGER, name TEXT)");
    run(engine, "INSERT INTO o VALUES (1, 'x\ty'), (2, NULL)");
    std::optional<CopyStatement> s = client_copy_statement("COPY o TO STDOUT WITH (HEADER)");
    ASSERT_TRUE(s);
    Result<CopyOutData> out = copy_to_client(engine, *s);
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->data, "id\tname\n1\tx\\ty\n2\t\\N\n");
    // The header is not counted as a row, although it has its own entry in the line ends.
    EXPECT_EQ(out->rows, 2u);
    // Offsets just past each line break: "id", tab, "name" and the break make 8 bytes, the next
    // line adds 7 and the last one 5. The tab inside the value counts as two bytes because it is
    // written as \t.
    EXPECT_EQ(out->line_ends, (std::vector<std::size_t>{8, 15, 20}));

    QueryResult set = execute_sql(engine, "COPY o TO STDOUT HEADER");
    ASSERT_TRUE(set.ok) << set.message;
    EXPECT_EQ(set.message, "COPY 2");
    // A result set carries plain cells: the header comes as the first row, the tab is not escaped
    // and NULL is the usual null cell, not \N.
    EXPECT_EQ(set.rows, (std::vector<ResultRow>{{"id", "name"}, {"1", "x\ty"}, {"2", null}}));
    // Run as an ordinary statement, COPY FROM STDIN has no data with it and answers with a bare
    // "COPY" without a row count.
    EXPECT_EQ(execute_sql(engine, "COPY o FROM STDIN").message, "COPY");
    // Only COPY statements with the client as endpoint are recognised: a server file does not
    // qualify, nor does a query that merely contains such text in a literal.
    EXPECT_FALSE(client_copy_statement("COPY o TO '/tmp/x'"));
    EXPECT_FALSE(client_copy_statement("SELECT 'COPY o FROM STDIN'"));
}

}  // namespace
}  // namespace kivdb::test
