// Random byte strings through every text reader: no crash, no out-of-range read (the check
// build runs this under ASan/UBSan), and every returned offset inside the text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/interval.h"
#include "core/interval_input.h"
#include "core/keywords.h"
#include "core/quoting.h"
#include "core/scanners.h"
#include "core/text_util.h"
#include "core/value.h"
#include "core/write_statement.h"

namespace kivdb::test {
namespace {

// Mostly SQL-significant pieces, some multi-byte characters and some arbitrary bytes, so that
// the random texts reach the interesting states (open literals, unbalanced parentheses, ...).
std::string random_text(std::mt19937& rng) {
    // Pieces are joined with nothing between them, so neighbours form new tokens: two "-" pieces
    // open a comment, and "E'" followed by a backslash and "'" leaves a literal open behind an
    // escaped quote.
    static constexpr std::string_view kPieces[] = {
        "'",
        "''",
        "\"",
        "(",
        ")",
        ",",
        ";",
        "$",
        "$1",
        "$$",
        "$a$",
        "--",
        "/*",
        "*/",
        "\n",
        " ",
        " AS ",
        " WHERE ",
        " FROM ",
        " DISTINCT",
        " OVER (",
        "=",
        "<",
        ">",
        "!",
        "-",
        ":",
        ".",
        "e",
        "E'",
        "\\",
        "SELECT ",
        "INSERT INTO ",
        "UPDATE ",
        "DELETE FROM ",
        " SET ",
        "ON DELETE ",
        "CASCADE",
        "2024-",
        "01",
        "9",
        "99999999999999999999",
        "null",
        "é",
        "\xC2\xA0",
        "\xE3\x80\x80",
        "\xF0\x9F\x98\x80",
        "T",
        "inf",
        "nan",
        "1e309",
        "+",
    };
    // The length counts pieces, not bytes, and may be 0, so the empty text is among the inputs.
    std::uniform_int_distribution<std::size_t> length(0, 24);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
    std::uniform_int_distribution<int> coin(0, 9);
    std::uniform_int_distribution<int> byte(0, 255);
    std::string out;
    for (std::size_t n = length(rng); n > 0; --n) {
        // One draw in ten adds a single byte of any value, which brings in NUL bytes and broken
        // UTF-8 sequences.
        if (coin(rng) == 0) {
            out += static_cast<char>(byte(rng));
        } else {
            out += kPieces[piece(rng)];
        }
    }
    return out;
}

// An offset equal to the size passes, because an end offset points one past the last byte; a
// missing offset passes as well.
void expect_in_range(std::optional<std::size_t> offset, std::string_view text) {
    if (offset) {
        EXPECT_LE(*offset, text.size()) << text;
    }
}

TEST(RandomText, ReadersAreTotalAndStayInRange) {
    // The fixed seed makes a run repeat the same texts with the same standard library, so a
    // failing round can be reproduced.
    std::mt19937 rng(20261212);
    for (int round = 0; round < 4000; ++round) {
        const std::string text = random_text(rng);
        const std::string_view t = text;

        expect_in_range(find_keyword_outside_quotes(t, " WHERE "), t);
        expect_in_range(find_where_clause(t), t);
        expect_in_range(find_select_from(t), t);
        expect_in_range(find_top_level_operator(t, "="), t);
        expect_in_range(find_top_level_operator(t, ">="), t);
        expect_in_range(find_matching_paren(t), t);
        // The start runs from 0 to 6 whatever the length of the text, so it may lie past the end
        // of a short one.
        expect_in_range(find_matching_paren_from(t, round % 7), t);
        expect_in_range(find_whitespace(t), t);
        expect_in_range(rfind_separator(t), t);
        // This result is a plain offset, not an optional, so there is no "not found" to let
        // through.
        EXPECT_LE(find_clause_end(t), t.size());
        (void)find_over_clause(t);
        (void)is_read_query(t);
        (void)strip_outer_parens(t);
        (void)split_top_level_commas(t);
        (void)split_top_level(t);
        (void)split_words(t);
        (void)split_qualified_name(t);
        (void)mask_upper(t);
        (void)split_alias(t);
        (void)parse_number_after_keyword(t, "$");
        (void)max_placeholder_index(t);
        (void)extract_statement_table(t);
        (void)parse_write_statement(t);

        const std::string blanked = blank_literals_and_comments(t);
        // The blanked and recognition copies must keep the length, or an offset found in a copy
        // would point at another place in the original text.
        EXPECT_EQ(blanked.size(), t.size());
        EXPECT_EQ(recognition_copy(t).size(), t.size());
        expect_in_range(match_leading_words(t, {"SELECT", "'"}), t);
        expect_in_range(find_word(t, "FROM"), t);

        // The same text is parsed under each type code from 0 to 18 and the result written out
        // again, so text that does not fit a type must pass through both directions too.
        for (std::uint8_t code = 0; code <= 18; ++code) {
            (void)value_to_text(parse_value(t, static_cast<ValueType>(code)));
        }
        (void)compare_value_texts(t, "10");
        (void)parse_type_name(t);
        (void)format_interval(parse_interval(t));
        (void)format_timestamp(parse_timestamp(t));

        const std::string clean = sanitize_utf8(t);
        // Cleaning text that is already clean must change nothing.
        EXPECT_EQ(sanitize_utf8(clean), clean);
        // The index goes up to 29 and may lie past the end of the text; the floored position must
        // still be a character boundary.
        EXPECT_TRUE(is_char_boundary(clean, floor_char_boundary(clean, round % 30)));
        EXPECT_LE(trim(t).size(), t.size());
    }
}

// The positions a walk outside quoted tokens visits when it asks at every byte whether a quoted
// token opens there: what the walk that skips plain bytes must still visit.
std::vector<std::size_t> visited_byte_by_byte(std::string_view text) {
    std::vector<std::size_t> seen;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const auto end = quoted_token_end(text, i)) {
            // Jumps past the whole token, so its bytes are not recorded: for a'b'c the visited
            // positions are 0 and 4. The loop moves on only because a token's end lies after its
            // start.
            i = *end;
        } else {
            seen.push_back(i++);
        }
    }
    return seen;
}

std::size_t ifind_at_every_byte(std::string_view text, std::string_view needle, std::size_t from) {
    // Adding on the left avoids subtracting unsigned sizes, which would wrap for a needle longer
    // than the text; such a needle, or a start past the end, gives npos.
    for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
        if (iequals_ascii(text.substr(i, needle.size()), needle)) return i;
    }
    return std::string_view::npos;
}

TEST(RandomText, FastScansAgreeWithByteByByteScans) {
    std::mt19937 rng(20261213);
    for (int round = 0; round < 4000; ++round) {
        const std::string text = random_text(rng);
        const std::string_view t = text;
        std::vector<std::size_t> seen;
        walk_outside_quotes(t, 0, [&](std::size_t i) {
            seen.push_back(i);
            // Returning false lets the walk continue, so the positions of the whole text are
            // collected.
            return false;
        });
        EXPECT_EQ(seen, visited_byte_by_byte(t)) << t;
        // The start runs from 0 to 8 and can lie past the end of a short text, where both searches
        // must report npos.
        const std::size_t from = static_cast<std::size_t>(round % 9);
        for (const std::string_view needle : {"from", " W", "e'", "$", "*/"}) {
            EXPECT_EQ(ifind_ascii(t, needle, from), ifind_at_every_byte(t, needle, from)) << t;
        }
    }
}

}  // namespace
}  // namespace kivdb::test
