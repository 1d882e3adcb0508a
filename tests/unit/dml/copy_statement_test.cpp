// COPY statements and their data: the statement parser, the text and CSV readers and writers.
#include "dml/copy_statement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dml/copy_format.h"

namespace kivdb::test {
namespace {

using Fields = std::vector<std::optional<std::string>>;

// Parses each spelling and compares all the parsed parts, so a case also pins the defaults it does
// not mention: tab and \N for text, comma and an empty NULL text for CSV, and no header in either.
TEST(CopyStatement, ReadsTheFormsAndOptions) {
    struct Case {
        const char* text;
        const char* table;
        std::vector<std::string> columns;
        CopyDirection direction;
        CopyEndpoint endpoint;
        // Empty when the endpoint is the client; only the server-file form carries a path.
        const char* path;
        CopyFormat format;
        char delimiter;
        const char* null_text;
        bool header;
    };
    // The spellings mix upper and lower case keywords, options in parentheses with or without
    // WITH, and the older bare options such as CSV HEADER. A quoted column keeps its case and its
    // space, a doubled quote in a path becomes one, E'\t' is decoded to a real tab, and a closing
    // semicolon is accepted. FREEZE is accepted too, with the other options left at their
    // defaults.
    const Case cases[] = {
        {"COPY t FROM STDIN",
         "t",
         {},
         CopyDirection::From,
         CopyEndpoint::Client,
         "",
         CopyFormat::Text,
         '\t',
         "\\N",
         false},
        {"copy pgbench_accounts from stdin with (freeze on)",
         "pgbench_accounts",
         {},
         CopyDirection::From,
         CopyEndpoint::Client,
         "",
         CopyFormat::Text,
         '\t',
         "\\N",
         false},
        {"COPY t (a, \"B c\") FROM STDIN WITH (FORMAT csv, HEADER true, NULL 'x')",
         "t",
         {"a", "B c"},
         CopyDirection::From,
         CopyEndpoint::Client,
         "",
         CopyFormat::Csv,
         ',',
         "x",
         true},
        {"COPY public.t TO '/tmp/o''k.csv' WITH CSV HEADER",
         "public.t",
         {},
         CopyDirection::To,
         CopyEndpoint::File,
         "/tmp/o'k.csv",
         CopyFormat::Csv,
         ',',
         "",
         true},
        {"COPY t TO STDOUT DELIMITER AS '|' NULL AS ''",
         "t",
         {},
         CopyDirection::To,
         CopyEndpoint::Client,
         "",
         CopyFormat::Text,
         '|',
         "",
         false},
        {"COPY t FROM STDIN (DELIMITER E'\\t', FORMAT text);",
         "t",
         {},
         CopyDirection::From,
         CopyEndpoint::Client,
         "",
         CopyFormat::Text,
         '\t',
         "\\N",
         false},
    };
    for (const Case& c : cases) {
        Result<CopyStatement> s = parse_copy_statement(c.text);
        // Stops here on a failed parse, since the checks below reach into the parsed statement.
        ASSERT_TRUE(s.ok()) << c.text << ": " << s.error();
        EXPECT_EQ(s->table, c.table) << c.text;
        EXPECT_EQ(s->columns, c.columns) << c.text;
        EXPECT_EQ(s->direction, c.direction) << c.text;
        EXPECT_EQ(s->endpoint, c.endpoint) << c.text;
        EXPECT_EQ(s->path, c.path) << c.text;
        EXPECT_EQ(s->options.format, c.format) << c.text;
        EXPECT_EQ(s->options.delimiter, c.delimiter) << c.text;
        EXPECT_EQ(s->options.null_text, c.null_text) << c.text;
        EXPECT_EQ(s->options.header, c.header) << c.text;
    }
}

// The closing parenthesis of the query has to be found by balance and with string literals
// skipped: both the ')' literal and the nested (a > 1) come before the real end. The stored query
// has lost its outer parentheses, and the table name stays empty.
TEST(CopyStatement, ReadsAQueryInParentheses) {
    Result<CopyStatement> s =
        parse_copy_statement("COPY (SELECT a, ')' FROM t WHERE (a > 1)) TO '/tmp/q.txt'");
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->query, "SELECT a, ')' FROM t WHERE (a > 1)");
    EXPECT_TRUE(s->table.empty());
    EXPECT_EQ(s->path, "/tmp/q.txt");
}

TEST(CopyStatement, RefusesWhatItCannotDo) {
    // Each text is paired with a piece of the message it must give, so a refusal for some other
    // reason fails the test. QUOTE '''' is a valid single character and is refused only because
    // the format is text; QUOTE ',' is refused because it equals the default CSV delimiter.
    const std::pair<const char*, const char*> cases[] = {
        {"COPY t FROM STDIN WITH (FORMAT binary)", "binary"},
        {"COPY t FROM STDIN BINARY", "binary"},
        {"COPY t FROM PROGRAM 'ls'", "PROGRAM"},
        {"COPY (SELECT 1) FROM STDIN", "needs a table"},
        {"COPY t FROM STDIN WITH (DELIMITER ';;')", "single one-byte"},
        {"COPY t FROM STDIN WITH (QUOTE '''')", "only in CSV mode"},
        {"COPY t FROM STDIN WITH (FORMAT csv, QUOTE ',')", "must be different"},
        {"COPY t FROM STDIN WITH (FORCE_QUOTE *)", "not supported"},
        {"COPY t FROM STDIN WHERE a > 1", "WHERE"},
        {"COPY t FROM STDIN WITH (ENCODING 'LATIN1')", "encoding"},
        {"COPY t INTO STDIN", "syntax error"},
        {"COPY t TO STDIN", "syntax error"},
        {"COPY t FROM STDIN trailing", "not supported"},
    };
    for (const auto& [text, fragment] : cases) {
        Result<CopyStatement> s = parse_copy_statement(text);
        ASSERT_FALSE(s.ok()) << text;
        EXPECT_NE(s.error().find(fragment), std::string::npos) << text << ": " << s.error();
    }
}

// Gets reader and writer options through the statement parser, so the tests use the defaults a
// real statement would have. It uses EXPECT because ASSERT cannot return from a function with a
// value; a failed parse is recorded and default options are handed back.
CopyOptions options_of(const char* statement) {
    Result<CopyStatement> s = parse_copy_statement(statement);
    EXPECT_TRUE(s.ok()) << statement;
    return s ? s->options : CopyOptions{};
}

// Collects rows until the reader gives none, which happens both at the end of the data and at a
// bad row. Callers must therefore look at the error to tell the two apart.
std::vector<CopyRow> read_all(std::string_view data, const CopyOptions& options,
                              std::optional<CopyDataError>& error) {
    CopyReader reader(data, options);
    std::vector<CopyRow> rows;
    while (std::optional<CopyRow> row = reader.next(error)) rows.push_back(std::move(*row));
    return rows;
}

TEST(CopyReader, ReadsTheTextFormat) {
    const CopyOptions text = options_of("COPY t FROM STDIN");
    std::optional<CopyDataError> error;
    // In the first line the \r belongs to the line end; kept in the field, it would stop \N from
    // being read as NULL. In the second, \101 (octal) and \x41 both spell A, and the tab at the
    // end opens one more field, which is empty and not NULL. In the third, a backslash before a
    // real tab makes that tab data. The \. line ends the data, so "ignored" never becomes a row.
    const std::vector<CopyRow> rows =
        read_all("1\tO'Neil\t\\N\r\n2\ta\\tb\\nc\\\\d\\101\\x41\t\n3\tx\\\ty\tz\n\n\\.\nignored\n",
                 text, error);
    ASSERT_FALSE(error);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].fields, (Fields{"1", "O'Neil", std::nullopt}));
    EXPECT_EQ(rows[1].fields, (Fields{"2", "a\tb\nc\\dAA", ""}));
    EXPECT_EQ(rows[2].fields, (Fields{"3", "x\ty", "z"}));
    EXPECT_EQ(rows[3].fields, (Fields{""}));  // an empty line is one empty field
    EXPECT_EQ(rows[3].line, 4u);
}

TEST(CopyReader, ReadsCsv) {
    const CopyOptions csv = options_of("COPY t FROM STDIN WITH (FORMAT csv, HEADER)");
    std::optional<CopyDataError> error;
    const std::vector<CopyRow> rows = read_all(
        "id,name,note\n1,\"a,b\",\"say \"\"hi\"\"\"\n2,,\"\"\n3,\"two\nlines\",\tx\r\n4,x,y", csv,
        error);
    ASSERT_FALSE(error);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].fields, (Fields{"1", "a,b", "say \"hi\""}));
    // Nothing between two commas is NULL, while a quoted nothing is an empty string.
    EXPECT_EQ(rows[1].fields, (Fields{"2", std::nullopt, ""}));
    EXPECT_EQ(rows[2].fields, (Fields{"3", "two\nlines", "\tx"}));
    EXPECT_EQ(rows[3].fields, (Fields{"4", "x", "y"}));
    EXPECT_EQ(rows[3].line, 6u);
}

TEST(CopyReader, ReportsTheLineOfMalformedData) {
    std::optional<CopyDataError> error;
    read_all("1,a\n2,\"open\n", options_of("COPY t FROM STDIN CSV"), error);
    ASSERT_TRUE(error);
    // The open quote takes in the line break after it, yet the error names the line on which the
    // row began.
    EXPECT_EQ(error->line, 2u);
    EXPECT_EQ(error->message, "unterminated CSV quoted field");
    // Emptied before each case, so that an error left from the last one cannot satisfy the next
    // check.
    error.reset();
    read_all("1\ta\n2\tb\\000c\n", options_of("COPY t FROM STDIN"), error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 2u);
    error.reset();
    // A NUL byte as it is, in a field without any backslash.
    read_all(std::string_view("1\ta\n2\tb\0c\n", 10), options_of("COPY t FROM STDIN"), error);
    // The length of 10 is given because a view made from the bare literal would end at the NUL,
    // after 7 bytes, and the bad byte would never reach the reader.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, 2u);
    // Bytes that are not UTF-8, spelled by an escape in an otherwise plain line or given as they
    // are after lines of valid multi-byte text.
    for (const std::string_view data : {"1\t\xc3\xa9\n2\tb\\xff\n", "1\t\xc3\xa9\n2\tb\xff\n"}) {
        error.reset();
        read_all(data, options_of("COPY t FROM STDIN"), error);
        ASSERT_TRUE(error) << data;
        EXPECT_EQ(error->line, 2u) << data;
        // The same message for both spellings shows that an escape is judged by the byte it stands
        // for.
        EXPECT_EQ(error->message, "invalid byte sequence for encoding \"UTF8\": 0xff") << data;
    }
}

// A loader reads every row into one CopyRow: what the row held before (more fields, a value
// where NULL comes now, NULL where a value comes) must never show through.
TEST(CopyReader, ReadsIntoAReusedRowAsIntoAFreshOne) {
    struct Case {
        const char* statement;
        std::string_view data;
    };
    // The rows shrink and grow: the text data has 3, 2, 1, 4 and 1 fields, with NULLs, empty
    // strings and values changing places. The CSV data does the same with quoted fields, one of
    // them holding a line break.
    const Case cases[] = {
        {"COPY t FROM STDIN", "1\tlong text here\t\\N\n\\N\tb\n\n3\t\t\tx\\ty\n4\n"},
        {"COPY t FROM STDIN CSV", "1,\"long, quoted\",z\n,b\n\"\",\n3,\"two\nlines\",,\n4\n"},
    };
    for (const Case& c : cases) {
        const CopyOptions options = options_of(c.statement);
        std::optional<CopyDataError> fresh_error;
        const std::vector<CopyRow> fresh = read_all(c.data, options, fresh_error);
        ASSERT_FALSE(fresh_error) << c.statement;
        CopyReader reader(c.data, options);
        std::optional<CopyDataError> error;
        CopyRow row;
        std::size_t at = 0;
        while (reader.next(row, error)) {
            // Keeps the index inside the expected rows if the reused row yields too many.
            ASSERT_LT(at, fresh.size()) << c.statement;
            EXPECT_EQ(row.fields, fresh[at].fields) << c.statement << " row " << at;
            EXPECT_EQ(row.line, fresh[at].line) << c.statement << " row " << at;
            ++at;
        }
        EXPECT_FALSE(error) << c.statement;
        // The loop also ends early on an error or a lost row, so the count has to match as well.
        EXPECT_EQ(at, fresh.size()) << c.statement;
    }
}

TEST(CopyWriter, RendersTextAndCsvThatReadBack) {
    // One field for each hard case: NULL, a tab with a backslash and a line break, an empty
    // string, and a comma with quotes.
    const Fields row{"1", std::nullopt, "a\tb\\c\nd", "", "x,\"y\""};
    for (const char* statement : {"COPY t TO STDOUT", "COPY t TO STDOUT CSV"}) {
        const CopyOptions options = options_of(statement);
        std::string out;
        append_copy_line(out, row, options);
        std::optional<CopyDataError> error;
        const std::vector<CopyRow> back = read_all(out, options, error);
        ASSERT_FALSE(error) << statement;
        ASSERT_EQ(back.size(), 1u) << statement;
        EXPECT_EQ(back[0].fields, row) << statement << ": " << out;
    }
    std::string text;
    append_copy_line(text, row, options_of("COPY t TO STDOUT"));
    // Text escapes the tab, the backslash and the line break but leaves commas and quotes alone;
    // NULL is \N, so the empty string can be written as nothing.
    EXPECT_EQ(text, "1\t\\N\ta\\tb\\\\c\\nd\t\tx,\"y\"\n");
    std::string csv;
    append_copy_line(csv, row, options_of("COPY t TO STDOUT CSV"));
    // CSV quotes where text escapes and doubles the inner quotes. The empty string must be written
    // as "" because a bare empty field reads back as NULL.
    EXPECT_EQ(csv, "1,,\"a\tb\\c\nd\",\"\",\"x,\"\"y\"\"\"\n");
}

}  // namespace
}  // namespace kivdb::test
