// Text-search words, query parsing and writing, and matching over word positions.
#include "expr/functions/text_search_query.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/text_util.h"
#include "expr/functions/unicode_text.h"

namespace kivdb::fn {
namespace {

// Word breaks for plain_words, Unicode separators such as U+00A0 and U+3000 included. QueryParser
// has its own, narrower blank test, so such a character inside an operand stays part of that
// operand.
bool is_space(char32_t cp) {
    return cp == ' ' || cp == '\t' || cp == '\n' || cp == '\r' || cp == '\f' || cp == '\v' ||
           cp == 0x85 || cp == 0xa0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) ||
           cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

// Lower-cased, with the characters at both ends that are neither letters nor digits removed.
std::string normalise_word(std::string_view word) {
    // Trimming works on code points, so a multi-byte letter at either end is kept or dropped
    // whole.
    const std::vector<char32_t> cps = decode_utf8(word);
    std::size_t begin = 0;
    std::size_t end = cps.size();
    while (begin < end && !is_alphanumeric(cps[begin])) ++begin;
    while (end > begin && !is_alphanumeric(cps[end - 1])) --end;
    // Punctuation between letters survives: "(Foo-Bar)!" becomes "foo-bar". A word of punctuation
    // alone, such as "--", leaves begin equal to end and comes back empty, which callers test for.
    return lower_text(encode_utf8(cps, begin, end - begin));
}

// Leaves op at its default, which has to be TsOp::Term for the switches further down to treat the
// node as a leaf.
TsNode term_node(std::string term) {
    TsNode n;
    n.term = std::move(term);
    return n;
}

// Both children are taken by value, so a caller may pass std::move(x) and assign the result back
// to x: the old tree has left x before the new one is stored. Only Phrase nodes have their
// distance read.
TsNode binary(TsOp op, TsNode left, TsNode right, int distance = 1) {
    TsNode n;
    n.op = op;
    n.distance = distance;
    n.kids.push_back(std::move(left));
    n.kids.push_back(std::move(right));
    return n;
}

TsNode negated(TsNode kid) {
    TsNode n;
    n.op = TsOp::Not;
    n.kids.push_back(std::move(kid));
    return n;
}

Error too_many_terms() {
    return Error{"text-search query has more than " + std::to_string(kMaxQueryTerms) + " terms"};
}

// Builds a left-leaning tree: a, b, c becomes ((a op b) op c), which is the shape the parser gives
// the same chain. No words is not an error but an empty query. With TsOp::Phrase the default
// distance of 1 makes the words neighbours.
Result<TsQuery> chain(const std::vector<std::string>& words, TsOp op) {
    if (words.size() > kMaxQueryTerms) return too_many_terms();
    TsQuery q;
    for (const auto& w : words) {
        if (q.empty) {
            q.root = term_node(w);
            q.empty = false;
        } else {
            q.root = binary(op, std::move(q.root), term_node(w));
        }
    }
    return q;
}

// --- the query grammar ------------------------------------------------------------------------

class QueryParser {
  public:
    explicit QueryParser(std::string_view text) : s_(text) {}

    // Blank text succeeds as an empty query. Otherwise the grammar must consume everything: "cat
    // dog" stops after "cat" with text left over and is a syntax error. Each failure below, the
    // depth and term limits included, surfaces as this same error.
    Result<TsQuery> parse() {
        TsQuery q;
        skip_blanks();
        if (pos_ == s_.size()) return q;
        if (!or_expr(q.root, 0)) return syntax_error();
        skip_blanks();
        if (pos_ != s_.size()) return syntax_error();
        q.empty = false;
        return q;
    }

  private:
    Result<TsQuery> syntax_error() const {
        return Error{"syntax error in tsquery: \"" + std::string(s_) + "\""};
    }

    void skip_blanks() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }

    // Skips blanks even when the answer is false, which is harmless because blanks only separate
    // tokens. It does not consume c; the caller steps past it.
    bool peek(char c) {
        skip_blanks();
        return pos_ < s_.size() && s_[pos_] == c;
    }

    // One method per binding strength, loosest first: or_expr calls and_expr, then phrase_expr,
    // then unary. So "a | b & c <-> d" is read as a | (b & (c <-> d)). Each loop folds to the
    // left, and precedence() must keep the same order for written queries to read back alike.
    bool or_expr(TsNode& out, std::size_t depth) {
        if (!and_expr(out, depth)) return false;
        while (peek('|')) {
            ++pos_;
            TsNode right;
            if (!and_expr(right, depth)) return false;
            out = binary(TsOp::Or, std::move(out), std::move(right));
        }
        return true;
    }

    bool and_expr(TsNode& out, std::size_t depth) {
        if (!phrase_expr(out, depth)) return false;
        while (peek('&')) {
            ++pos_;
            TsNode right;
            if (!phrase_expr(right, depth)) return false;
            out = binary(TsOp::And, std::move(out), std::move(right));
        }
        return true;
    }

    // "<->" or "<N>": the distance, with the position moved past it.
    std::optional<int> phrase_operator() {
        // On a malformed operator pos_ stays at the "<". No other rule accepts that character, so
        // the phrase loop ends and the parse fails there.
        if (!peek('<')) return std::nullopt;
        if (s_.substr(pos_, 3) == "<->") {
            pos_ += 3;
            return 1;
        }
        std::size_t i = pos_ + 1;
        int n = 0;
        // The bound on n stops the multiplication before int can overflow: the largest value
        // reached is 16383 * 10 + 9 = 163839. Digits left after the stop are not ">", so a longer
        // number is rejected.
        while (i < s_.size() && s_[i] >= '0' && s_[i] <= '9' && n < 16384) {
            n = n * 10 + (s_[i] - '0');
            ++i;
        }
        if (i == pos_ + 1 || i >= s_.size() || s_[i] != '>') return std::nullopt;
        pos_ = i + 1;
        return n;
    }

    bool phrase_expr(TsNode& out, std::size_t depth) {
        if (!unary(out, depth)) return false;
        // The loop tests whether a distance is present, not its value, so "<0>" counts as an
        // operator.
        while (const auto distance = phrase_operator()) {
            TsNode right;
            if (!unary(right, depth)) return false;
            out = binary(TsOp::Phrase, std::move(out), std::move(right), *distance);
        }
        return true;
    }

    bool unary(TsNode& out, std::size_t depth) {
        // Each "!" or "(" adds one level, which bounds the recursion here and the nesting that
        // later tree walks must follow. Long chains of operators do not add depth; the operand
        // count limits those.
        if (depth > kMaxQueryDepth) return false;
        skip_blanks();
        if (pos_ >= s_.size()) return false;
        if (s_[pos_] == '!') {
            ++pos_;
            TsNode kid;
            if (!unary(kid, depth + 1)) return false;
            out = negated(std::move(kid));
            return true;
        }
        if (s_[pos_] == '(') {
            ++pos_;
            // The parenthesised expression is written straight into out with no node of its own;
            // grouping lives on only in the shape of the tree.
            if (!or_expr(out, depth + 1) || !peek(')')) return false;
            ++pos_;
            return true;
        }
        return operand(out);
    }

    static bool ends_operand(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '&' || c == '|' ||
               c == '!' || c == '(' || c == ')' || c == '<' || c == ':';
    }

    // The caller has checked that pos_ is inside the text. Quoted text becomes one term, blanks
    // included, with '' standing for a single quote; a missing closing quote fails. An unquoted
    // operand that starts on an ending character, as in "a & )", yields an empty word and fails
    // below.
    bool operand(TsNode& out) {
        std::string raw;
        if (s_[pos_] == '\'') {
            ++pos_;
            for (;;) {
                if (pos_ >= s_.size()) return false;
                if (s_[pos_] == '\'') {
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                        raw += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                raw += s_[pos_++];
            }
        } else {
            while (pos_ < s_.size() && !ends_operand(s_[pos_])) raw += s_[pos_++];
        }
        // Weights and prefix marks (:*, :AB) are read and not used.
        if (pos_ < s_.size() && s_[pos_] == ':') {
            ++pos_;
            while (pos_ < s_.size() &&
                   std::string_view("*ABCDabcd").find(s_[pos_]) != std::string_view::npos) {
                ++pos_;
            }
        }
        std::string word = normalise_word(raw);
        // Empty words are refused before the counter moves, so only real terms count; exactly
        // kMaxQueryTerms of them are accepted. An operand of punctuation alone fails the whole
        // parse.
        if (word.empty() || ++operands_ > kMaxQueryTerms) return false;
        out = term_node(std::move(word));
        return true;
    }

    // A view, so the text must outlive the parser. Neither pos_ nor operands_ is reset, so one
    // parser serves one call of parse().
    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t operands_ = 0;
};

// --- writing ----------------------------------------------------------------------------------

int precedence(const TsNode& n) {
    switch (n.op) {
        case TsOp::Or:
            return 1;
        case TsOp::And:
            return 2;
        case TsOp::Phrase:
            return 3;
        case TsOp::Not:
            return 4;
        case TsOp::Term:
            return 5;
    }
    return 5;
}

// Declared ahead because write_node and write_child call each other.
void write_node(const TsNode& n, std::string& out);

// Parentheses appear where the child binds more loosely than its parent: an Or under an And gives
// 'a' & ( 'b' | 'c' ). At equal strength they appear only when strict is set, since regrouping a
// chain of & or of | does not change its meaning.
void write_child(const TsNode& child, int parent_precedence, bool strict, std::string& out) {
    const int p = precedence(child);
    const bool parens = p < parent_precedence || (strict && p == parent_precedence);
    if (parens) out += "( ";
    write_node(child, out);
    if (parens) out += " )";
}

void write_node(const TsNode& n, std::string& out) {
    switch (n.op) {
        case TsOp::Term: {
            out += '\'';
            for (const char c : n.term) {
                // Doubling the quote is what operand() undoes when the written query is parsed
                // again.
                if (c == '\'') out += '\'';
                out += c;
            }
            out += '\'';
            return;
        }
        case TsOp::Not:
            out += '!';
            write_child(n.kids[0], precedence(n), false, out);
            return;
        default:
            break;
    }
    const int p = precedence(n);
    std::string op = n.op == TsOp::Or ? " | " : n.op == TsOp::And ? " & " : " <-> ";
    if (n.op == TsOp::Phrase && n.distance != 1) op = " <" + std::to_string(n.distance) + "> ";
    write_child(n.kids[0], p, false, out);
    out += op;
    // Phrases do not associate: a <-> (b <-> c) keeps its parentheses.
    write_child(n.kids[1], p, n.op == TsOp::Phrase, out);
}

// --- matching ---------------------------------------------------------------------------------

using Positions = std::vector<bool>;

// One flag per word, telling whether n holds at that position. Phrases need this because they
// compare places, where matches() only asks about the document as a whole. Terms match as
// substrings, so "cat" holds at "concatenate".
Positions positions(const TsNode& n, const std::vector<std::string>& words) {
    Positions p(words.size(), false);
    switch (n.op) {
        case TsOp::Term:
            for (std::size_t i = 0; i < words.size(); ++i) {
                p[i] = words[i].find(n.term) != std::string::npos;
            }
            return p;
        case TsOp::Not: {
            const Positions k = positions(n.kids[0], words);
            // A negation holds at each position where its operand does not, so "a <-> !b" needs
            // some other word right after a.
            for (std::size_t i = 0; i < p.size(); ++i) p[i] = !k[i];
            return p;
        }
        case TsOp::And:
        case TsOp::Or: {
            const Positions l = positions(n.kids[0], words);
            const Positions r = positions(n.kids[1], words);
            for (std::size_t i = 0; i < p.size(); ++i) {
                p[i] = n.op == TsOp::And ? (l[i] && r[i]) : (l[i] || r[i]);
            }
            return p;
        }
        case TsOp::Phrase: {
            const Positions l = positions(n.kids[0], words);
            const Positions r = positions(n.kids[1], words);
            const auto d = static_cast<std::size_t>(n.distance);
            // A phrase is placed at its right operand. For the words big, red, car, big <-> red
            // holds at 1, and joining car finds it at 2 with the left side at 1. Grouped as big
            // <-> (red <-> car), the inner phrase sits at 2 and needs big at 1, so it does not
            // match. Starting at d keeps i - d from wrapping below zero; a distance beyond the
            // document leaves all flags false.
            for (std::size_t i = d; i < p.size(); ++i) p[i] = r[i] && l[i - d];
            return p;
        }
    }
    return p;
}

// Here the two sides of an And may be met by different words, unlike in positions(). With no words
// at all, a term fails and its negation therefore succeeds.
bool matches(const TsNode& n, const std::vector<std::string>& words) {
    switch (n.op) {
        case TsOp::Term:
            return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
                return w.find(n.term) != std::string::npos;
            });
        case TsOp::Not:
            return !matches(n.kids[0], words);
        case TsOp::And:
            return matches(n.kids[0], words) && matches(n.kids[1], words);
        case TsOp::Or:
            return matches(n.kids[0], words) || matches(n.kids[1], words);
        case TsOp::Phrase: {
            const Positions p = positions(n, words);
            return std::find(p.begin(), p.end(), true) != p.end();
        }
    }
    return false;
}

void collect_terms(const TsNode& n, std::vector<std::string>& out) {
    if (n.op == TsOp::Term) out.push_back(n.term);
    // Terms below a negation are left out, since ranking and highlighting look for words the query
    // wants present. A double negation is skipped too. Repeated terms are kept, so TS_RANK counts
    // each occurrence.
    if (n.op == TsOp::Not) return;
    for (const TsNode& kid : n.kids) collect_terms(kid, out);
}

}  // namespace

// Order and duplicates are kept because the index of a word is its position in phrase matching.
// Words that normalise to nothing take no position, so in "a - b" the words a and b are
// neighbours.
std::vector<std::string> plain_words(std::string_view text) {
    std::vector<std::string> words;
    const std::vector<char32_t> cps = decode_utf8(text);
    std::size_t i = 0;
    while (i < cps.size()) {
        while (i < cps.size() && is_space(cps[i])) ++i;
        const std::size_t start = i;
        while (i < cps.size() && !is_space(cps[i])) ++i;
        // Happens only when trailing space ran to the end of the text.
        if (i == start) continue;
        std::string word = normalise_word(encode_utf8(cps, start, i - start));
        if (!word.empty()) words.push_back(std::move(word));
    }
    return words;
}

// Accepts either raw text or a written vector; a quote selects the second reading. "'fat' 'cat'"
// gives fat and cat, while text outside the quotes is ignored and an unpaired last quote ends the
// scan.
std::vector<std::string> document_words(std::string_view text) {
    if (text.find('\'') == std::string_view::npos) return plain_words(text);
    std::vector<std::string> words;
    std::size_t pos = text.find('\'');
    while (pos != std::string_view::npos) {
        const std::size_t end = text.find('\'', pos + 1);
        if (end == std::string_view::npos) break;
        const std::string_view lexeme = text.substr(pos + 1, end - pos - 1);
        if (!lexeme.empty()) words.push_back(lower_text(lexeme));
        // The search resumes after the closing quote; starting on it would take the gap between
        // two lexemes for a lexeme.
        pos = text.find('\'', end + 1);
    }
    return words;
}

// Keeps the first occurrence of each word in document order: "The cat the" gives 'the' 'cat'. The
// linear search through seen makes the cost grow with the square of the number of distinct words.
std::string tsvector_text(std::string_view text) {
    std::vector<std::string> seen;
    std::string out;
    for (auto& word : plain_words(text)) {
        if (std::find(seen.begin(), seen.end(), word) != seen.end()) continue;
        if (!out.empty()) out += ' ';
        out += "'" + word + "'";
        seen.push_back(std::move(word));
    }
    return out;
}

Result<TsQuery> parse_tsquery(std::string_view text) { return QueryParser(text).parse(); }

Result<TsQuery> plain_query(std::string_view text) { return chain(plain_words(text), TsOp::And); }

Result<TsQuery> phrase_query(std::string_view text) {
    return chain(plain_words(text), TsOp::Phrase);
}

// Quoted text is a phrase, "or" between words an alternative, a leading "-" a negation;
// everything else is joined with &.
Result<TsQuery> websearch_query(std::string_view text) {
    // One query per side of an "or". The vector starts with one entry, so back() is valid before
    // anything has been added.
    std::vector<TsQuery> alternatives(1);
    bool pending_or = false;
    std::size_t i = 0;
    std::size_t terms = 0;
    auto add = [&](TsNode node) {
        // A new alternative opens only when a term arrives after an "or" and the current one has
        // content. A leading, doubled or trailing "or" therefore has no effect.
        if (pending_or && !alternatives.back().empty) alternatives.emplace_back();
        pending_or = false;
        TsQuery& q = alternatives.back();
        q.root = q.empty ? std::move(node) : binary(TsOp::And, std::move(q.root), std::move(node));
        q.empty = false;
    };
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) ++i;
        if (i >= text.size()) break;
        bool negate = false;
        if (text[i] == '-') {
            negate = true;
            ++i;
        }
        std::string_view piece;
        if (i < text.size() && text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            // A phrase with no closing quote runs to the end of the text.
            const std::size_t end = close == std::string_view::npos ? text.size() : close;
            piece = text.substr(i + 1, end - i - 1);
            i = close == std::string_view::npos ? text.size() : close + 1;
            auto phrase = phrase_query(piece);
            if (!phrase) return phrase;
            terms += plain_words(piece).size();
            if (terms > kMaxQueryTerms) return too_many_terms();
            if (!phrase->empty) {
                add(negate ? negated(std::move(phrase->root)) : std::move(phrase->root));
            }
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') ++i;
        piece = text.substr(start, i - start);
        // Only a bare "or" is the operator: "-or" negates the word, and a quoted "or" has already
        // been taken as a phrase.
        if (!negate && iequals_ascii(piece, "or")) {
            pending_or = true;
            continue;
        }
        auto words = plain_query(piece);
        if (!words) return words;
        if (++terms > kMaxQueryTerms) return too_many_terms();
        if (!words->empty) add(negate ? negated(std::move(words->root)) : std::move(words->root));
    }
    // Joins the alternatives last, so "or" binds more loosely than the implied &. The text fat
    // "big rat" or -dog is written as 'fat' & 'big' <-> 'rat' | !'dog'. If no piece held a word,
    // the result is an empty query.
    TsQuery result;
    for (TsQuery& alt : alternatives) {
        if (alt.empty) continue;
        result.root = result.empty ? std::move(alt.root)
                                   : binary(TsOp::Or, std::move(result.root), std::move(alt.root));
        result.empty = false;
    }
    return result;
}

// Lets callers pass either a written query or ordinary words: "cat dog" fails to parse and becomes
// 'cat' & 'dog'. The parser's error is dropped, so the only error returned is the one for too many
// words.
Result<TsQuery> read_query(std::string_view text) {
    auto parsed = parse_tsquery(text);
    if (parsed) return parsed;
    return plain_query(text);
}

// An empty query is written as empty text, which parse_tsquery reads back as an empty query.
std::string write_tsquery(const TsQuery& query) {
    std::string out;
    if (!query.empty) write_node(query.root, out);
    return out;
}

// An empty query matches nothing. The test must come first, because the unused root has no
// meaningful term and an empty string is found in each word.
bool ts_matches(const TsQuery& query, const std::vector<std::string>& words) {
    return !query.empty && matches(query.root, words);
}

std::vector<std::string> sought_terms(const TsQuery& query) {
    std::vector<std::string> out;
    if (!query.empty) collect_terms(query.root, out);
    return out;
}

}  // namespace kivdb::fn
