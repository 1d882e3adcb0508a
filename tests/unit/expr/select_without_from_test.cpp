// SELECT without FROM: result shapes, item rules and statement errors.
#include "expr/select_without_from.h"

#include <gtest/gtest.h>

#include <string>

#include "expr_fixture.h"

namespace kivdb::test {
namespace {

// "ok:" and the row's cells joined by "|", or "error:" and the message.
std::string answer(const std::string& sql) {
    // A fresh engine for each statement keeps settings, such as the one made by set_config, from
    // reaching the next case.
    Engine engine;
    const QueryResult r = eval_select_without_from(engine, sql);
    // Errors return first, since reading the first row below needs a successful result.
    if (!r.ok) return "error:" + r.message;
    std::string out = "ok:";
    for (std::size_t i = 0; i < r.rows.at(0).size(); ++i) {
        if (i > 0) out += "|";
        out += shown(r.rows[0][i]);
    }
    return out;
}

TEST(SelectWithoutFrom, ShortcutsAndColumns) {
    Engine engine;
    const QueryResult int_result = eval_select_without_from(engine, "SELECT 42");
    ASSERT_TRUE(int_result.ok);
    EXPECT_EQ(int_result.columns.at(0).name, "?column?");
    // Type numbers follow PostgreSQL's catalog: 23 is int4 and 25 is text.
    EXPECT_EQ(int_result.columns.at(0).oid, 23);
    EXPECT_EQ(int_result.rows.at(0).at(0), "42");
    const QueryResult text_result = eval_select_without_from(engine, "SELECT 'it''s'");
    EXPECT_EQ(text_result.columns.at(0).oid, 25);
    EXPECT_EQ(text_result.rows.at(0).at(0), "it's");
    const QueryResult list = eval_select_without_from(engine, "SELECT 1 AS one, 'a'");
    // Stops the test here if the count is wrong, because the lines below index the columns without
    // a bounds check.
    ASSERT_EQ(list.columns.size(), 2u);
    EXPECT_EQ(list.columns[0].name, "one");
    EXPECT_EQ(list.columns[0].oid, 23);  // an integer literal keeps its type
    EXPECT_EQ(list.columns[1].name, "?column?");
    // The number in the message counts rows, not columns, so two items still give 1.
    EXPECT_EQ(list.message, "SELECT 1");
}

TEST(SelectWithoutFrom, Items) {
    // Booleans are written in two ways, and the cases pin both: a TRUE literal and IS DISTINCT
    // FROM give t or f, while NOT, IN and = give the full word. Integers divide as integers, so 7
    // / 2 is 3, unlike the 3.5 of procedural expressions. A text cast to INT must be a whole
    // number, so '4.5' is refused instead of rounded. One failing item fails the entire statement,
    // as in SELECT 1, 7 % 0. DNA_FINGERPRINT('abc') is the well-known SHA-256 digest of those
    // three bytes.
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"SELECT 42, 'a'", "ok:42|a"},
        {"SELECT NULL, TRUE, false", "ok:NULL|t|f"},
        {"SELECT pg_is_in_recovery()", "ok:f"},
        {"SELECT set_config('search_path', 'public', false)", "ok:public"},
        {"SELECT NOT TRUE", "ok:false"},
        {"SELECT 2 IN (1, 2)", "ok:true"},
        {"SELECT 1 = 1", "ok:true"},
        {"SELECT COALESCE(NULL, 'a', 'b')", "ok:a"},
        {"SELECT CASE WHEN 1 > 2 THEN 'a' ELSE 'b' END", "ok:b"},
        {"SELECT COALESCE(NULL, 3) + 1", "ok:4"},
        {"SELECT 1 OR 0 AND 0", "error:argument of OR must be type boolean, not type integer"},
        {"SELECT 1 + 2", "ok:3"},
        {"SELECT 7 / 2", "ok:3"},
        {"SELECT DNA_VERIFY('x')", "ok:true"},
        {"SELECT DNA_SWEEP('t')", "ok:No DNA-protected columns in 't'"},
        {"SELECT PREDICT(nomodel, 1, 2, 3)", "ok:2.000000"},
        {"SELECT PREDICT(nomodel)", "ok:NULL"},
        {"SELECT 1 IS DISTINCT FROM 2", "ok:t"},
        {"SELECT CAST(1 AS TEXT) || 'x'", "ok:1x"},
        {"SELECT DNA_FINGERPRINT('abc')",
         "ok:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SELECT CAST('4.5' AS INT)", "error:invalid input syntax for type integer: \"4.5\""},
        {"SELECT nosuchfn(1)", "error:function nosuchfn does not exist"},
        {"SELECT abc", "error:column \"abc\" does not exist"},
        {"SELECT 7 / 0", "error:division by zero"},
        {"SELECT 1, 7 % 0", "error:division by zero"},
    };
    for (const auto& c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

}  // namespace
}  // namespace kivdb::test
