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

// Whether the whole word NOT starts at `i` of the upper-cased text.
bool not_word_at(std::string_view u, std::size_t i) {
    if (u.compare(i, 3, "NOT") != 0) return false;
    if (i > 0 && is_name_byte(u[i - 1])) return false;
    return i + 3 >= u.size() || !is_name_byte(u[i + 3]);
}

}  // namespace

Status check_text_nesting(std::string_view sql) {
    const std::string u = recognition_copy(sql);
    std::size_t depth = 0;
    std::size_t prefix_run = 0;
    for (std::size_t i = 0; i < u.size(); ++i) {
        const char c = u[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth -= depth > 0 ? 1 : 0;
        }
        if (is_prefix_sign(c)) {
            ++prefix_run;
        } else if (not_word_at(u, i)) {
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
