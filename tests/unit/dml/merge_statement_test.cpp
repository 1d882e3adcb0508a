// MERGE parsing: target and source forms, clauses in written order, and the errors.
#include "dml/merge_statement.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Like a plain parse, but a failure is recorded and an empty statement returned, so the caller's
// checks still run and report.
MergeStatement parse_ok(std::string_view text) {
    Result<MergeStatement> parsed = parse_merge(text);
    EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error());
    return parsed.ok() ? std::move(parsed).value() : MergeStatement{};
}

TEST(MergeStatement, TableSourceAndEveryAction) {
    // Keywords are placed where a plain search would cut wrongly: a quoted 'when matched then'
    // inside the ON condition, and a CASE whose own WHEN and THEN sit inside a clause condition.
    MergeStatement s = parse_ok(
        "merge into \"T\" as d using src s on d.id = s.id and d.k = 'when matched then' "
        "when matched and s.v is null then delete "
        "when matched and case when s.n > 1 then true else false end then update set v = s.v, d.n "
        "= 2 "
        "WHEN MATCHED THEN DO NOTHING "
        "when not matched then insert (id, v) values (s.id, 'a, b') "
        "when not matched then insert default values;");
    EXPECT_EQ(s.target, "T");
    EXPECT_EQ(s.target_alias, "d");
    EXPECT_EQ(s.source_table, "src");
    EXPECT_EQ(s.source_alias, "s");
    EXPECT_EQ(s.on, "d.id = s.id and d.k = 'when matched then'");
    // Five clauses must exist before they are indexed below. Their order matters to these checks,
    // as two of them are MATCHED clauses with conditions and one has none.
    ASSERT_EQ(s.clauses.size(), 5u);
    EXPECT_EQ(s.clauses[0].action, MergeAction::Delete);
    EXPECT_EQ(s.clauses[0].condition, "s.v is null");
    EXPECT_EQ(s.clauses[1].action, MergeAction::Update);
    EXPECT_EQ(s.clauses[1].condition, "case when s.n > 1 then true else false end");
    // The target alias is dropped from the assigned column, so d.n becomes n, while the value s.v
    // keeps its qualifier.
    EXPECT_EQ(s.clauses[1].assignments, (Assignments{{"v", "s.v"}, {"n", "2"}}));
    EXPECT_EQ(s.clauses[2].action, MergeAction::Nothing);
    EXPECT_FALSE(s.clauses[3].matched);
    EXPECT_EQ(s.clauses[3].columns, (std::vector<std::string>{"id", "v"}));
    EXPECT_EQ(s.clauses[3].values, (std::vector<std::string>{"s.id", "'a, b'"}));
    EXPECT_EQ(s.clauses[4].action, MergeAction::Insert);
    // INSERT DEFAULT VALUES is an ordinary Insert action, told apart by its empty value list.
    EXPECT_TRUE(s.clauses[4].values.empty());
}

// Without an alias the target goes by its own name. The source query loses its outer parentheses,
// and the ")" in its string does not end it, but the parentheses around the ON condition are kept.
TEST(MergeStatement, QuerySourceWithAliasAndColumns) {
    MergeStatement s = parse_ok(
        "MERGE INTO t USING (SELECT a, (b) FROM x WHERE c = ')') AS q (k, label) ON (t.id = q.k) "
        "WHEN NOT MATCHED THEN INSERT VALUES (q.k, q.label)");
    EXPECT_EQ(s.target_alias, "t");
    EXPECT_TRUE(s.source_table.empty());
    EXPECT_EQ(s.source_query, "SELECT a, (b) FROM x WHERE c = ')'");
    EXPECT_EQ(s.source_alias, "q");
    EXPECT_EQ(s.source_columns, (std::vector<std::string>{"k", "label"}));
    EXPECT_EQ(s.on, "(t.id = q.k)");
}

TEST(MergeStatement, Errors) {
    // Most cases break one thing in an otherwise complete statement, so the message shows which
    // check fired. A missing ON is worded differently after a table and after a query. The
    // unclosed source query does contain an ON, but the open parenthesis is what gets reported. An
    // unclosed column list after INSERT is reported as missing VALUES.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"MERGE t USING s ON t.id = s.id WHEN MATCHED THEN DELETE", "MERGE: missing INTO"},
        {"MERGE INTO t ON t.id = 1 WHEN MATCHED THEN DELETE", "MERGE: missing USING"},
        {"MERGE INTO t USING s WHEN MATCHED THEN DELETE", "MERGE: missing ON"},
        {"MERGE INTO t USING (SELECT 1) q WHEN MATCHED THEN DELETE",
         "MERGE: missing ON after source"},
        {"MERGE INTO t USING (SELECT 1 ON t.id = 1", "MERGE: unmatched ( in source"},
        {"MERGE INTO t USING (SELECT 1) ON t.id = 1 WHEN MATCHED THEN DELETE",
         "MERGE: a source query needs an alias"},
        {"MERGE INTO t USING s ON t.id = s.id", "MERGE: missing WHEN clause"},
        {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED DELETE",
         "MERGE: WHEN clause without THEN"},
        {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN INSERT VALUES (1)",
         "MERGE: WHEN MATCHED cannot INSERT"},
        {"MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED THEN DELETE",
         "MERGE: WHEN NOT MATCHED can only INSERT or DO NOTHING"},
        {"MERGE INTO t USING s ON t.id = s.id WHEN MATCHED THEN DELETE now",
         "MERGE: unexpected text after DELETE"},
        {"MERGE INTO t USING s ON t.id = s.id WHEN NOT MATCHED THEN INSERT (a",
         "MERGE: INSERT needs VALUES"},
    };
    for (const auto& [text, message] : cases) {
        Result<MergeStatement> parsed = parse_merge(text);
        // Stops here on an unexpected success, because error() below is meant for a failed parse.
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error(), message) << text;
    }
}

}  // namespace
}  // namespace kivdb::test
