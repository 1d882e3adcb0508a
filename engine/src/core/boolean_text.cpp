// Boolean input: the spellings PostgreSQL's boolin accepts.
#include "core/boolean_text.h"

#include <algorithm>
#include <array>

#include "core/text_util.h"

namespace kivdb {
namespace {

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct BooleanWord {
    std::string_view word;
    std::size_t shortest;  // the fewest leading letters that still name it
    bool value;
};

// "o" alone is ambiguous between on and off, so both need two letters.
constexpr std::array<BooleanWord, 8> kWords{{
    {"true", 1, true},
    {"false", 1, false},
    {"yes", 1, true},
    {"no", 1, false},
    {"on", 2, true},
    {"off", 2, false},
    {"1", 1, true},
    {"0", 1, false},
}};

}  // namespace

std::optional<bool> parse_boolean_text(std::string_view text) {
    while (!text.empty() && is_c_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c_space(text.back())) text.remove_suffix(1);
    for (const BooleanWord& w : kWords) {
        if (text.size() >= w.shortest && text.size() <= w.word.size() &&
            istarts_with_ascii(w.word, text)) {
            return w.value;
        }
    }
    return std::nullopt;
}

std::string boolean_input_error(std::string_view text) {
    return "invalid input syntax for type boolean: \"" + std::string(text) + "\"";
}

}  // namespace kivdb
