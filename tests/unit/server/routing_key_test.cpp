// Routing values of statements: shapes, keys and the hash, against fixed values.
#include <gtest/gtest.h>

#include "main/routing_key.h"

namespace kivdb::test {
namespace {

// Checks how a statement is reduced to a table name and a 16-bit-sized routing value. Names come
// back in upper case, and statements whose shape is not recognised give nullopt. The hash tests
// pin a few exact numbers, then compare pairs of statements that must land on the same value or
// differ.
TEST(RoutingKey, TableShapes) {
    struct Case {
        const char* statement;
        std::optional<std::string> table;
    };
    const Case cases[] = {
        {"SELECT * FROM orders WHERE id = 42", "ORDERS"},
        {"  update t SET a = 1", "T"},
        {"INSERT INTO Items VALUES (1)", "ITEMS"},
        {"DELETE FROM s.t WHERE id = 1", "S"},
        {"SELECT 1", std::nullopt},
        {"SELECT", std::nullopt},
        {"SELECT * FROM \"Orders\"", std::nullopt},
        {"UPDATE  t SET a = 1", std::nullopt},
        {"INSERT  INTO t VALUES (1)", std::nullopt},
        {"INSERT INTO (x)", std::nullopt},
        {"CREATE TABLE t (a INT)", std::nullopt},
    };
    // Matching is by strict shape: leading blanks are skipped, but a second blank after UPDATE or
    // INSERT gives nullopt. A qualified name stops at the dot, so s.t yields S.
    for (const Case& c : cases) {
        EXPECT_EQ(qorkiv::routing_table_name(c.statement), c.table) << c.statement;
    }
    EXPECT_EQ(qorkiv::routing_identifier("ab c", 0), "AB");
    // Offset 2 is a blank here and the end of the text in the next check; neither starts an
    // identifier.
    EXPECT_EQ(qorkiv::routing_identifier("ab c", 2), std::nullopt);
    EXPECT_EQ(qorkiv::routing_identifier("ab", 2), std::nullopt);
}

TEST(RoutingKey, HashValues) {
    EXPECT_EQ(qorkiv::routing_hash("SELECT * FROM orders WHERE id = 42"), 51190);
    // Letter case, blanks around the equals sign and a closing semicolon do not change the value.
    EXPECT_EQ(qorkiv::routing_hash("select * from ORDERS where id=42;"), 51190);
    EXPECT_EQ(qorkiv::routing_hash("SELECT * FROM orders"), 54098);
    EXPECT_EQ(qorkiv::routing_hash("SELECT 1"), 37574);
    // Without a table name, a leading blank does count.
    EXPECT_NE(qorkiv::routing_hash(" SELECT 1"), 37574);
    EXPECT_EQ(54098 % 4, 2);
    // The key comes from WHERE, never from SET; quotes and the rest of a comparison drop off.
    EXPECT_EQ(qorkiv::routing_hash("UPDATE t SET a = 1 WHERE id = 5"),
              qorkiv::routing_hash("UPDATE t SET a = 2 WHERE id = 5"));
    EXPECT_EQ(qorkiv::routing_hash("DELETE FROM t WHERE id='7';"),
              qorkiv::routing_hash("DELETE FROM t WHERE id >= 7"));
    // With no WHERE key, the assigned column makes no difference; for the inserts below, neither
    // do the second column's name or the values.
    EXPECT_EQ(qorkiv::routing_hash("UPDATE t SET a = 1"), qorkiv::routing_hash("UPDATE t SET b = 2"));
    EXPECT_EQ(qorkiv::routing_hash("INSERT INTO t (id, v) VALUES (1, 2)"),
              qorkiv::routing_hash("INSERT INTO t (id, w) VALUES (3, 4)"));
}

}  // namespace
}  // namespace kivdb::test
