// The up-front nesting check: parentheses, CASE expressions and prefix operators.
#include "core/nesting_limit.h"

#include <gtest/gtest.h>

#include <string>

namespace kivdb::test {
namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string nested_case(std::size_t depth) {
    return "SELECT " + repeated("CASE WHEN true THEN ", depth) + "1" + repeated(" END", depth);
}

TEST(NestingLimit, RefusesOnlyTextsDeeperThanTheLimit) {
    const std::size_t limit = kMaxTextNesting;
    struct Case {
        std::string sql;
        bool refused;
    };
    const Case cases[] = {
        {nested_case(limit), false},
        {nested_case(limit + 1), true},
        {nested_case(100'000), true},
        // CASE and parentheses open levels alike.
        {"SELECT " + repeated("(CASE WHEN true THEN ", limit / 2 + 1) + "1" +
             repeated(" END)", limit / 2 + 1),
         true},
        // Many CASE expressions one after the other nest nothing.
        {"SELECT " + repeated("CASE WHEN a THEN 1 END + ", 5'000) + "1", false},
        // Procedural ENDs close no CASE, and END CASE opens none.
        {"BEGIN " + repeated("CASE x WHEN 1 THEN NULL; END CASE; IF a THEN NULL; END IF; ", 3'000) +
             "END",
         false},
        // Inside literals, comments and names the words are nothing.
        {"SELECT '" + repeated("CASE ", 5'000) + "' -- " + repeated("CASE ", 10) + "\n", false},
        {"SELECT " + repeated("(", limit + 1) + "1" + repeated(")", limit + 1), true},
        {"SELECT " + repeated("- ", limit + 1) + "1", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!check_text_nesting(c.sql).ok(), c.refused) << c.sql.substr(0, 80);
    }
}

}  // namespace
}  // namespace kivdb::test
