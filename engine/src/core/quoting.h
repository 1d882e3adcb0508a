// The one set of quoting rules every SQL text scanner follows, and the readers of quoted
// literals and names.
//
// - A single-quoted literal ('it''s') and a double-quoted name ("a""b") are each one token: a
//   doubled quote stays inside, and nothing inside (comma, parenthesis, ";", "--", "/*", ".",
//   a keyword) means anything to a scanner. E'...' literals also hide a backslash-escaped byte.
// - An unterminated quote runs to the end of the text.
// - Comments (-- to the end of the line, nested /* */) are not tokens here: scanners that meet
//   raw text skip them with comment_end; normalised statement text no longer holds any.
// Offsets are byte offsets; every quote is ASCII, so no token starts or ends inside a UTF-8
// character.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

// A set of bytes tested by one table lookup. The scanners' tight loops skip runs of bytes
// outside the set (plain SQL: names, numbers, blanks, commas) without looking at them further.
class ByteSet {
  public:
    constexpr explicit ByteSet(std::string_view bytes) {
        for (const char c : bytes) member_[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool contains(char c) const { return member_[static_cast<unsigned char>(c)]; }
    // The first position at or after `pos` holding a member, or the text's length.
    std::size_t next_in(std::string_view text, std::size_t pos) const {
        while (pos < text.size() && !contains(text[pos])) ++pos;
        return pos;
    }

  private:
    std::array<bool, 256> member_{};
};

// The bytes at which a quoted token (a quote, a double quote, a dollar quote) can open.
inline constexpr ByteSet kQuoteOpeners{"'\"$"};

struct QuotedRun {
    std::size_t end;  // one past the closing quote; the text's length when never closed
    bool closed;
};
// The quoted literal or name that opens at `pos`; {pos, false} when no quote opens there.
QuotedRun quoted_run(std::string_view text, std::size_t pos);
// End (one past the closing quote) of the quoted literal or name that opens at `pos`, or the
// text's length when it is never closed; nullopt when no quote opens at `pos`.
std::optional<std::size_t> quoted_token_end(std::string_view text, std::size_t pos);

// End of the comment (-- to the end of the line, nested /* */) that starts at `pos`, or the
// text's length when it is never closed; nullopt when no comment starts there.
std::optional<std::size_t> comment_end(std::string_view text, std::size_t pos);

// Length of the dollar-quote delimiter ($$ or $tag$) at `pos`, or 0 when there is none there.
// A tag is a name that does not begin with a digit ("$1" is a parameter).
std::size_t dollar_quote_tag_length(std::string_view text, std::size_t pos);

// The offset past the /* */ comment that opens at `open`; comments nest, as in PostgreSQL. An
// unclosed comment runs to the end of the text.
std::size_t block_comment_end(std::string_view text, std::size_t open);

// Calls visit(pos) for each byte of `text` from `from` on that lies outside quoted tokens
// (quotes included); the first visit that returns true ends the walk with its position.
template <typename Visit>
std::optional<std::size_t> walk_outside_quotes(std::string_view text, std::size_t from,
                                               Visit&& visit) {
    std::size_t i = from;
    while (i < text.size()) {
        if (!kQuoteOpeners.contains(text[i])) {
            if (visit(i)) return i;
            ++i;
        } else if (const auto end = quoted_token_end(text, i)) {
            i = *end;
        } else if (visit(i)) {
            return i;
        } else {
            ++i;
        }
    }
    return std::nullopt;
}

// ASCII upper-cased copy of the same length in which the bytes inside quoted literals and
// names are replaced by 'x' (the quotes stay), so keyword searches see only the SQL around
// them and an offset found in the copy cuts the original text.
std::string mask_upper(std::string_view text);

// ---- Literals ----

// The text of a single-quoted literal ('O''Brien' -> O'Brien); other texts are returned as
// given.
std::string unquote_literal(std::string_view text);
// The text is one complete single-quoted literal: its content with doubled quotes read as one.
std::optional<std::string> read_quoted_literal(std::string_view text);
// Blanks trimmed, then every single quote at either end removed.
std::string_view trim_quotes(std::string_view text);
// Every leading and trailing single quote removed, then each doubled quote read as one.
std::string unquote_sql_literal(std::string_view text);

// ---- Names ----

// A name as written, one part of it or whole: a double-quoted name gives its content with a
// doubled quote read as one; any other text is returned as given.
std::string unquote_name(std::string_view name);
// The parts of a qualified name, cut at the dots outside double quotes, each unquoted
// ("s"."a.b" -> s, a.b).
std::vector<std::string> split_qualified_name(std::string_view name);

// A name as PostgreSQL reads it, for the objects whose names it folds (schemas, roles,
// routines): one double-quoted name keeps every byte of its content (a doubled quote read as
// one, case kept); any other text is folded to ASCII lower case.
std::string read_sql_name(std::string_view word);
// The parts of a qualified name, cut as split_qualified_name cuts them, each read by
// read_sql_name ("My"."a b".T -> My, a b, t).
std::vector<std::string> read_sql_name_parts(std::string_view name);
// The schema a relation's name as written names (the part before its last dot outside quotes),
// read by read_sql_name; empty when there is none.
std::string read_schema_name(std::string_view written);

struct QualifiedName {
    std::string schema;  // the part before the last dot outside quotes; "" when there is none
    std::string name;    // the last part
};
// A relation's name as written, cut at its last dot outside double quotes and each part
// unquoted: s."a.b" gives {s, a.b}, "d.x" gives {"", d.x}.
QualifiedName read_qualified_name(std::string_view written);

// A name reference as written: parts separated by dots outside quotes, each a run of word
// bytes not starting with a digit or one closed double-quoted name, read into its parts
// ("t"."a b" -> t, a b); nullopt for any other text (an expression, a literal, a number).
std::optional<std::vector<std::string>> read_name_reference(std::string_view text);

// The text as a single-quoted SQL literal, quotes doubled: it reads back as exactly the text.
std::string quoted_literal(std::string_view text);
// The name as a double-quoted identifier, quotes doubled: it reads back as exactly the stored
// name whatever it holds (blanks, parentheses, dots, keywords).
std::string quoted_name(std::string_view name);

}  // namespace kivdb
