// Array texts and the pattern functions over the linear matcher.
#include "function_cases.h"

namespace kivdb::test {
namespace {

// Checks array and pattern functions on calls that need no row. Arrays travel as brace texts, so
// one function's result can feed another: ARRAY_LENGTH reads what STRING_TO_ARRAY wrote just as it
// reads a literal. The pattern tests then cover replacing, matching and splitting, and finish with
// inputs long enough to expose super-linear work.
TEST(ArrayFunctions, BuildAndRead) {
    // A NULL delimiter splits into characters, not bytes, so ñ stays whole, while an empty one
    // leaves the text in one piece. The length of {} is NULL, not 0.
    expect_values({
        {"STRING_TO_ARRAY('a,b,,c', ',')", "{a,b,\"\",c}"},
        {"STRING_TO_ARRAY('a b', ' ')", "{a,b}"},
        {"STRING_TO_ARRAY('a,x,b', ',', 'x')", "{a,NULL,b}"},
        {"STRING_TO_ARRAY('abc')", "{abc}"},
        {"STRING_TO_ARRAY('abc', '')", "{abc}"},
        {"STRING_TO_ARRAY('añ', NULL)", "{a,ñ}"},
        {"STRING_TO_ARRAY('', ',')", "{}"},
        {"STRING_TO_ARRAY(NULL, ',')", "NULL"},
        {"ARRAY_LENGTH('{1,2,3}', 1)", "3"},
        {"ARRAY_LENGTH('{}', 1)", "NULL"},
        {"ARRAY_LENGTH('{''a,b'',c}', 1)", "2"},
        {"ARRAY_LENGTH('abc', 1)", "NULL"},
        {"ARRAY_LENGTH(ARRAY[1,2,3], 1)", "3"},
        {"ARRAY_LENGTH(STRING_TO_ARRAY('a-b', '-'), 1)", "2"},
        {"CARDINALITY(ARRAY['x'])", "1"},
        {"UNNEST('{x, y}')", "x"},
        {"UNNEST('plain')", "plain"},
        {"UNNEST(ARRAY[4,5])", "4"},
        {"ARRAY_TO_STRING(ARRAY['a','b'], '-')", "a-b"},
        {"ARRAY_TO_STRING('{a,NULL,b}', ',', '*')", "a,*,b"},
        {"ARRAY_TO_STRING('{a,NULL,b}', ',')", "a,b"},
        {"ARRAY_APPEND('{1,2}', 3)", "{1,2,3}"},
        {"ARRAY_PREPEND(0, ARRAY[1])", "{0,1}"},
        {"ARRAY_CAT('{1}', ARRAY[2,3])", "{1,2,3}"},
        {"ARRAY_POSITION('{a,b,c}', 'b')", "2"},
        {"ARRAY_POSITION('{a,b,c}', 'z')", "NULL"},
    });
}

TEST(PatternFunctions, ReplaceMatchSplit) {
    // An empty pattern matches before each character and at the end, so abc takes four insertions
    // with the g flag and one without. Splitting on a single digit leaves an empty element between
    // the two 2s.
    expect_values({
        {"REGEXP_REPLACE('a1b22c', '[0-9]+', '#', 'g')", "a#b#c"},
        {"REGEXP_REPLACE('a1b22c', '[0-9]+', '#')", "a#b22c"},
        {"REGEXP_REPLACE('hello', 'l', 'L', 'g')", "heLLo"},
        {"REGEXP_REPLACE('hello', 'l', 'L')", "heLlo"},
        {"REGEXP_REPLACE('hello', 'x', 'L')", "hello"},
        {"REGEXP_REPLACE('abc', '', 'X', 'g')", "XaXbXcX"},
        {"REGEXP_REPLACE('abc', '', 'X')", "Xabc"},
        {"REGEXP_REPLACE('aXbx', 'x', '-', 'gi')", "a-b-"},
        {"REGEXP_REPLACE('a&b', '&', '\\1')", "ab"},
        {"REGEXP_REPLACE(NULL, 'a', 'b')", "NULL"},
        {"REGEXP_MATCHES('abc123', '[0-9]+')", "{123}"},
        {"REGEXP_MATCHES('abc', 'z')", "NULL"},
        {"REGEXP_LIKE('Hello', 'ell')", "true"},
        {"REGEXP_LIKE('Hello', 'ELL', 'i')", "true"},
        {"REGEXP_SPLIT_TO_ARRAY('a1b1c', '1')", "{a,b,c}"},
        {"REGEXP_SPLIT_TO_ARRAY('a1b22c', '[0-9]')", "{a,b,\"\",c}"},
        {"REGEXP_SPLIT_TO_ARRAY('abc', '')", "{a,b,c}"},
        {"REGEXP_SPLIT_TO_ARRAY('abc', 'z')", "{abc}"},
        {"REGEXP_SPLIT_TO_ARRAY('ñé', '')", "{ñ,é}"},
    });
}

// The matcher is linear: a long text with a pattern that never matches ends at once.
TEST(PatternFunctions, LongInputsStayLinear) {
    const std::string v = eval_alone("REGEXP_REPLACE(REPEAT('a', 1000000), '[b-z]', 'x', 'g')");
    EXPECT_EQ(v.size(), 1000000U);
    // The 200000 characters have 200001 empty matches, which makes 400001.
    EXPECT_EQ(eval_alone("LENGTH(REGEXP_REPLACE(REPEAT('ab', 100000), '', '-', 'g'))"), "400001");
}

}  // namespace
}  // namespace kivdb::test
