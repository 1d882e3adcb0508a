// String functions: character counting, padding, trimming, substrings and formatting.
#include "function_cases.h"

namespace kivdb::test {
namespace {

// Lengths count characters, and only OCTET_LENGTH counts bytes, so é is 1 and 2. Case mapping may
// change the length: ß becomes SS. INITCAP also lowers the rest of each word and starts a new word
// after a hyphen, while 1st stays as it is because its first character is a digit. REVERSE must
// move whole characters, since swapping the bytes of ñ would leave invalid UTF-8.
TEST(StringFunctions, CaseAndLength) {
    expect_values({
        {"UPPER('hello')", "HELLO"},
        {"upper('straße')", "STRASSE"},
        {"LOWER('ÀÉÎ Ωmega')", "àéî ωmega"},
        {"LENGTH('é')", "1"},
        {"CHAR_LENGTH('héllo')", "5"},
        {"OCTET_LENGTH('é')", "2"},
        {"LENGTH('')", "0"},
        {"UPPER(NULL)", "NULL"},
        {"LENGTH(NULL)", "NULL"},
        {"INITCAP('hello wORLD-foo 1st')", "Hello World-Foo 1st"},
        {"INITCAP('élan vital')", "Élan Vital"},
        {"REVERSE('añb')", "bña"},
    });
}

// A NULL item is dropped together with its separator, so the result is a-b and not a--b. Only a
// NULL separator makes CONCAT_WS itself NULL.
TEST(StringFunctions, ConcatenationSkipsNulls) {
    expect_values({
        {"CONCAT('a', NULL, 'b')", "ab"},
        {"CONCAT()", ""},
        {"CONCAT(1, 2.5)", "12.5"},
        {"CONCAT_WS('-', 'a', NULL, 'b')", "a-b"},
        {"CONCAT_WS(NULL, 'a')", "NULL"},
        {"CONCAT_WS(',')", ""},
    });
}

TEST(StringFunctions, SubstringsCountCharacters) {
    // Positions start at 1, and the length is counted from the requested start even when that lies
    // before the text: start 0 with length 2 covers positions 0 and 1, which leaves h, and start
    // -5 with length 2 reaches nothing. A negative count in LEFT or RIGHT drops that many
    // characters from the far end. The word from inside a quoted argument must not be taken for
    // the keyword.
    expect_values({
        {"SUBSTR('hello', 2, 3)", "ell"},
        {"SUBSTR('hello', 0, 2)", "h"},
        {"SUBSTR('hello', -5, 2)", ""},
        {"SUBSTR('hello', 2)", "ello"},
        {"SUBSTR('hello', 9)", ""},
        {"SUBSTR('héllo', 2, 2)", "él"},
        {"SUBSTRING('hello' FROM 2 FOR 3)", "ell"},
        {"SUBSTRING('hello' from 2)", "ello"},
        {"SUBSTRING('hello', 1+1)", "ello"},
        {"SUBSTRING('hello' FOR 2)", "he"},
        {"SUBSTRING('a from b' FROM 3)", "from b"},
        {"SUBSTRING(NULL FROM 2)", "NULL"},
        {"LEFT('héllo', 2)", "hé"},
        {"RIGHT('héllo', 2)", "lo"},
        {"LEFT('hello', -2)", "hel"},
        {"RIGHT('hello', -2)", "llo"},
        {"LEFT(NULL, 2)", "NULL"},
        {"LEFT('ab', 9)", "ab"},
        {"POSITION('lo' IN 'hello')", "4"},
        {"POSITION('z' IN 'hello')", "0"},
        {"POSITION('l' IN 'héllo')", "3"},
        {"POSITION('' IN 'abc')", "1"},
        {"STRPOS('héllo', 'l')", "3"},
    });
    // A negative length is an error here, although a start outside the text is not.
    expect_errors({{"SUBSTR('hello', 2, -1)", "negative substring length not allowed"},
                   {"SUBSTR('hello', 'x')", "invalid input syntax for type bigint"}});
}

// The second argument is a set of characters, not a prefix or suffix: BTRIM('xyaxyx', 'xy')
// removes x and y in whatever order they come until it meets a. Without a set, spaces are removed,
// and without a side, both ends are. Trimming stops at the first character outside the set, so the
// inner é of 'ééaé' survives.
TEST(StringFunctions, Trimming) {
    expect_values({
        {"TRIM('  abc  ')", "abc"},
        {"LTRIM('xxabc', 'x')", "abc"},
        {"LTRIM('  abc')", "abc"},
        {"RTRIM('abcyy', 'y')", "abc"},
        {"BTRIM('xyaxyx', 'xy')", "a"},
        {"BTRIM('  a  ')", "a"},
        {"TRIM(BOTH 'x' FROM 'xxaxx')", "a"},
        {"TRIM(LEADING 'x' FROM 'xxaxx')", "axx"},
        {"TRIM(TRAILING FROM '  a  ')", "  a"},
        {"TRIM(FROM '  a  ')", "a"},
        {"LTRIM('ééaé', 'é')", "aé"},
    });
}

// The count is the final length in characters, and a longer text is cut on the right even by LPAD,
// so hello at 3 becomes hel. The fill repeats and may stop midway: RPAD('ab', 5, 'xy') needs three
// characters and takes xyx. An empty fill cannot lengthen anything, so the text comes back as it
// was.
TEST(StringFunctions, PaddingAndRepetition) {
    expect_values({
        {"LPAD('5', 3, '0')", "005"},
        {"LPAD('hello', 3)", "hel"},
        {"RPAD('ab', 5, 'xy')", "abxyx"},
        {"LPAD('ab', 5, '')", "ab"},
        {"LPAD('é', 3, 'ñ')", "ññé"},
        {"LPAD('ab', -1)", ""},
        {"LPAD(NULL, 3)", "NULL"},
        {"RPAD('a', 3)", "a  "},
        {"REPEAT('ab', 3)", "ababab"},
        {"REPEAT('ab', 0)", ""},
        {"REPEAT('ab', -2)", ""},
        {"REPEAT(NULL, 2)", "NULL"},
    });
    // The first case would need 300 million bytes. The last count is the largest 64-bit integer,
    // so the size check has to hold without its own arithmetic wrapping round.
    expect_errors({{"REPEAT('abc', 100000000)", "requested length too large"},
                   {"LPAD('a', 2000000000, 'x')", "requested length too large"},
                   {"RPAD('a', 9223372036854775807)", "requested length too large"}});
}

TEST(StringFunctions, ReplacingAndSplitting) {
    // REPLACE scans left to right and does not overlap matches, so 'aaa' gives b and the remaining
    // a; an empty search text changes nothing. TRANSLATE pairs characters by position and deletes
    // those without a partner: with 'lo' to 'x', each l becomes x and o disappears. SPLIT_PART
    // counts from the end for negative positions and gives empty text past the last field.
    expect_values({
        {"REPLACE('abcabc', 'b', 'XY')", "aXYcaXYc"},
        {"REPLACE('abc', '', 'x')", "abc"},
        {"REPLACE('aaa', 'aa', 'b')", "ba"},
        {"TRANSLATE('hello', 'el', 'ip')", "hippo"},
        {"TRANSLATE('hello', 'lo', 'x')", "hexx"},
        {"TRANSLATE('héllo', 'é', 'e')", "hello"},
        {"SPLIT_PART('a,b,c', ',', 2)", "b"},
        {"SPLIT_PART('a,b,c', ',', 5)", ""},
        {"SPLIT_PART('a,b,c', ',', -1)", "c"},
        {"SPLIT_PART('a--b', '--', 2)", "b"},
        {"SPLIT_PART('abc', '', 1)", "abc"},
        {"STARTS_WITH('hello', 'he')", "t"},
        {"STARTS_WITH('hello', 'lo')", "f"},
    });
    // Fields are numbered 1 upward from the front and -1 downward from the back, so 0 names no
    // field.
    expect_errors({{"SPLIT_PART('a,b', ',', 0)", "field position must not be zero"}});
}

TEST(StringFunctions, CodesAndFormat) {
    expect_values({
        {"CHR(65)", "A"},
        {"CHR(233)", "é"},
        {"ASCII('A')", "65"},
        {"ASCII('é')", "233"},
        {"ASCII('')", "0"},
        {"ASCII(NULL)", "NULL"},
        {"MD5('')", "d41d8cd98f00b204e9800998ecf8427e"},
        {"MD5('abc')", "900150983cd24fb0d6963f7d28e17f72"},
        {"MD5(NULL)", "NULL"},
        {"MD5(REPEAT('a', 56))", "3b0c8ac703f828b04c6c197006d17218"},
        {"MD5(REPEAT('x', 1000))", "398533d48111e9f664b1f64cb10c4b63"},
        {"FORMAT('%s-%s', 'a', 'b')", "a-b"},
        {"FORMAT('%L', 'it''s')", "'it''s'"},
        {"FORMAT('%I', 'My Table')", "\"My Table\""},
        {"FORMAT('%I', 'abc')", "abc"},
        {"FORMAT('100%% %s', NULL)", "100% "},
        {"FORMAT('%L', NULL)", "'NULL'"},
    });
    // 55296 is 0xD800, the first UTF-16 surrogate, which is no character of its own. 1114112 is
    // 0x110000, one past the last Unicode code point.
    expect_errors({{"CHR(55296)", "requested character not valid for encoding"},
                   {"CHR(0)", "null character not permitted"},
                   {"CHR(1114112)", "requested character too large"},
                   {"FORMAT('%s %s', 'a')", "too few arguments for format()"},
                   {"FORMAT('%d', 1)", "unrecognized format() type specifier"}});
}

}  // namespace
}  // namespace kivdb::test
