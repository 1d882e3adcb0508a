// Array input and output: what PostgreSQL's array input reads and refuses, and the text its
// output writes back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expr/functions/array_text.h"
#include "expr/value_text.h"

namespace kivdb::test {
namespace {

// Elements are listed flat, in the order written, whatever the nesting; dimensions holds the
// lengths from the outermost level inwards and is empty for an empty array. The output is the
// normalised text, which may differ from the input.
struct ReadCase {
    std::string input;
    std::vector<std::string> elements;  // "<NULL>" for a NULL element
    std::vector<std::size_t> dimensions;
    std::string output;
};

// A backslash keeps \N\ULL from being the NULL keyword, so it is the text NULL and is quoted on
// output to stay one. Single quotes have no meaning here, so {'a,b',c} has three elements. [2]
// stands for [1:2], and bounds that start at 1 are dropped on output, while [0:1] is kept.
TEST(ArrayLiteral, ReadsAndWritesBack) {
    const std::vector<ReadCase> cases = {
        {"{}", {}, {}, "{}"},
        {"  { }  ", {}, {}, "{}"},
        {"{1,2}", {"1", "2"}, {2}, "{1,2}"},
        {"{ 1 , 2 }", {"1", "2"}, {2}, "{1,2}"},
        {"{a b,c}", {"a b", "c"}, {2}, "{\"a b\",c}"},
        {"{\"a,b\",\"\"}", {"a,b", ""}, {2}, "{\"a,b\",\"\"}"},
        {"{NULL,null,\"NULL\"}", {"<NULL>", "<NULL>", "NULL"}, {3}, "{NULL,NULL,\"NULL\"}"},
        {"{\\N\\ULL}", {"NULL"}, {1}, "{\"NULL\"}"},
        {"{\"x\\\"y\",p\\\\q}", {"x\"y", "p\\q"}, {2}, "{\"x\\\"y\",\"p\\\\q\"}"},
        {"{a\\ }", {"a "}, {1}, "{\"a \"}"},
        {"{{1,2},{3,4}}", {"1", "2", "3", "4"}, {2, 2}, "{{1,2},{3,4}}"},
        {"{{{1}},{{2}}}", {"1", "2"}, {2, 1, 1}, "{{{1}},{{2}}}"},
        {"{'a,b',c}", {"'a", "b'", "c"}, {3}, "{'a,b',c}"},
        {"[1:2]={1,2}", {"1", "2"}, {2}, "{1,2}"},
        {"[0:1] = {1,2}", {"1", "2"}, {2}, "[0:1]={1,2}"},
        {"[2]={1,2}", {"1", "2"}, {2}, "{1,2}"},
        {"[1:2][-1:0]={{a,b},{c,d}}", {"a", "b", "c", "d"}, {2, 2}, "[1:2][-1:0]={{a,b},{c,d}}"},
    };
    for (const ReadCase& c : cases) {
        const Result<fn::ArrayLiteral> read = fn::read_array_literal(c.input);
        ASSERT_TRUE(read) << c.input;
        std::vector<std::string> elements;
        for (const std::string& e : read->elements) {
            // A NULL element is held as a marker text, so it is swapped for "<NULL>" to tell it
            // from the four-letter text NULL.
            elements.push_back(is_null_text(e) ? "<NULL>" : e);
        }
        EXPECT_EQ(elements, c.elements) << c.input;
        EXPECT_EQ(read->dimensions, c.dimensions) << c.input;
        EXPECT_EQ(fn::write_array_literal(*read), c.output) << c.input;
    }
}

TEST(ArrayLiteral, RefusesMalformedText) {
    // Some inputs fail only on shape: {{1,2},{3}} has rows of unequal length, [1:3] promises three
    // elements for two, and [1:2]={{1},{2}} gives bounds for one dimension of two.
    for (const std::string input :
         {"", "1,2", "{a,b", "{a,,b}", "{,}", "{a}x", "{\"a\"b}", "{a\"b\"}", "{{1,2},{3}}",
          "{1,{2}}", "{{1},2}", "{{}}", "{\"a}", "{a\\", "[1:3]={1,2}",
          "[1:2]{1,2}", "[1:2]={{1},{2}}", "[x]={1}"}) {
        const Result<fn::ArrayLiteral> read = fn::read_array_literal(input);
        ASSERT_FALSE(read) << input;
        EXPECT_EQ(read.error(), "malformed array literal: \"" + input + "\"");
    }
}

}  // namespace
}  // namespace kivdb::test
