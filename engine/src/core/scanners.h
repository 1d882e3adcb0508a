// SQL text scanners: find keywords, operators and parentheses at the top level of a statement,
// split lists at commas, cut select items at their alias and pick a statement's table name.
//
// The scanning model shared by the family (each function says which parts it applies):
// - Quoted tokens: a single-quoted literal and a double-quoted name are each one token, read
//   by the one set of quoting rules in core/quoting.h; nothing inside one is seen. Dollar
//   quotes mean nothing here. (Statement recognition that must not look inside any literal or
//   comment works on blank_literals_and_comments instead; core/keywords.h.)
// - Depth: outside quoted tokens "(" adds one and ")" subtracts one; depth 0 is the top level,
//   and positions at negative depth (unbalanced text) are not.
// - "Any case" means ASCII case-insensitive; "as given" means byte for byte.
// - Offsets are byte offsets into the given text, pointing at the first byte of the match
//   (for keywords that begin with a blank, at that blank). Every keyword and delimiter is
//   ASCII, so a match never starts or ends inside a UTF-8 character.
// All scanners are total over arbitrary bytes: unbalanced parentheses and unterminated
// quotes just make later matches not found. Slices returned as string_view point into the
// argument and live as long as it does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

// ---- Keyword, clause and operator finders ----

// First match of `keyword` (any case) outside literals at the top level.
std::optional<std::size_t> find_keyword_outside_quotes(std::string_view text,
                                                       std::string_view keyword);
// First " WHERE " (any case) outside literals, at any depth.
std::optional<std::size_t> find_where_clause(std::string_view text);
// First top-level " FROM " (any case) outside literals that does not end " DISTINCT FROM".
std::optional<std::size_t> find_select_from(std::string_view text);
// Whether " OVER(" or " OVER (" (as given) occurs outside literals, at any depth.
bool find_over_clause(std::string_view text);
// Smallest offset of " ORDER BY", " LIMIT ", " GROUP BY", " HAVING " or ";" (any case, plain
// search: literals and parentheses are not skipped), or the text's length when none occurs.
std::size_t find_clause_end(std::string_view text);
// First top-level occurrence of `op` (as given) outside literals. A single-character operator
// is not taken where it belongs to a two-character one: "<" not before "=", ">" not before "="
// nor after "-", "=" not after "!", "<" or ">". Callers looking for several operators try the
// longer ones first, since "<" and ">" are both taken inside "<>".
std::optional<std::size_t> find_top_level_operator(std::string_view text, std::string_view op);
// Whether the trimmed text begins with "SELECT ", "WITH " or "EXPLAIN " (any case).
bool is_read_query(std::string_view text);

// ---- Parenthesis matchers (literals skipped) ----

// Offset of the ")" that closes the "(" at offset 0; nullopt when the text does not begin
// with "(" or the parenthesis is never closed.
std::optional<std::size_t> find_matching_paren(std::string_view text);
// Offset of the ")" that closes the first "(" at or after `start` (outside literals).
std::optional<std::size_t> find_matching_paren_from(std::string_view text, std::size_t start);
// The trimmed text strictly inside its leading "(" and the ")" that closes it ("(a) + (b)"
// gives "a"); nullopt when it does not begin with "(" or the parenthesis is never closed.
std::optional<std::string_view> strip_outer_parens(std::string_view text);
// Whether the text begins with "(" and the ")" that closes it is its last byte.
bool is_enclosed_in_parens(std::string_view text);

// ---- List splitters ----

// Splits at top-level commas outside literals into untrimmed slices. An empty text gives one
// empty item; a trailing comma gives a last, empty item.
std::vector<std::string_view> split_top_level_commas(std::string_view text);
// Pieces between top-level `separator`s, each trimmed. An empty or blank text gives no
// pieces; a trailing separator a last, empty piece.
std::vector<std::string_view> split_top_level(std::string_view text, char separator = ',');
// White-space separated words; a quoted token or a parenthesised group (with anything glued to
// it, as in NUMERIC(10, 2) or f(a, b)) stays inside its word.
std::vector<std::string_view> split_words(std::string_view text);

// ---- Other members ----

struct AliasSplit {
    std::string_view expression;
    std::optional<std::string> alias;
    std::string_view rest;  // what follows the alias's one name: empty in a well-formed item
};
// Cuts a select item at its first " AS " (any case) outside quoted tokens at depth 0 or
// below: the trimmed expression before it and the one name after it, read as a name
// (unquote_name), then whatever follows that name. Without one, the item unchanged and no alias.
AliasSplit split_alias(std::string_view item);

// The syntax error of an item whose alias is followed by more words ("x AS a WHERE ..."), as
// when a clause is written after RETURNING; nothing for a well-formed item.
std::optional<std::string> words_after_alias_error(const AliasSplit& split);

// The first word after the first `keyword` (as given) read as a signed 64-bit decimal
// integer; nullopt when the keyword is absent, nothing follows it or the word is no such
// integer ("5;" is not).
std::optional<std::int64_t> parse_number_after_keyword(std::string_view text,
                                                       std::string_view keyword);

// Highest n among the parameters "$n" outside literals; 0 when there is none. A run of digits
// too long for 64 bits is ignored.
std::uint64_t max_placeholder_index(std::string_view text);

// The slice from `start` up to (not including) the first white space or any byte of `stops`
// outside double-quoted names: how names are cut after a keyword ("INSERT INTO " t "(" ...).
// Empty when `start` is at or past the end.
std::string_view name_until(std::string_view text, std::size_t start, std::string_view stops);

// The lower-cased name of the table that a simple INSERT INTO, UPDATE, DELETE FROM or
// SELECT ... FROM statement addresses (a schema prefix stays part of it); empty otherwise.
std::string extract_statement_table(std::string_view statement);

// ---- Character finders ----

std::optional<std::size_t> find_comma_or_brace(std::string_view text);
std::optional<std::size_t> find_whitespace_or_semicolon(std::string_view text);
std::optional<std::size_t> find_blank_or_comparison(std::string_view text);  // ' ', <, =, >
std::optional<std::size_t> find_whitespace_comma_or_semicolon(std::string_view text);
std::optional<std::size_t> find_whitespace_or_paren(std::string_view text);
std::optional<std::size_t> find_whitespace(std::string_view text);
// The last tab, blank, "(" or ",".
std::optional<std::size_t> rfind_separator(std::string_view text);

// ---- List tests ----

// Position of the first entry equal byte for byte to `name`.
std::optional<std::size_t> find_name_exact(std::span<const std::string> names,
                                           std::string_view name);
bool contains_name_exact(std::span<const std::string> names, std::string_view name);
// Equality in any case (ASCII).
bool contains_name_nocase(std::span<const std::string> names, std::string_view name);
std::optional<std::size_t> position_name_nocase(std::span<const std::string> names,
                                                std::string_view name);
// Whether any of `words` occurs in `text` as a substring.
bool any_word_in_text(std::span<const std::string_view> words, std::string_view text);
// Whether any value text is exactly "NULL".
bool any_null_literal(std::span<const std::string> values);

// ---- Top-level map ----

// Marks, for each byte of a text, whether it lies at the top level: outside quoted tokens, at
// depth zero (brackets count like parentheses, so nothing inside a subscript or ARRAY[...] is at
// the top level) and outside CASE ... END, so that operators inside a CASE expression never split
// the expression around it. For scanners that look up many operators in one expression text.
class TopLevelMap {
  public:
    explicit TopLevelMap(std::string_view text);
    bool at_top(std::size_t pos) const { return pos < top_.size() && top_[pos] != 0; }
    // First top-level occurrence of `needle` in `haystack` (an upper-cased copy of the same
    // text when looking for keywords), starting at `from`.
    std::optional<std::size_t> find(std::string_view haystack, std::string_view needle,
                                    std::size_t from = 0) const;

  private:
    std::vector<std::uint8_t> top_;
};

}  // namespace kivdb
