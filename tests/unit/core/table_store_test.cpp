// Table slots, row insertion with serial numbers, and name lookups.
#include "core/table_store.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Exercises table slots through a store that starts each test with one table, users, in slot 0.
// Tables and their rows sit in two parallel lists joined by index, so the tests check that
// creating, dropping and refusing keep the two in step. Inserts go by table name and change the
// rows, the table's counters and the serial column's next number. Lookups give an index, or an
// empty result when nothing matches.
class TableStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One constraint kind is given for three columns; the two columns left without one are
        // checked in the first test.
        ASSERT_TRUE(create_table_slot(store, "users", {"id", "name", "email"},
                                      {ValueType::Serial, ValueType::Text, ValueType::Text},
                                      {ConstraintKind::PrimaryKey}));
    }
    const RowList& users_rows() { return store.rows.at(0); }

    TableStore store;
};

TEST_F(TableStoreTest, CreateRefusesTakenNamesAndMismatchedLists) {
    // Names are compared without regard to case, so Users collides with users.
    EXPECT_FALSE(create_table_slot(store, "Users", {"a"}, {ValueType::Text}, {}));
    EXPECT_FALSE(
        create_table_slot(store, "t", {"a", "b", "c"}, {ValueType::Text, ValueType::Text}, {}));
    // A refused call must add to neither list, or later indexes would no longer pair a table with
    // its rows.
    EXPECT_EQ(store.tables.size(), 1u);
    EXPECT_EQ(store.rows.size(), 1u);

    const TableDef& users = store.tables.at(0);
    EXPECT_FALSE(users.columns.at(0).nullable);  // PRIMARY KEY
    EXPECT_TRUE(users.columns.at(1).nullable);   // missing kinds are None
    EXPECT_EQ(users.columns.at(1).constraint_kind, ConstraintKind::None);
    EXPECT_TRUE(users.columns.at(2).defined);
    // The counter starts at 1, not 0, so it reads one more than the number of inserts.
    EXPECT_EQ(users.insert_counter, 1u);
}

TEST_F(TableStoreTest, DropKeepsTheSlotAndRecreateAppends) {
    ASSERT_TRUE(insert_row(store, "users", {Value::null(), Value::text_value("a")}));
    ASSERT_TRUE(drop_table_slot(store, "USERS"));
    EXPECT_FALSE(drop_table_slot(store, "users"));
    // The slot stays in the list, so the indexes of other tables do not shift.
    ASSERT_EQ(store.tables.size(), 1u);
    const TableDef& dead = store.tables.at(0);
    EXPECT_FALSE(dead.live);
    EXPECT_TRUE(dead.name.empty());
    EXPECT_TRUE(dead.columns.empty());
    EXPECT_EQ(dead.live_rows, 0u);
    // The counter outlives the drop: it started at 1 and the single insert made it 2.
    EXPECT_EQ(dead.insert_counter, 2u);
    EXPECT_TRUE(store.rows.at(0).empty());
    EXPECT_FALSE(find_table_index(store, "users"));
    EXPECT_FALSE(insert_row(store, "users", {}));

    ASSERT_TRUE(create_table_slot(store, "users", {"id"}, {ValueType::Integer}, {}));
    // The new table goes to slot 1 and the dead slot 0 is not reused.
    EXPECT_EQ(find_table_index(store, "users"), 1u);
    // A dead slot's empty name blocks only the empty name.
    EXPECT_FALSE(create_table_slot(store, "", {}, {}, {}));
}

TEST_F(TableStoreTest, FindTableIgnoresCaseAndSchemaPrefix) {
    for (const char* name : {"USERS", "users", "myschema.users", "public.Users"}) {
        EXPECT_EQ(find_table_index(store, name), 0u) << name;
    }
    // A single schema prefix is ignored, but a name with two dots matches nothing.
    EXPECT_FALSE(find_table_index(store, "a.b.users"));
    EXPECT_FALSE(find_table_index(store, "user"));
    EXPECT_FALSE(find_table_index(store, "usérs"));
}

TEST_F(TableStoreTest, InsertPadsTruncatesAndNumbersSerials) {
    // Two values for three columns: the missing email is stored as null, and the null id takes
    // serial number 1.
    ASSERT_TRUE(insert_row(store, "users", {Value::null(), Value::text_value("a")}));
    ASSERT_TRUE(insert_row(store, "users",
                           {Value::null(), Value::text_value("b"), Value::text_value("b@x"),
                            Value::text_value("extra")}));
    // An explicit id is stored as given and does not move the serial, so the next null id gets 3,
    // not 11.
    ASSERT_TRUE(insert_row(store, "users", {Value::bigint(10)}));
    ASSERT_TRUE(insert_row(store, "users", {Value::null()}));

    const RowList& rows = users_rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].copy_values().size(), 3u);
    EXPECT_TRUE(rows[0].copy_values()[2].is_null);
    EXPECT_EQ(rows[1].copy_values().size(), 3u);
    EXPECT_EQ(rows[0].copy_values()[0], Value::integer(1));
    EXPECT_EQ(rows[1].copy_values()[0], Value::integer(2));
    EXPECT_EQ(rows[2].copy_values()[0], Value::bigint(10));
    EXPECT_EQ(rows[3].copy_values()[0], Value::integer(3));
    EXPECT_TRUE(rows[3].live);

    const TableDef& users = store.tables.at(0);
    EXPECT_EQ(users.live_rows, 4u);
    // Four rows on top of the starting value 1 give 5, while the serial stands at 4 because only
    // three rows drew a number from it.
    EXPECT_EQ(users.insert_counter, 5u);
    EXPECT_EQ(users.columns[0].next_serial, 4u);
    // Rows are not statements: the statement road counts those, one per statement.
    EXPECT_EQ(store.statement_count, 0u);
    EXPECT_EQ(store.insert_count, 0u);
}

TEST_F(TableStoreTest, ColumnLookups) {
    const TableDef& users = store.tables.at(0);
    EXPECT_EQ(find_column_index(users, "NAME"), 1u);
    EXPECT_FALSE(find_column_index(users, "nam"));
    // The table lookup's optional result is passed straight in, so an unknown table simply finds
    // no column.
    EXPECT_TRUE(find_column_in_table(find_table_index(store, "users"), store, "Email"));
    EXPECT_FALSE(find_column_in_table(find_table_index(store, "nope"), store, "email"));
    // An index past the last slot also finds nothing instead of failing.
    EXPECT_FALSE(find_column_in_table(std::size_t{7}, store, "email"));
}

TEST(TableStore, NamesAreStoredAsValidUtf8) {
    TableStore store;
    // The byte FF cannot occur in UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD.
    set_store_name(store, "db\xff");
    EXPECT_EQ(store.name, "db\xEF\xBF\xBD");
    // Covers a lead byte cut short in the table name and a lone continuation byte in the column
    // name.
    ASSERT_TRUE(create_table_slot(store, "t\xC3", {"c\x80"}, {ValueType::Text}, {}));
    EXPECT_EQ(store.tables.at(0).name, "t\xEF\xBF\xBD");
    EXPECT_EQ(store.tables.at(0).columns.at(0).name, "c\xEF\xBF\xBD");
    // Only ASCII letters are folded: t matches T, but é and É stay different, as the next check
    // shows.
    EXPECT_TRUE(names_match("ÉtÉ", "ÉTÉ"));
    EXPECT_FALSE(names_match("été", "ÉTÉ"));
}

}  // namespace
}  // namespace kivdb::test
