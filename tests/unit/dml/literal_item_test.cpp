// Reading a VALUES item as a literal, and its two copy-free steps, which the bulk paths use.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/text_util.h"
#include "dml/value_input.h"

namespace kivdb::test {
namespace {

TEST(LiteralItem, ReadsLiteralsAndNothingElse) {
    using Kind = ItemValue::Kind;
    // For items that are not literals, only the literal flag is checked; their kind, text and
    // quoted columns are fillers.
    struct Case {
        const char* item;
        bool literal;
        Kind kind;
        const char* text;
        bool quoted;
    };
    // Quotes decide between the word and the keyword: 'NULL' is text, a bare NULL is not. Each
    // doubled quote gives one, so 'a''''b' reads as a''b. In 'a'b' the second quote already ends
    // the string, and the leftover b makes the item no literal.
    const Case cases[] = {
        {" NULL ", true, Kind::Null, "", false},      {"null", true, Kind::Null, "", false},
        {"'NULL'", true, Kind::Text, "NULL", true},   {"Default", true, Kind::Default, "", false},
        {"''", true, Kind::Text, "", true},           {"''''", true, Kind::Text, "'", true},
        {"'it''s'", true, Kind::Text, "it's", true},  {"'a''''b'", true, Kind::Text, "a''b", true},
        {"'ñandú'", true, Kind::Text, "ñandú", true}, {"-12", true, Kind::Text, "-12", false},
        {"1.5e3", true, Kind::Text, "1.5e3", false},  {"TRUE", true, Kind::Text, "TRUE", false},
        {"'a' || 'b'", false, Kind::Null, "", false}, {"'a'b'", false, Kind::Null, "", false},
        {"'open", false, Kind::Null, "", false},      {"'", false, Kind::Null, "", false},
        {"x", false, Kind::Null, "", false},          {"1 + 2", false, Kind::Null, "", false},
    };
    for (const Case& c : cases) {
        const std::optional<ItemValue> value = literal_item_value(c.item);
        ASSERT_EQ(value.has_value(), c.literal) << c.item;
        if (!value) continue;
        EXPECT_EQ(value->kind, c.kind) << c.item;
        EXPECT_EQ(value->text, c.text) << c.item;
        EXPECT_EQ(value->quoted, c.quoted) << c.item;
        // The steps append to what is already there.
        std::string out = "x";
        // The item is trimmed first for the two-step form, while literal_item_value was handed the
        // surrounding blanks as they are.
        const std::string_view trimmed = trim(c.item);
        const std::optional<LiteralKind> kind = literal_item_kind(trimmed);
        ASSERT_TRUE(kind) << c.item;
        append_literal_content(trimmed, *kind, out);
        // NULL and DEFAULT have empty text here, so for them the output must remain just "x".
        EXPECT_EQ(out, std::string("x") + c.text) << c.item;
    }
}

}  // namespace
}  // namespace kivdb::test
