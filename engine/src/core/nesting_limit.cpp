// The up-front nesting check: one pass over the text with literals and comments blanked.
#include "core/nesting_limit.h"

#include <string>

#include "core/keywords.h"

namespace kivdb {

namespace {

bool is_prefix_sign(char c) { return c == '-' || c == '+' || c == '~'; }

bool is_name_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether the whole word `word` starts at `i` of the upper-cased text.
bool word_at(std::string_view u, std::size_t i, std::string_view word) {
    if (u.compare(i, word.size(), word) != 0) return false;
    if (i > 0 && is_name_byte(u[i - 1])) return false;
    return i + word.size() >= u.size() || !is_name_byte(u[i + word.size()]);
}

// Where the word after the one ending before `i` starts (past blanks).
std::size_t next_word(std::string_view u, std::size_t i) {
    while (i < u.size() && (u[i] == ' ' || u[i] == '\t' || u[i] == '\n' || u[i] == '\r')) ++i;
    return i;
}

// A CASE expression opens a level as a parenthesis does, and its END closes it. A procedural
// END that closes no CASE (of a block, IF or LOOP) is passed over, and so is the CASE of
// "END CASE", which closes a CASE statement rather than opening one.
struct CaseLevels {
    std::size_t open = 0;

    // Advances `i` past a CASE or END word at `i` and says how the depth changes.
    int step(std::string_view u, std::size_t& i) {
        if (word_at(u, i, "CASE")) {
            i += 3;
            ++open;
            return 1;
        }
        if (!word_at(u, i, "END")) return 0;
        i += 2;
        if (const std::size_t after = next_word(u, i + 1); word_at(u, after, "CASE")) i = after + 3;
        if (open == 0) return 0;
        --open;
        return -1;
    }
};

}  // namespace

Status check_text_nesting(std::string_view sql) {
    const std::string u = recognition_copy(sql);
    std::size_t depth = 0;
    std::size_t prefix_run = 0;
    CaseLevels cases;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char c = u[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth -= depth > 0 ? 1 : 0;
        } else if (c == 'C' || c == 'E') {
            const int change = cases.step(u, i);
            if (change != 0) {
                depth = change > 0 ? depth + 1 : depth - (depth > 0 ? 1 : 0);
                prefix_run = 0;
                if (depth > kMaxTextNesting) return Error{"stack depth limit exceeded"};
                continue;
            }
        }
        if (is_prefix_sign(c)) {
            ++prefix_run;
        } else if (word_at(u, i, "NOT")) {
            ++prefix_run;
            i += 2;
        } else if (c != '(') {
            prefix_run = 0;
        }
        if (depth > kMaxTextNesting || prefix_run > kMaxTextNesting) {
            return Error{"stack depth limit exceeded"};
        }
    }
    return ok_status();
}

}  // namespace kivdb
