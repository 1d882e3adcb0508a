// What psql prints in the runner's psql mode: CSV rows, error text, and the session's replies.
#include "slt_runner/psql_output.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

TEST(SltPsqlOutput, ParsesCsvRows) {
    EXPECT_EQ(parse_csv_rows(""), Rows{});
    // One row holding one empty text differs from no rows at all.
    EXPECT_EQ(parse_csv_rows("\n"), (Rows{{""}}));
    EXPECT_EQ(parse_csv_rows("1,\"a,b\",,NULL,\"x\"\"y\",\"l1\nl2\"\n2,b,c,d,e,f\n"),
              (Rows{{"1", "a,b", "", "NULL", "x\"y", "l1\nl2"}, {"2", "b", "c", "d", "e", "f"}}));
    EXPECT_EQ(parse_csv_rows("1,2\r\n3,4"), (Rows{{"1", "2"}, {"3", "4"}}));
}

TEST(SltPsqlOutput, InnerSemicolonsSendARecordWhole) {
    EXPECT_FALSE(has_inner_semicolon("SELECT 1"));
    EXPECT_FALSE(has_inner_semicolon("SELECT 1;  \n"));
    EXPECT_FALSE(has_inner_semicolon(";"));
    EXPECT_TRUE(has_inner_semicolon("SELECT 1; SELECT 2"));
    EXPECT_TRUE(has_inner_semicolon("CREATE FUNCTION f() AS $$ BEGIN RETURN 1; END $$;"));
}

TEST(SltPsqlOutput, SessionStatementsEndWithOneTerminator) {
    EXPECT_EQ(session_statement("SELECT 1"), "SELECT 1;\n");
    EXPECT_EQ(session_statement("SELECT 1;  \n"), "SELECT 1;\n");
    // A semicolon after a line comment would be part of the comment and never end the statement.
    EXPECT_EQ(session_statement("FROBNICATE 'x' -- SET x = 1"), "FROBNICATE 'x' -- SET x = 1\n;\n");
    EXPECT_EQ(session_statement("SELECT 1 -- one\nFROM t"), "SELECT 1 -- one\nFROM t;\n");
}

TEST(SltPsqlOutput, ErrorTextIsTheServersMessage) {
    EXPECT_EQ(psql_error_text("ERROR:  relation \"x\" does not exist\nLINE 1: SELECT * FROM x\n"),
              "relation \"x\" does not exist");
    EXPECT_EQ(psql_error_text("psql: error: connection to server failed: FATAL:  password "
                              "authentication failed\n"),
              "password authentication failed");
    EXPECT_EQ(psql_error_text("psql: error: connection refused\n"),
              "psql: error: connection refused");
}

TEST(SltPsqlOutput, SessionRepliesEndAtTheEndMark) {
    std::size_t used = 0;
    EXPECT_FALSE(take_session_reply("1,a\n@@slt-status@@OK\n", used));

    const std::string two =
        "1,a\n@@slt-status@@OK\n@@slt-status@@END\n"
        "@@slt-status@@ERR division by zero\n@@slt-status@@END\n";
    const auto first = take_session_reply(two, used);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ok);
    EXPECT_EQ(first->output, "1,a\n");
    const auto second = take_session_reply(std::string_view(two).substr(used), used);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->ok);
    EXPECT_EQ(second->error, "division by zero");

    // A cell that merely contains the mark is not a status line.
    const auto cell =
        take_session_reply("x@@slt-status@@END\n@@slt-status@@OK\n@@slt-status@@END\n", used);
    ASSERT_TRUE(cell);
    EXPECT_TRUE(cell->ok);
    EXPECT_EQ(cell->output, "x@@slt-status@@END\n");
}

}  // namespace
}  // namespace kivdb::test
