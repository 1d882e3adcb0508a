// Join and group keys hashed and compared in place must agree with the values' key texts:
// equal keys hash alike, and equality follows the texts across types.
#include "query/value_key.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Compares pairs of values, and then lists of values, as keys for joining and grouping. For a
// pair, equality is checked in both directions, and the hashes are compared when the keys should
// be equal. That link is what a hash table relies on: equal keys with different hashes would land
// in different buckets and never meet. The style passed with a pair selects join or group rules.
struct KeyCase {
    const char* what;
    Value a;
    Value b;
    KeyStyle style;
    bool equal;
};

TEST(ValueKey, EqualityFollowsKeyTexts) {
    // Scaled numerics are digits and a number of decimals: (500, 2) is 5.00, and (-150, 2) equals
    // (-15, 1), both -1.5. So scale must not affect a key, but a further digit must: 1.501 is not
    // 1.5. The double 5.2 has no exact binary form, yet has to meet the numeric 5.2. The long
    // numerics have 22 digits or more without the point, too many for a 64-bit integer, so they
    // test keys beyond that range.
    const KeyCase cases[] = {
        {"integer types meet", Value::integer(5), Value::bigint(5), KeyStyle::Join, true},
        {"integer and whole numeric join", Value::integer(5), Value::numeric_scaled(500, 2),
         KeyStyle::Join, true},
        {"integer and whole double join", Value::bigint(-7), Value::float_value(-7.0),
         KeyStyle::Join, true},
        {"numeric and double cents join", Value::numeric_scaled(525, 2), Value::float_value(5.25),
         KeyStyle::Join, true},
        {"different numbers", Value::integer(5), Value::integer(6), KeyStyle::Join, false},
        // Integers hash by value; a text spelling one must hash alike, as their texts are equal.
        {"integer and its spelling", Value::integer(-12), Value::text_value("-12"), KeyStyle::Group,
         true},
        {"a zero-padded spelling is another text", Value::integer(12), Value::text_value("012"),
         KeyStyle::Group, false},
        {"whole numeric and integer text join", Value::numeric_scaled(-1200, 2),
         Value::text_value("-12"), KeyStyle::Join, true},
        {"texts by bytes", Value::text_value("ab"), Value::text_value("ab"), KeyStyle::Join, true},
        {"texts differ", Value::text_value("ab"), Value::text_value("aB"), KeyStyle::Join, false},
        {"varchar and text", Value::typed_text("x", ValueType::Varchar), Value::text_value("x"),
         KeyStyle::Group, true},
        {"integer types group", Value::integer(5), Value::bigint(5), KeyStyle::Group, true},
        // Numbers group by value, as PostgreSQL's GROUP BY and DISTINCT take 5 and 5.00 as one.
        {"integer and numeric group by value", Value::integer(5), Value::numeric_scaled(500, 2),
         KeyStyle::Group, true},
        {"numerics of two scales group", Value::numeric_scaled(-150, 2),
         Value::numeric_scaled(-15, 1), KeyStyle::Group, true},
        {"numerics one digit apart", Value::numeric_scaled(1501, 3), Value::numeric_scaled(15, 1),
         KeyStyle::Group, false},
        {"long numerics of two scales", parse_value("12345678901234567890.10", ValueType::Numeric),
         parse_value("12345678901234567890.1000", ValueType::Numeric), KeyStyle::Group, true},
        {"long numeric and its short neighbour",
         parse_value("12345678901234567890.1", ValueType::Numeric),
         parse_value("1.1", ValueType::Numeric), KeyStyle::Join, false},
        {"numeric zero of any scale", Value::numeric_scaled(0, 4), Value::integer(0),
         KeyStyle::Join, true},
        {"numeric and double past hundredths join", Value::numeric_scaled(52, 1),
         Value::float_value(5.2), KeyStyle::Join, true},
        {"numeric and double of three decimals join", Value::numeric_scaled(1250, 4),
         Value::float_value(0.125), KeyStyle::Join, true},
        {"NULLs group together", Value::null(), Value::null(), KeyStyle::Group, true},
        {"NULL apart from its spelling", Value::null(), Value::text_value("NULL"), KeyStyle::Group,
         false},
        {"NULL apart from empty text", Value::null(), Value::text_value(""), KeyStyle::Group,
         false},
        {"booleans", Value::boolean(true), Value::boolean(true), KeyStyle::Group, true},
        {"dates", Value::typed_int(100, ValueType::Date), Value::typed_int(101, ValueType::Date),
         KeyStyle::Group, false},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(value_keys_equal(c.a, c.b, c.style), c.equal) << c.what;
        // The two types may take different branches depending on which comes first, so the answer
        // must be the same when swapped.
        EXPECT_EQ(value_keys_equal(c.b, c.a, c.style), c.equal) << c.what << " (swapped)";
        // Hashes are compared only for equal keys. Unequal keys may share a hash, so a check that
        // they differ would demand more than a hash table needs.
        if (c.equal) {
            EXPECT_EQ(value_key_hash(c.a, c.style), value_key_hash(c.b, c.style)) << c.what;
        }
    }
}

TEST(ValueKey, ListsCompareByPositionAndLength) {
    const std::vector<Value> ab{Value::text_value("a"), Value::text_value("b")};
    // Joined end to end, these give the same bytes as a and b, so a comparison that ignored where
    // one value stops would wrongly match them.
    const std::vector<Value> a_b_joined{Value::text_value("ab"), Value::text_value("")};
    // Differs from the first list only by a NULL in second place, which must not equal the text b.
    const std::vector<Value> with_null{Value::text_value("a"), Value::null()};
    // Same texts under another type: varchar and text have to agree inside lists as well, in
    // equality and in hash.
    const std::vector<Value> ab_again{Value::typed_text("a", ValueType::Varchar),
                                      Value::text_value("b")};
    EXPECT_TRUE(values_keys_equal(ab, ab_again));
    EXPECT_EQ(values_key_hash(ab), values_key_hash(ab_again));
    EXPECT_FALSE(values_keys_equal(ab, a_b_joined));
    EXPECT_FALSE(values_keys_equal(ab, with_null));
    // A list that is a prefix of the other is not equal to it, so length counts as well as the
    // shared positions.
    EXPECT_FALSE(values_keys_equal(ab, std::vector<Value>{Value::text_value("a")}));
}

}  // namespace
}  // namespace kivdb::test
