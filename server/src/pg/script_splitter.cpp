// SQL script splitter: a single-pass lexer that tracks literals, comments and block nesting.
#include "pg/script_splitter.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/secret_redaction.h"

namespace qorkiv {
namespace {

enum class TokenKind : std::uint8_t { End, Word, Literal, Semicolon, OpenParen, CloseParen, Other };

struct Token {
    TokenKind kind = TokenKind::End;
    std::size_t begin = 0;
    std::size_t end = 0;
};

constexpr bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_word_start(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
constexpr bool is_word_char(unsigned char c) {
    return is_word_start(c) || (c >= '0' && c <= '9') || c == '$';
}

// Length of the Unicode white-space character starting at `at`, or 0.
std::size_t unicode_space_at(std::string_view s, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < s.size() ? static_cast<unsigned char>(s[at + i]) : 0;
    };
    if (is_ascii_space(byte(0))) return 1;
    if (byte(0) == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
    if (byte(0) == 0xe1 && byte(1) == 0x9a && byte(2) == 0x80) return 3;
    if (byte(0) == 0xe2 && byte(1) == 0x80 &&
        ((byte(2) >= 0x80 && byte(2) <= 0x8a) || byte(2) == 0xa8 || byte(2) == 0xa9 ||
         byte(2) == 0xaf)) {
        return 3;
    }
    if (byte(0) == 0xe2 && byte(1) == 0x81 && byte(2) == 0x9f) return 3;
    if (byte(0) == 0xe3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
    return 0;
}

// Length of a Unicode white-space character ending just before `end`, or 0.
std::size_t unicode_space_before(std::string_view s, std::size_t end) {
    for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
        if (unicode_space_at(s, end - len) == len) return len;
    }
    return 0;
}

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end) {
        const std::size_t n = unicode_space_at(s, begin);
        if (n == 0) break;
        begin += n;
    }
    while (end > begin) {
        const std::size_t n = unicode_space_before(s, end);
        if (n == 0 || end - n < begin) break;
        end -= n;
    }
    return s.substr(begin, end - begin);
}

bool word_is(std::string_view word, std::string_view upper_keyword) {
    if (word.size() != upper_keyword.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        char c = word[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper_keyword[i]) return false;
    }
    return true;
}

// What a byte does inside a VALUES list once the statement's leading words are known.
enum class InertByte : std::uint8_t { Stop, Blank, Mark, Minus, Digit, Open, Close, Quote };
constexpr std::array<InertByte, 256> kInertBytes = [] {
    std::array<InertByte, 256> bytes{};
    bytes[' '] = bytes['\n'] = InertByte::Blank;
    bytes[','] = bytes['.'] = bytes['+'] = InertByte::Mark;
    bytes['-'] = InertByte::Minus;
    for (char c = '0'; c <= '9'; ++c) bytes[static_cast<unsigned char>(c)] = InertByte::Digit;
    bytes['('] = InertByte::Open;
    bytes[')'] = InertByte::Close;
    bytes['\''] = InertByte::Quote;
    return bytes;
}();

// is_word_char with digits told apart.
enum class WordByte : std::uint8_t { None, Digit, Other };
constexpr std::array<WordByte, 256> kWordBytes = [] {
    std::array<WordByte, 256> bytes{};
    for (int c = 0; c < 256; ++c) {
        if (is_word_char(static_cast<unsigned char>(c))) bytes[c] = WordByte::Other;
    }
    for (char c = '0'; c <= '9'; ++c) bytes[static_cast<unsigned char>(c)] = WordByte::Digit;
    return bytes;
}();

// The statement families whose AS/IS opens a procedural body.
enum class StatementKind : std::uint8_t { Other, Routine, Package, Trigger };

class ScriptSplitter {
  public:
    explicit ScriptSplitter(std::string_view text) : text_(text) {}

    std::vector<ScriptStatement> read() {
        std::size_t pos = 0;
        while (true) {
            pos = skip_inert(pos);
            const Token token = next_token(pos);
            note_secret_signs(token, pos);
            if (token.kind == TokenKind::End) break;
            pos = handle(token);
        }
        emit(text_.size());
        return statements_;
    }

  private:
    unsigned char at(std::size_t i) const {
        return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
    }

    // Once a statement's leading words are known, blanks, commas, signs, parentheses, numbers
    // and plain literals change nothing but the content mark and the parenthesis depth: a long
    // VALUES list passes here in one loop instead of token by token.
    std::size_t skip_inert(std::size_t pos) {
        if (head_words_ < head_.size()) return pos;
        while (pos < text_.size()) {
            switch (kInertBytes[at(pos)]) {
                case InertByte::Blank:
                    ++pos;
                    continue;
                case InertByte::Mark:
                    ++pos;
                    break;
                case InertByte::Minus:
                    if (at(pos + 1) == '-') return pos;  // a comment
                    ++pos;
                    break;
                case InertByte::Digit:
                    pos = skip_number(pos);
                    break;
                case InertByte::Open:
                    ++paren_depth_;
                    ++pos;
                    break;
                case InertByte::Close:
                    if (paren_depth_ > 0) --paren_depth_;
                    ++pos;
                    break;
                case InertByte::Quote:
                    pos = skip_string(pos, false);
                    break;
                case InertByte::Stop:
                    return pos;
            }
            statement_has_content_ = true;
        }
        return pos;
    }

    // A number, and whatever word characters follow its digits: a word that only starts with
    // a digit is still read for the redaction's markers.
    std::size_t skip_number(std::size_t pos) {
        const std::size_t number = pos;
        bool digits_only = true;
        while (++pos < text_.size()) {
            const WordByte kind = kWordBytes[at(pos)];
            if (kind == WordByte::None) break;
            digits_only &= kind == WordByte::Digit;
        }
        if (!digits_only) note_word_signs(text_.substr(number, pos - number));
        return pos;
    }

    std::size_t skip_space_and_comments(std::size_t pos) const {
        while (pos < text_.size()) {
            if (const std::size_t n = unicode_space_at(text_, pos); n > 0) {
                pos += n;
            } else if (at(pos) == '-' && at(pos + 1) == '-') {
                const std::size_t line_end = text_.find('\n', pos);
                pos = line_end == std::string_view::npos ? text_.size() : line_end + 1;
            } else if (at(pos) == '/' && at(pos + 1) == '*') {
                const std::size_t end = skip_block_comment(pos);
                if (end == kUnterminated) break;  // left for next_token to keep as text
                pos = end;
            } else {
                break;
            }
        }
        return pos;
    }

    static constexpr std::size_t kUnterminated = std::string_view::npos;

    // Block comments nest, as in PostgreSQL. An unterminated one gives kUnterminated: it is
    // kept as statement text so that the error reaches the client instead of vanishing.
    std::size_t skip_block_comment(std::size_t pos) const {
        std::size_t nesting = 0;
        while (pos < text_.size()) {
            if (at(pos) == '/' && at(pos + 1) == '*') {
                ++nesting;
                pos += 2;
            } else if (at(pos) == '*' && at(pos + 1) == '/') {
                pos += 2;
                if (--nesting == 0) return pos;
            } else {
                ++pos;
            }
        }
        return kUnterminated;
    }

    // From the opening quote; a doubled quote is an escaped one, and with `backslashes` (E'')
    // a backslash escapes the next byte.
    std::size_t skip_string(std::size_t pos, bool backslashes) const {
        ++pos;
        if (!backslashes) {
            // Only a quote ends or escapes: straight from one to the next.
            while (pos < text_.size()) {
                const std::size_t quote = text_.find('\'', pos);
                if (quote == std::string_view::npos) return text_.size();
                if (at(quote + 1) != '\'') return quote + 1;
                pos = quote + 2;
            }
            return text_.size();
        }
        while (pos < text_.size()) {
            if (at(pos) == '\\') {
                pos += 2;
            } else if (at(pos) == '\'') {
                if (at(pos + 1) != '\'') return pos + 1;
                pos += 2;
            } else {
                ++pos;
            }
        }
        return text_.size();
    }

    std::size_t skip_quoted_identifier(std::size_t pos) const {
        const std::size_t close = text_.find('"', pos + 1);
        return close == std::string_view::npos ? text_.size() : close + 1;
    }

    // A dollar-quoted body starting at `pos` ($$...$$ or $tag$...$tag$): its end, or 0 when
    // the '$' opens no body (a parameter such as $1).
    std::size_t skip_dollar_body(std::size_t pos) const {
        std::size_t tag_end = pos + 1;
        if (is_word_start(at(tag_end))) {
            while (tag_end < text_.size() && is_word_char(at(tag_end)) && at(tag_end) != '$') {
                ++tag_end;
            }
        }
        if (at(tag_end) != '$') return 0;
        const std::string_view tag = text_.substr(pos, tag_end + 1 - pos);
        const std::size_t close = text_.find(tag, tag_end + 1);
        return close == std::string_view::npos ? text_.size() : close + tag.size();
    }

    Token next_token(std::size_t pos) const {
        pos = skip_space_and_comments(pos);
        if (pos >= text_.size()) return {TokenKind::End, pos, pos};
        const unsigned char c = at(pos);
        if (is_word_start(c) || (c >= '0' && c <= '9')) {
            std::size_t end = pos + 1;
            while (end < text_.size() && is_word_char(at(end))) ++end;
            if (end == pos + 1 && (c == 'E' || c == 'e') && at(end) == '\'') {
                return {TokenKind::Literal, pos, skip_string(end, true)};
            }
            return {TokenKind::Word, pos, end};
        }
        // Only an unterminated block comment is still here: the rest of the text.
        if (c == '/' && at(pos + 1) == '*') return {TokenKind::Other, pos, text_.size()};
        switch (c) {
            case '\'':
                return {TokenKind::Literal, pos, skip_string(pos, false)};
            case '"':
                return {TokenKind::Word, pos, skip_quoted_identifier(pos)};
            case ';':
                return {TokenKind::Semicolon, pos, pos + 1};
            case '(':
                return {TokenKind::OpenParen, pos, pos + 1};
            case ')':
                return {TokenKind::CloseParen, pos, pos + 1};
            case '$':
                if (const std::size_t end = skip_dollar_body(pos); end > 0) {
                    return {TokenKind::Literal, pos, end};
                }
                break;
            default:
                break;
        }
        return {TokenKind::Other, pos, pos + 1};
    }

    std::string_view word(const Token& token) const {
        return text_.substr(token.begin, token.end - token.begin);
    }
    bool next_word_is(std::size_t pos, std::string_view upper_keyword) const {
        const Token next = next_token(pos);
        return next.kind == TokenKind::Word && word_is(word(next), upper_keyword);
    }

    std::size_t handle(const Token& token) {
        if (token.kind != TokenKind::Semicolon) statement_has_content_ = true;
        switch (token.kind) {
            case TokenKind::Semicolon:
                if (blocks_.empty()) {
                    emit(token.begin);
                    statement_start_ = token.end;
                } else {
                    member_header_open_ = false;
                }
                return token.end;
            case TokenKind::OpenParen:
                ++paren_depth_;
                return token.end;
            case TokenKind::CloseParen:
                if (paren_depth_ > 0) --paren_depth_;
                return token.end;
            case TokenKind::Word:
                return handle_word(token);
            default:
                return token.end;
        }
    }

    std::size_t handle_word(const Token& token) {
        const std::string_view w = word(token);
        const bool first_word = head_words_ == 0;
        note_head_word(w);
        if (word_is(w, "BEGIN")) {
            if (!(first_word && begins_transaction(token.end))) open_or_join_block();
        } else if (word_is(w, "DECLARE")) {
            if (!(first_word && declares_cursor(token.end))) blocks_.push_back(true);
        } else if (word_is(w, "CASE")) {
            blocks_.push_back(false);
        } else if (word_is(w, "END")) {
            return close_block(token.end);
        } else if (word_is(w, "AS") || word_is(w, "IS")) {
            open_routine_body(token.end);
        } else if (word_is(w, "PROCEDURE") || word_is(w, "FUNCTION")) {
            // A member or local subprogram declared in a declaration section.
            if (!blocks_.empty() && blocks_.back()) member_header_open_ = true;
        } else if (word_is(w, "COMPOUND")) {
            // CREATE COMPOUND TRIGGER ... END name and CREATE TRIGGER ... COMPOUND TRIGGER ...
            // END name are one block holding every timing section.
            if (kind_ == StatementKind::Trigger && next_word_is(token.end, "TRIGGER") &&
                !compound_open_) {
                blocks_.push_back(false);
                compound_open_ = true;
            }
        }
        return token.end;
    }

    // The first words of a statement decide whether its AS/IS opens a body.
    void note_head_word(std::string_view w) {
        if (head_words_ >= head_.size()) return;
        head_[head_words_++] = w;
        if (!word_is(head_[0], "CREATE")) return;
        std::size_t i = 1;
        if (head_words_ > 2 && word_is(head_[1], "OR") && word_is(head_[2], "REPLACE")) i = 3;
        if (head_words_ <= i) return;
        const std::string_view object = head_[i];
        if (word_is(object, "PROCEDURE") || word_is(object, "FUNCTION")) {
            kind_ = StatementKind::Routine;
        } else if (word_is(object, "PACKAGE")) {
            kind_ = StatementKind::Package;
        } else if (word_is(object, "TRIGGER") || word_is(object, "COMPOUND")) {
            kind_ = StatementKind::Trigger;
        } else if (word_is(object, "TYPE") && head_words_ > i + 1) {
            if (word_is(head_[i + 1], "BODY")) kind_ = StatementKind::Package;
        }
    }

    bool begins_transaction(std::size_t after) const {
        const Token next = next_token(after);
        if (next.kind == TokenKind::End || next.kind == TokenKind::Semicolon) return true;
        if (next.kind != TokenKind::Word) return false;
        for (std::string_view keyword :
             {"TRANSACTION", "WORK", "ISOLATION", "READ", "NOT", "DEFERRABLE"}) {
            if (word_is(word(next), keyword)) return true;
        }
        return false;
    }

    // DECLARE name [options] CURSOR ... is a cursor statement, not a block.
    bool declares_cursor(std::size_t after) const {
        constexpr int kWordsToLook = 6;
        std::size_t pos = after;
        for (int i = 0; i < kWordsToLook; ++i) {
            const Token next = next_token(pos);
            if (next.kind != TokenKind::Word) return false;
            if (i > 0 && word_is(word(next), "CURSOR")) return !declaration_section_follows(next.end);
            pos = next.end;
        }
        return false;
    }

    // Whether the pieces after the first declaration, up to a BEGIN that opens a block, are
    // more declarations: then DECLARE c CURSOR FOR ...; ... BEGIN ... END is one procedural
    // block. A piece that begins with a statement word ends the search.
    bool declaration_section_follows(std::size_t after) const {
        constexpr int kPiecesToLook = 64;
        std::size_t pos = after;
        int parens = 0;
        for (int pieces = 0; pieces < kPiecesToLook;) {
            const Token t = next_token(pos);
            if (t.kind == TokenKind::End) return false;
            pos = t.end;
            if (t.kind == TokenKind::OpenParen) ++parens;
            if (t.kind == TokenKind::CloseParen && parens > 0) --parens;
            if (t.kind != TokenKind::Semicolon || parens > 0) continue;
            ++pieces;
            const Token first = next_token(pos);
            if (first.kind != TokenKind::Word) return false;
            const std::string_view w = word(first);
            if (word_is(w, "BEGIN")) return !begins_transaction(first.end);
            for (std::string_view statement :
                 {"FETCH", "MOVE", "CLOSE", "COMMIT", "END", "ROLLBACK", "SELECT", "INSERT",
                  "UPDATE", "DELETE", "DECLARE", "WITH", "SHOW", "SET"}) {
                if (word_is(w, statement)) return false;
            }
        }
        return false;
    }

    // A BEGIN joins the declaration section it ends; otherwise it opens a block of its own.
    void open_or_join_block() {
        if (!blocks_.empty() && blocks_.back()) {
            blocks_.back() = false;
        } else {
            blocks_.push_back(false);
        }
    }

    // END closes the innermost block; END IF and END LOOP close nothing, END CASE its CASE.
    std::size_t close_block(std::size_t after) {
        const Token next = next_token(after);
        if (next.kind == TokenKind::Word) {
            const std::string_view w = word(next);
            if (word_is(w, "IF") || word_is(w, "LOOP")) return next.end;
            if (word_is(w, "CASE")) after = next.end;
        }
        if (!blocks_.empty()) blocks_.pop_back();
        return after;
    }

    // AS/IS after a routine or package header opens its declaration section, unless the body
    // is a quoted literal (AS $$ ... $$, AS '...'); so does the AS/IS of a member subprogram.
    void open_routine_body(std::size_t after) {
        if (paren_depth_ > 0) return;
        if (member_header_open_) {
            member_header_open_ = false;
            blocks_.push_back(true);
            return;
        }
        if (!blocks_.empty() || header_body_seen_) return;
        if (kind_ != StatementKind::Routine && kind_ != StatementKind::Package) return;
        header_body_seen_ = true;
        if (next_token(after).kind != TokenKind::Literal) blocks_.push_back(true);
    }

    // The secret redaction's signs, taken from the tokens as they pass. Comments and literals
    // other than plain '...' ones count as signs themselves: the splitter skips their contents,
    // and the redaction must never be spared a statement on a reading of them that could differ
    // from its own.
    void note_secret_signs(const Token& token, std::size_t skipped_from) {
        if (may_hold_secret_) return;
        if (text_.substr(skipped_from, token.begin - skipped_from).find_first_of("-/") !=
            std::string_view::npos) {
            may_hold_secret_ = true;  // a comment before the token
            return;
        }
        const std::string_view w = word(token);
        if (token.kind == TokenKind::End || token.kind == TokenKind::Semicolon) return;
        if (!statement_has_content_ &&
            (token.kind != TokenKind::Word || kivdb::leading_word_may_set_secret(w))) {
            may_hold_secret_ = true;
            return;
        }
        switch (token.kind) {
            case TokenKind::Word:
                note_word_signs(w);
                break;
            case TokenKind::Literal:
                may_hold_secret_ = w.front() != '\'';
                break;
            case TokenKind::Other:
                may_hold_secret_ = w.size() > 1;  // an unterminated comment
                break;
            default:
                break;
        }
    }

    void note_word_signs(std::string_view w) {
        may_hold_secret_ = may_hold_secret_ || kivdb::word_may_mark_secret(w);
    }

    void emit(std::size_t end) {
        const std::string_view statement =
            trim_unicode_space(text_.substr(statement_start_, end - statement_start_));
        if (statement_has_content_ && !statement.empty()) {
            statements_.push_back({statement, may_hold_secret_});
        }
        may_hold_secret_ = false;
        statement_has_content_ = false;
        blocks_.clear();
        paren_depth_ = 0;
        head_words_ = 0;
        kind_ = StatementKind::Other;
        header_body_seen_ = false;
        member_header_open_ = false;
        compound_open_ = false;
    }

    const std::string_view text_;
    std::vector<ScriptStatement> statements_;
    std::size_t statement_start_ = 0;
    bool statement_has_content_ = false;
    bool may_hold_secret_ = false;
    // Open blocks, innermost last; true while the block is still in its declaration section
    // (the next BEGIN belongs to it rather than opening a block of its own).
    std::vector<bool> blocks_;
    std::size_t paren_depth_ = 0;
    std::array<std::string_view, 5> head_{};
    std::size_t head_words_ = 0;
    StatementKind kind_ = StatementKind::Other;
    bool header_body_seen_ = false;
    bool member_header_open_ = false;
    bool compound_open_ = false;
};

}  // namespace

std::vector<ScriptStatement> read_sql_script(std::string_view text) {
    return ScriptSplitter(text).read();
}

std::vector<std::string_view> split_sql_script(std::string_view text) {
    std::vector<std::string_view> texts;
    for (const ScriptStatement& statement : read_sql_script(text)) texts.push_back(statement.text);
    return texts;
}

}  // namespace qorkiv
