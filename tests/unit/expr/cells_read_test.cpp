// What an expression reads of a row: its own columns where the tree tells them, the whole row
// where a part reads the row by itself. A reader decodes only those cells of a stored row, so
// evaluating on them alone must give every answer the whole row gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/eval_expr.h"
#include "expr/functions/function_table.h"
#include "expr/where.h"
#include "expr_fixture.h"

namespace kivdb::test {
namespace {

// The sample row with no NULL, so that a cell left out shows in the answer.
std::vector<Value> full_row() {
    std::vector<Value> row = sample_row();
    row[5] = Value::text_value("memo 2024-03-01");
    return row;
}

// The row as a reader of `needed` sees it: the other cells NULL.
std::vector<Value> only(const std::vector<Value>& row, const CellSet& needed) {
    if (needed.every) return row;
    std::vector<Value> out(row.size(), Value::null());
    for (const std::size_t k : needed.positions) out[k] = row[k];
    return out;
}

void expect_same_answer(std::string_view text, const TableDef& table,
                        const std::vector<Value>& row) {
    const CompiledExpr e = compile_expr(text, table);
    EXPECT_EQ(e.eval(only(row, e.cells_read()), table), e.eval(row, table)) << text;
}

TEST(CellsRead, NamesTheColumnsAnExpressionReads) {
    struct Case {
        const char* text;
        std::vector<std::size_t> columns;  // empty with `every` for the whole row
        bool every = false;
    };
    const Case cases[] = {
        {"42", {}},
        {"price * 2", {2}},
        {"id + LENGTH(name) > amount", {0, 1, 4}},
        {"CASE WHEN flag THEN amount ELSE id END", {0, 3, 4}},
        {"COALESCE(note, UPPER(name))", {1, 5}},
        {"t.note || '!' || note", {5}},
        {"SUBSTRING(name FROM 2)", {}, true},  // arguments read from their texts
        {"ROW_TO_JSON(t)", {}, true},
        {"DNA( * )", {}, true},
        {"LENGTH(SUBSTRING(note FROM 1 FOR 2)) + id", {}, true},
    };
    const TableDef table = sample_table();
    for (const Case& c : cases) {
        const CellSet read = compile_expr(c.text, table).cells_read();
        EXPECT_EQ(read.every, c.every) << c.text;
        if (!c.every) {
            EXPECT_EQ(read.positions, c.columns) << c.text;
        }
    }
}

// Every built-in function, called on columns in a few shapes: the answer on the cells read is
// the answer on the whole row (functions that read the clock or the engine are left out: they
// cannot answer twice alike, or at all without an engine).
TEST(CellsRead, EvaluatingOnTheCellsReadChangesNoAnswer) {
    const TableDef table = sample_table();
    const std::vector<Value> row = full_row();
    const char* const kArguments[] = {"",         "name",     "id",           "note",
                                      "name, id", "price, 2", "note, amount", "id, name, flag"};
    for_each_builtin_function([&](const FunctionDef& def) {
        if ((def.flags & (kFnVolatile | kFnNeedsEngine)) != 0) return;
        const std::string name(def.name);
        if (def.form != FunctionForm::Call) {
            expect_same_answer(name, table, row);
            expect_same_answer(name + " note", table, row);
            return;
        }
        for (const char* args : kArguments) {
            expect_same_answer(name + "(" + args + ")", table, row);
        }
    });
    for (const char* text : {"CAST(price AS TEXT) || name", "note::DATE + id",
                             "name IN ('Bob', note)", "amount BETWEEN id AND price",
                             "note ~ 'memo' AND NOT flag", "id = ANY(ARRAY[price, 7])"}) {
        expect_same_answer(text, table, row);
    }
}

TEST(CellsRead, WhereClausesReadTheirPredicatesColumns) {
    const TableDef table = sample_table();
    const std::vector<Value> row = full_row();
    struct Case {
        const char* clause;
        std::vector<std::size_t> columns;
    };
    const Case cases[] = {
        {"id = 7", {0}},
        {"name LIKE 'B%' OR amount + 1 > 2", {1, 4}},
        {"note IS NOT NULL AND price BETWEEN 1 AND 20", {2, 5}},
    };
    for (const Case& c : cases) {
        auto predicates = compile_where_clause(c.clause, table);
        ASSERT_TRUE(predicates) << c.clause;
        const CellSet read = cells_read(*predicates);
        EXPECT_FALSE(read.every) << c.clause;
        EXPECT_EQ(read.positions, c.columns) << c.clause;
        EXPECT_TRUE(row_matches_predicates(only(row, read), table, *predicates)) << c.clause;
    }
}

}  // namespace
}  // namespace kivdb::test
