// Typed key hashing: values of one kind are equal as that kind, of different kinds when their
// result texts are; hashes agree with that, and the key structures keep the first row of a key
// through growth, removal and rewrites.
#include "schema/key_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "schema/key_index.h"

namespace kivdb::test {
namespace {

// Checks typed key hashing and equality against the text each value renders to, then the key
// structures that rely on both. Two tables of value pairs drive the first two tests: one where
// equality follows the rendered text, one where values of a kind may be equal although their texts
// differ. The other tests put rows into a small keyed store and look them up through the TableKeys
// that a KeyIndexCatalog hands out. There the store is changed first and the catalog told
// afterwards, with the values the row had before.
struct Case {
    const char* what;
    Value a;
    Value b;
    bool same;
};

// Each pair states whether both sides render to the same text. A numeric of 100 at scale 2 renders
// as "1.00", so it matches the text '1.00' but not integer 1, which renders as "1".
const std::vector<Case>& cases() {
    using L = std::numeric_limits<std::int64_t>;
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares unequal to itself in C++, yet as a key it must equal itself; a plain == on
    // doubles would fail that pair.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    static const std::vector<Case> all = {
        {"numeric 1.00 and 1.01", Value::numeric_scaled(100, 2), Value::numeric_scaled(101, 2),
         false},
        {"numeric 1.00 and integer 1", Value::numeric_scaled(100, 2), Value::integer(1), false},
        {"numeric 1.00 and text '1.00'", Value::numeric_scaled(100, 2), Value::text_value("1.00"),
         true},
        {"integer and bigint", Value::integer(42), Value::bigint(42), true},
        {"integer and text", Value::integer(-7), Value::text_value("-7"), true},
        {"integer and padded text", Value::integer(7), Value::text_value("07"), false},
        {"zero and text '-0'", Value::integer(0), Value::text_value("-0"), false},
        {"int64 minimum", Value::bigint(L::min()), Value::text_value("-9223372036854775808"), true},
        {"int64 maximum", Value::bigint(L::max()), Value::typed_int(L::max(), ValueType::Serial),
         true},
        {"text beyond int64", Value::text_value("9223372036854775808"),
         Value::typed_text("9223372036854775808", ValueType::Varchar), true},
        {"text and varchar", Value::text_value("été"), Value::typed_text("été", ValueType::Varchar),
         true},
        {"texts differing in case", Value::text_value("A"), Value::text_value("a"), false},
        {"empty texts", Value::text_value(""), Value::typed_text("", ValueType::Char), true},
        {"text 'NULL' and text 'NULL'", Value::text_value("NULL"), Value::text_value("NULL"), true},
        {"date and its text", parse_value("1999-12-31", ValueType::Date),
         Value::text_value("1999-12-31"), true},
        {"dates a day apart", parse_value("1970-01-01", ValueType::Date),
         parse_value("1970-01-02", ValueType::Date), false},
        {"booleans by truth", Value::typed_int(1, ValueType::Boolean),
         Value::typed_int(2, ValueType::Boolean), true},
        {"NaN and NaN", Value::float_value(nan), Value::float_value(nan), true},
        {"infinity and minus infinity", Value::float_value(inf), Value::float_value(-inf), false},
        {"double 1 and integer 1", Value::float_value(1.0), Value::integer(1), true},
        {"real and double", Value::float_value(0.5, ValueType::Real), Value::float_value(0.5),
         true},
    };
    return all;
}

// Runs every pair through equality and hashing, with the rendered text as the yardstick for both.
TEST(KeyHash, EqualExactlyWhenTextsAreAndHashesAgree) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.what);
        // Confirms the table's own claim first. A wrong `same` flag ends the test here instead of
        // showing up as a failure of the key functions.
        ASSERT_EQ(value_to_text(c.a) == value_to_text(c.b), c.same) << "case premise";
        EXPECT_EQ(key_values_equal(c.a, c.b), c.same);
        // Equality must not depend on which side is stored and which is probed, so the arguments
        // are swapped too.
        EXPECT_EQ(key_values_equal(c.b, c.a), c.same);
        EXPECT_TRUE(key_value_equals_text(c.a, value_to_text(c.a)));
        // A typed value and its text must land on one hash, or a lookup by text would search the
        // wrong place for a key stored as a number or date.
        EXPECT_EQ(key_value_hash(c.a), key_text_hash(value_to_text(c.a)));
        EXPECT_EQ(key_value_hash(c.b), key_text_hash(value_to_text(c.b)));
        // Only equal pairs bind the hashes. Unequal values may collide, so nothing is asserted for
        // them.
        if (c.same) {
            EXPECT_EQ(key_value_hash(c.a), key_value_hash(c.b));
        }
    }
}

// Values of one kind that are equal as that kind but render differently are one key, and
// every kind hashes as its result text does, at the edges of each kind's range.
TEST(KeyHash, TypedEqualityAndHashesAtTheEdges) {
    using L = std::numeric_limits<std::int64_t>;
    const double inf = std::numeric_limits<double>::infinity();
    // There is no check against the texts here, since 1.5 and 1.50 are one numeric key with two
    // renderings. Across kinds the text decides again: double 1.5 renders as "1.5" and differs
    // from numeric "1.50", while 1.25 renders alike in both and matches.
    const struct {
        const char* what;
        Value a;
        Value b;
        bool same;
    } typed[] = {
        {"minus zero and zero", Value::float_value(-0.0), Value::float_value(0.0), true},
        {"real minus zero and double zero", Value::float_value(-0.0, ValueType::Real),
         Value::float_value(0.0), true},
        {"numeric 1.5 and 1.50", parse_value("1.5", ValueType::Numeric),
         parse_value("1.50", ValueType::Numeric), true},
        {"numeric 1 and 1.00", parse_value("1", ValueType::Numeric),
         parse_value("1.00", ValueType::Numeric), true},
        {"long numerics of two scales", parse_value("-98765432109876543210.5", ValueType::Numeric),
         parse_value("-98765432109876543210.500", ValueType::Numeric), true},
        {"long numerics a digit apart", parse_value("98765432109876543210.5", ValueType::Numeric),
         parse_value("98765432109876543210.6", ValueType::Numeric), false},
        {"numeric -0.50 and 0.50", Value::numeric_scaled(-50, 2), Value::numeric_scaled(50, 2),
         false},
        {"double 0.1 and 0.2", Value::float_value(0.1), Value::float_value(0.2), false},
        {"timestamps a second apart", Value::typed_int(-1, ValueType::Timestamp),
         Value::typed_int(0, ValueType::Timestamp), false},
        {"double 1.5 and numeric 1.50", Value::float_value(1.5), Value::numeric_scaled(150, 2),
         false},
        {"double 1.25 and numeric 1.25", Value::float_value(1.25), Value::numeric_scaled(125, 2),
         true},
    };
    for (const auto& c : typed) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(key_values_equal(c.a, c.b), c.same);
        EXPECT_EQ(key_values_equal(c.b, c.a), c.same);
        // Equal keys need equal hashes even where the texts differ. A hash that took in the scale
        // or the sign of zero would part 1.5 from 1.50, or -0.0 from 0.0.
        if (c.same) {
            EXPECT_EQ(key_value_hash(c.a), key_value_hash(c.b));
        }
    }
    // Values where a shortcut that skips rendering could go astray: the int64 minimum has no
    // positive counterpart in int64, 9223372036854775808.0 is one past the int64 maximum, and
    // texts such as "007.100" look like numbers but carry extra zeros.
    const Value edges[] = {
        Value::numeric_scaled(L::min(), 2), Value::numeric_scaled(L::max(), 2),
        Value::numeric_scaled(-1, 2), Value::numeric_scaled(1'000'000'000'000'000'000, 2),
        Value::float_value(1e20), Value::float_value(-1.5e-7), Value::float_value(1e308),
        Value::float_value(9223372036854775808.0), Value::float_value(-inf),
        Value::float_value(0.1, ValueType::Real), Value::float_value(3.4e38, ValueType::Real),
        Value::float_value(-1.5e-7, ValueType::Real), Value::float_value(1e15),
        Value::float_value(-0.0),
        parse_value("1999-12-31", ValueType::Date), parse_value("0001-01-01", ValueType::Date),
        Value::typed_int(-86'401, ValueType::Timestamp),
        Value::typed_int(L::min(), ValueType::Timestamp),
        Value::typed_int(L::max(), ValueType::Timestamp), Value::typed_int(0, ValueType::Boolean),
        Value::typed_int(93'784, ValueType::Interval), Value::text_value("1.50"),
        Value::text_value("-0"), Value::text_value("007.100"),
        Value::text_value("123456789012345678901234567890"),
    };
    for (const Value& v : edges) {
        SCOPED_TRACE(value_to_text(v));
        // The typed hash and the text hash are computed from different inputs, so each edge checks
        // that they still agree.
        EXPECT_EQ(key_value_hash(v), key_text_hash(value_to_text(v)));
        EXPECT_TRUE(key_value_equals_text(v, value_to_text(v)));
        EXPECT_TRUE(key_values_equal(v, v));
    }
}

// Makes an empty table "t" at index 0 with primary key column `k` of the given type and an INTEGER
// column `v`. A failed creation is recorded as a test failure, but the store is still returned.
TableStore keyed_store(ValueType key_type) {
    TableStore store;
    EXPECT_TRUE(create_table_slot(store, "t", {"k", "v"}, {key_type, ValueType::Integer},
                                  {ConstraintKind::PrimaryKey, ConstraintKind::None}));
    return store;
}

TEST(KeyHash, StructuresMatchTypedKeys) {
    TableStore numeric = keyed_store(ValueType::Numeric);
    ASSERT_TRUE(
        insert_row(numeric, "t", {parse_value("1", ValueType::Numeric), Value::integer(0)}));
    KeyIndexCatalog catalog;
    // The first list in KeySets names the column sets to index, here just column 0. The returned
    // reference is used for the lookups below, so the catalog has to stay alive that long.
    const TableKeys& keys = catalog.keys(numeric, 0, KeySets{{{0}}, {}, {}});
    // The probe is a whole row, but only the columns of the set count; the null in `v` does not
    // stop the match.
    EXPECT_EQ(keys.find({0}, {parse_value("1.00", ValueType::Numeric), Value::null()}), 0u);
    // A referencing value of another scale finds the key by its value.
    EXPECT_EQ(keys.find_texts({0}, {"1.00"}), 0u);
    EXPECT_EQ(keys.find_texts({0}, {"1"}), 0u);
    EXPECT_FALSE(keys.find_texts({0}, {"1.01"}));
    // Text that is no number simply matches no key; it is not an error.
    EXPECT_FALSE(keys.find_texts({0}, {"one"}));
    // A null in a key column matches nothing.
    EXPECT_FALSE(keys.find({0}, {Value::null(), Value::null()}));

    // A TEXT key column holding an integer-typed value collides with its text, as the result
    // texts are equal.
    TableStore text = keyed_store(ValueType::Text);
    ASSERT_TRUE(insert_row(text, "t", {Value::integer(5), Value::integer(0)}));
    KeyIndexCatalog text_catalog;
    const TableKeys& text_keys = text_catalog.keys(text, 0, KeySets{{{0}}, {}, {}});
    // With std::nullopt no row is left out of the comparison, as for a row about to be inserted.
    EXPECT_TRUE(text_keys.conflict({Value::text_value("5"), Value::null()}, std::nullopt));
    EXPECT_FALSE(text_keys.conflict({Value::text_value("05"), Value::null()}, std::nullopt));
}

// Many appends, kills and rewrites against a plain map of the same keys: the structure must
// follow through its growth and removal marks.
TEST(KeyHash, StructuresFollowWritersThroughGrowthAndRemoval) {
    TableStore store = keyed_store(ValueType::Integer);
    KeyIndexCatalog catalog;
    const KeySets sets{{{0}}, {}, {}};
    std::map<std::int64_t, std::size_t> expected;
    (void)catalog.keys(store, 0, sets);
    // Each k takes one of three paths: k % 3 == 0 stays, 1 is killed, 2 moves to k + 1'000'000.
    // That leaves 2000 live keys, and the moved ones start at 1'000'002, clear of every k inserted
    // later.
    for (std::int64_t k = 0; k < 3000; ++k) {
        ASSERT_TRUE(insert_row(store, "t", {Value::integer(k), Value::integer(k)}));
        // A killed row keeps its slot, so the new row's position comes from the size of the row
        // list, not from the count of live rows.
        const std::size_t row = store.rows[0].size() - 1;
        catalog.row_appended(store, 0, row);
        expected[k] = row;
        if (k % 3 == 1) {  // kill the row just added
            // Copied before the row changes, because the catalog is given the old values to find
            // the entry that must go.
            const std::vector<Value> old = store.rows[0][row].copy_values();
            store.rows[0][row].live = false;
            // The test kills the row by hand, so it also has to keep the live count in step before
            // telling the catalog.
            store.tables[0].live_rows -= 1;
            catalog.row_killed(store, 0, row, old);
            expected.erase(k);
        } else if (k % 3 == 2) {  // move the key far away
            const std::vector<Value> old = store.rows[0][row].copy_values();
            // Only the key column changes; the row keeps its position, so the new key must lead to
            // the same `row`.
            store.rows[0][row].set_value(0, Value::integer(k + 1'000'000));
            catalog.row_rewritten(store, 0, row, old);
            expected.erase(k);
            expected[k + 1'000'000] = row;
        }
    }
    const TableKeys& keys = catalog.keys(store, 0, sets);
    for (std::int64_t k = 0; k < 3000; ++k) {
        // Probing both places catches stale entries as well as lost ones. For k = 2, key 2 must be
        // gone and 1'000'002 found; for k = 1 neither may be found.
        for (const std::int64_t probe : {k, k + 1'000'000}) {
            const auto want = expected.find(probe);
            const auto got = keys.find({0}, {Value::integer(probe), Value::null()});
            if (want == expected.end()) {
                EXPECT_FALSE(got) << probe;
            } else {
                EXPECT_EQ(got, want->second) << probe;
            }
        }
    }
}

}  // namespace
}  // namespace kivdb::test
