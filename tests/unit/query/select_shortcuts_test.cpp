// The SELECT shortcuts answer exactly what the general executor answers, or decline.
#include "query/select_shortcuts.h"

#include <gtest/gtest.h>

#include "query/select_dispatch.h"
#include "state/engine.h"
#include "statement/execute_sql.h"

namespace kivdb::test {
namespace {

void run_ok(Engine& engine, const char* sql) {
    const QueryResult r = execute_sql(engine, sql);
    // A failed ASSERT leaves only this helper, so the calling test carries on and may report
    // further failures that follow from the first.
    ASSERT_TRUE(r.ok) << sql << ": " << r.message;
}

// The rows cover the cases where a shortcut could differ: order 5 has two quantities to add, row 3
// is NULL in most columns and is the only row of order 6, and row 4 is inserted just to be
// deleted, so that a count must give 3 and a lookup of id 4 must find nothing.
void fill(Engine& engine) {
    run_ok(engine,
           "CREATE TABLE items (id INTEGER PRIMARY KEY, order_id INTEGER, qty INTEGER, "
           "name TEXT UNIQUE, price NUMERIC(10,2), ok BOOLEAN, w REAL)");
    run_ok(engine,
           "INSERT INTO items VALUES (1, 5, 3, 'bolt', 1.50, true, 1.0), "
           "(2, 5, 4, 'nut', 2.00, false, 2.5), (3, 6, NULL, 'gear', NULL, NULL, NULL), "
           "(4, 7, 1, 'gone', 0, true, 0)");
    run_ok(engine, "DELETE FROM items WHERE id = 4");
}

TEST(SelectShortcuts, AnswersAsTheGeneralExecutor) {
    Engine engine;
    fill(engine);
    // Misses are answers too: id 4 was deleted and id 99 never existed, and both must give an
    // empty result rather than a decline. The SUM adds 3 and 4 to 7.
    const char* statements[] = {
        "SELECT COUNT(*) FROM items",
        "select count(*) from items;",
        "SELECT * FROM items WHERE id = 1",
        "SELECT * FROM items WHERE id = 3",
        "SELECT * FROM items WHERE id = 4",
        "SELECT * FROM items WHERE id = 99",
        "SELECT name FROM items WHERE id = 2",
        "SELECT qty FROM items WHERE id = 3",
        "SELECT SUM(qty) FROM items WHERE order_id = 5",
    };
    for (const char* sql : statements) {
        const auto shortcut = try_select_shortcut(engine, sql);
        ASSERT_TRUE(shortcut.has_value()) << sql;
        // The expected answer is computed on the same engine by the general path, so no result is
        // written out here and both sides see the same rows.
        const QueryResult general = run_select_statement(engine, sql);
        ASSERT_TRUE(general.ok) << sql << ": " << general.message;
        EXPECT_EQ(shortcut->rows, general.rows) << sql;
        EXPECT_EQ(shortcut->message, general.message) << sql;
        // Equal counts are required before the loop, which indexes both column lists by the same
        // c.
        ASSERT_EQ(shortcut->columns.size(), general.columns.size()) << sql;
        for (std::size_t c = 0; c < general.columns.size(); ++c) {
            EXPECT_EQ(shortcut->columns[c].name, general.columns[c].name) << sql;
            EXPECT_EQ(shortcut->columns[c].oid, general.columns[c].oid) << sql;
        }
    }
}

TEST(SelectShortcuts, DeclinesEveryOtherShape) {
    Engine engine;
    fill(engine);
    // The quotes keep the capital in the name, so the unquoted Mixed below must not be answered
    // from this table.
    run_ok(engine, "CREATE TABLE \"Mixed\" (id INTEGER PRIMARY KEY)");
    // Many of these are one step from an accepted shape: a key written as '1' or 1.0, one beyond
    // 64 bits, a lookup through a UNIQUE column instead of the primary key, or a SUM over a
    // NUMERIC. A lone trailing semicolon is accepted in the test above, but a second statement
    // after it is not.
    const char* statements[] = {
        "SELECT COUNT(*) FROM items WHERE id = 1",
        "SELECT COUNT(*) FROM items LIMIT 0",
        "SELECT COUNT(*) FROM items, items",
        "SELECT COUNT(*) FROM items -- note",
        "SELECT COUNT(*) FROM Mixed",
        "SELECT * FROM items WHERE id = '1'",
        "SELECT * FROM items WHERE id = 1.0",
        "SELECT * FROM items WHERE id = 1 OR id = 2",
        "SELECT * FROM items WHERE order_id = 5",
        "SELECT * FROM items WHERE id = 99999999999999999999",
        "SELECT name FROM items WHERE id = abc",
        "SELECT id FROM items WHERE name = 'nut'",
        "SELECT name FROM items WHERE qty = 3",
        "SELECT SUM(price) FROM items WHERE order_id = 5",
        "SELECT SUM(qty) FROM items WHERE order_id = 5 AND id = 1",
        "SELECT SUM(qty) FROM items WHERE order_id = 5; DELETE FROM items",
        "SELECT * FROM nosuch WHERE id = 1",
        // SUM over no value is NULL: the general path answers it.
        "SELECT SUM(qty) FROM items WHERE order_id = 6",
        "SELECT SUM(qty) FROM items WHERE order_id = 9",
    };
    for (const char* sql : statements) {
        EXPECT_FALSE(try_select_shortcut(engine, sql).has_value()) << sql;
    }
}

}  // namespace
}  // namespace kivdb::test
