// Key structures: exact collisions by value text, NULLs never collide, upkeep and staleness.
#include "schema/key_index.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

TableStore two_column_store() {
    TableStore store;
    EXPECT_TRUE(create_table_slot(store, "t", {"id", "name"}, {ValueType::Integer, ValueType::Text},
                                  {ConstraintKind::PrimaryKey, ConstraintKind::None}));
    return store;
}

std::vector<Value> row(std::int64_t id, std::string name) {
    return {Value::integer(id), Value::text_value(std::move(name))};
}

TEST(KeyIndex, RenderKeySkipsNullAndJoinsTexts) {
    EXPECT_EQ(render_key(row(1, "a"), {0, 1}), std::string("1") + '\0' + "a");
    EXPECT_FALSE(render_key({Value::null(), Value::text_value("a")}, {0}));
    EXPECT_FALSE(render_key(row(1, "a"), {5}));
}

TEST(KeyIndex, FindsConflictsAndFollowsWriters) {
    TableStore store = two_column_store();
    ASSERT_TRUE(insert_row(store, "t", row(1, "a")));
    KeyIndexCatalog catalog;
    const KeySets sets{{{0}, {1}}, {}, {}};
    EXPECT_EQ(catalog.keys(store, 0, sets).find_texts({0}, {"1"}), 0u);
    EXPECT_TRUE(catalog.keys(store, 0, sets).conflict(row(1, "z"), std::nullopt));
    EXPECT_TRUE(catalog.keys(store, 0, sets).conflict(row(2, "a"), std::nullopt));
    EXPECT_FALSE(catalog.keys(store, 0, sets).conflict(row(1, "a"), 0u));  // the row itself

    ASSERT_TRUE(insert_row(store, "t", row(2, "b")));
    catalog.row_appended(store, 0, 1);
    EXPECT_EQ(catalog.keys(store, 0, sets).find_texts({0}, {"2"}), 1u);

    std::vector<Value> old = store.rows[0][0].copy_values();
    store.rows[0][0].live = false;
    store.tables[0].live_rows -= 1;
    catalog.row_killed(store, 0, 0, old);
    EXPECT_FALSE(catalog.keys(store, 0, sets).find_texts({0}, {"1"}));
    EXPECT_FALSE(catalog.keys(store, 0, sets).conflict(row(1, "a"), std::nullopt));
}

// A set only a DEFERRABLE key covers keeps every row of a key: either row is found while they
// share it, the other after one leaves, and no lookup takes it for the one row of a key.
TEST(KeyIndex, SharedSetsKeepEveryRowOfAKey) {
    TableStore store = two_column_store();
    ASSERT_TRUE(insert_row(store, "t", row(1, "a")));
    ASSERT_TRUE(insert_row(store, "t", row(2, "a")));
    KeyIndexCatalog catalog;
    const KeySets sets{{{0}, {1}}, {}, {{1}}};
    EXPECT_TRUE(catalog.keys(store, 0, sets).covers({0}));
    EXPECT_FALSE(catalog.keys(store, 0, sets).covers({1}));
    EXPECT_EQ(catalog.keys(store, 0, sets).find_other({1}, row(9, "a"), 0u), 1u);
    EXPECT_EQ(catalog.keys(store, 0, sets).find_other({1}, row(9, "a"), 1u), 0u);

    // The first holder takes another key: the second still holds "a" alone.
    std::vector<Value> old = store.rows[0][0].copy_values();
    store.rows[0][0].assign(row(1, "b"));
    catalog.row_rewritten(store, 0, 0, old);
    EXPECT_EQ(catalog.keys(store, 0, sets).find_other({1}, row(9, "a"), std::nullopt), 1u);
    EXPECT_FALSE(catalog.keys(store, 0, sets).find_other({1}, row(9, "a"), 1u));

    // A reader that knows only the unshared sets is served the same structures.
    EXPECT_EQ(catalog.keys_over_columns(store, 0, {{0}}).find_other({1}, row(9, "b"), std::nullopt),
              0u);
}

TEST(KeyIndex, RebuildsWhenRowsChangeBehindItsBack) {
    TableStore store = two_column_store();
    KeyIndexCatalog catalog;
    EXPECT_FALSE(catalog.keys(store, 0, KeySets{{{0}}, {}, {}}).find_texts({0}, {"7"}));
    ASSERT_TRUE(insert_row(store, "t", row(7, "x")));  // not announced
    EXPECT_EQ(catalog.keys(store, 0, KeySets{{{0}}, {}, {}}).find_texts({0}, {"7"}), 0u);
    catalog.row_appended(store, 0, 0);  // stale announcement: dropped, rebuilt on access
    EXPECT_EQ(catalog.keys(store, 0, KeySets{{{0}}, {}, {}}).find_texts({0}, {"7"}), 0u);
}

// A bulk load reserves room first: the rows already indexed stay found, and the rows appended
// and removed after it are followed as before.
TEST(KeyIndex, ReservedRoomKeepsAndFollowsRows) {
    TableStore store = two_column_store();
    KeyIndexCatalog catalog;
    const KeySets sets{{{0}}, {}, {}};
    for (std::int64_t id = 0; id < 20; ++id) ASSERT_TRUE(insert_row(store, "t", row(id, "r")));
    catalog.keys(store, 0, sets);
    std::vector<Value> old = store.rows[0][3].copy_values();
    store.rows[0][3].live = false;
    store.tables[0].live_rows -= 1;
    catalog.row_killed(store, 0, 3, old);  // leaves a removal mark behind

    catalog.reserve(store, 0, sets, 5'000);
    for (std::int64_t id = 20; id < 3'000; ++id) {
        ASSERT_TRUE(insert_row(store, "t", row(id, "r")));
        catalog.row_appended(store, 0, static_cast<std::size_t>(id));
    }
    const TableKeys& keys = catalog.keys(store, 0, sets);
    for (std::int64_t id = 0; id < 3'000; ++id) {
        const auto found = keys.find_texts({0}, {std::to_string(id)});
        if (id == 3) {
            EXPECT_FALSE(found);
        } else {
            EXPECT_EQ(found, static_cast<std::size_t>(id)) << id;
        }
    }
}

}  // namespace
}  // namespace kivdb::test
