// Text-search vectors and queries as texts: the words of a document, the query tree with
// PostgreSQL's operators (! before <-> before & before |), its text form, and matching.
// Words are lower-cased and stripped of punctuation at their ends; no dictionary applies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kivdb::fn {

// Parentheses and "!" nest no deeper than this in a query, and a query holds no more terms
// than this, so that its tree stays shallow enough to walk recursively.
inline constexpr std::size_t kMaxQueryDepth = 256;
inline constexpr std::size_t kMaxQueryTerms = 4096;

enum class TsOp : std::uint8_t { Term, Not, And, Or, Phrase };

struct TsNode {
    TsOp op = TsOp::Term;
    std::string term;  // Term
    int distance = 1;  // Phrase: <N>
    std::vector<TsNode> kids;
};

// The words of a plain text: split at white space, each stripped of leading and trailing
// characters that are neither letters nor digits, lower-cased; empty ones dropped.
std::vector<std::string> plain_words(std::string_view text);

// A document's words in order: the lexemes of a vector text ('a' 'b'), or the plain words.
std::vector<std::string> document_words(std::string_view text);

// The vector text of a document: its distinct words in order of first appearance, quoted.
std::string tsvector_text(std::string_view text);

// A query; `empty` when it has no words at all (TO_TSQUERY('')).
struct TsQuery {
    bool empty = true;
    TsNode root;
};
// TO_TSQUERY's syntax: operands, ! & | <-> <N> and parentheses. Fails with "syntax error
// in tsquery: \"...\"".
Result<TsQuery> parse_tsquery(std::string_view text);
// The plain words joined with & (plain), with <-> (phrase), or read as a web search: quoted
// text a phrase, "or" an alternative, a leading "-" a negation. Fail beyond kMaxQueryTerms.
Result<TsQuery> plain_query(std::string_view text);
Result<TsQuery> phrase_query(std::string_view text);
Result<TsQuery> websearch_query(std::string_view text);

// A query as an operator reads it: TO_TSQUERY's syntax when the text has it, otherwise its
// plain words joined with & (as text @@ text reads a plain text).
Result<TsQuery> read_query(std::string_view text);

// PostgreSQL's text form: 'cat' & !'dog', parentheses where precedence needs them.
std::string write_tsquery(const TsQuery& query);

// Whether the document words satisfy the query; a term matches a word containing it.
bool ts_matches(const TsQuery& query, const std::vector<std::string>& words);

// The terms the query seeks (not those under "!"), in order, repeats kept.
std::vector<std::string> sought_terms(const TsQuery& query);

}  // namespace kivdb::fn
