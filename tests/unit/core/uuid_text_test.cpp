// UUID input: PostgreSQL's forms read to the one form it writes, everything else refused.
#include "core/uuid_text.h"

#include <gtest/gtest.h>

namespace kivdb::test {
namespace {

// Reads each table entry with read_uuid and checks either the canonical text or the exact error.
// Accepted input is 32 hex digits in either letter case, optionally in braces, with optional
// hyphens that fall only after a whole group of four digits. The result is lower case in the
// 8-4-4-4-12 layout.
TEST(UuidText, ReadsPostgresForms) {
    const struct {
        const char* text;
        const char* kept;  // "" when refused
    } cases[] = {
        {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        {"A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        {"{a0eebc999c0b4ef8bb6d6bb9bd380a11}", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        {"a0ee-bc99-9c0b-4ef8-bb6d-6bb9-bd38-0a11", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
        {"", ""},
        {"xyz", ""},
        {" a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", ""},
        {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11 ", ""},
        {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a1", ""},
        {"a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a111", ""},
        {"a-0eebc999c0b4ef8bb6d6bb9bd380a11", ""},
        {"a0eebc99--9c0b4ef8bb6d6bb9bd380a11", ""},
        {"a0eebc999c0b4ef8bb6d6bb9bd380a11-", ""},
        {"{a0eebc999c0b4ef8bb6d6bb9bd380a11", ""},
        {"g0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11", ""},
    };
    for (const auto& c : cases) {
        const Result<std::string> read = read_uuid(c.text);
        // An empty expected text marks a refusal, which is unambiguous because a successful read
        // gives 36 characters.
        if (*c.kept == '\0') {
            ASSERT_FALSE(read) << c.text;
            // The message quotes the input unchanged, so surrounding blanks that caused a refusal
            // stay visible in it.
            EXPECT_EQ(read.error(),
                      "invalid input syntax for type uuid: \"" + std::string(c.text) + "\"");
        } else {
            ASSERT_TRUE(read) << c.text;
            EXPECT_EQ(*read, c.kept);
        }
    }
}

}  // namespace
}  // namespace kivdb::test
