// Reading the names an SQL text writes.
#include "query/name_references.h"

#include <optional>

#include "core/quoting.h"

namespace kivdb {

namespace {

bool is_name_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '$' || u >= 0x80;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One part at `i`: a double-quoted name or a run of name bytes not starting with a digit.
std::optional<std::size_t> part_end(std::string_view text, std::size_t i) {
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '"') return quoted_token_end(text, i);
    if (is_digit(text[i]) || text[i] == '$' || !is_name_byte(text[i])) return std::nullopt;
    while (i < text.size() && is_name_byte(text[i])) ++i;
    return i;
}

}  // namespace

std::vector<NameReference> name_references(std::string_view text) {
    std::vector<NameReference> out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::optional<std::size_t> comment = comment_end(text, i)) {
            i = *comment;
            continue;
        }
        const char c = text[i];
        if (c == '\'' || (c == '$' && dollar_quote_tag_length(text, i) > 0)) {
            i = quoted_token_end(text, i).value_or(i + 1);
            continue;
        }
        // A number, a parameter or a name's tail after a call's dot is skipped whole.
        if (is_digit(c) || c == '$' || (c != '"' && !is_name_byte(c))) {
            const bool run = is_name_byte(c);
            ++i;
            while (run && i < text.size() && is_name_byte(text[i])) ++i;
            continue;
        }
        if (i > 0 && text[i - 1] == '.') {
            i = part_end(text, i).value_or(i + 1);
            continue;
        }
        NameReference ref;
        ref.start = i;
        for (;;) {
            const std::size_t end = *part_end(text, i);
            const std::string_view part = text.substr(i, end - i);
            ref.parts.push_back(part.front() == '"' ? unquote_name(part) : std::string(part));
            i = end;
            if (i + 1 >= text.size() || text[i] != '.') break;
            if (text[i + 1] == '*') {
                ref.star = true;
                i += 2;
                break;
            }
            if (!part_end(text, i + 1)) break;
            ++i;
        }
        ref.end = i;
        out.push_back(std::move(ref));
    }
    return out;
}

}  // namespace kivdb
