// Call names of a text and whether any of them may answer differently when run again.
#include "query/volatile_calls.h"

#include "core/keywords.h"
#include "core/text_util.h"
#include "expr/functions/function_table.h"
#include "state/stored_function_call.h"

namespace kivdb {

// Finds calls by scanning back from each opening parenthesis, then judges the names found. The
// volatility check first looks for writing words anywhere in the text, then resolves each name as
// a built-in, and only then as a stored routine. One hit is enough to answer true, and names that
// resolve to nothing and carry no qualifier do not count.
std::vector<std::string> call_names(std::string_view text) {
    const std::string upper = recognition_copy(text);
    std::vector<std::string> names;
    for (std::size_t open = upper.find('('); open != std::string::npos;
         open = upper.find('(', open + 1)) {
        std::size_t end = open;
        // Steps over whitespace between name and parenthesis, so "now ()" still yields NOW.
        while (end > 0 && whitespace_length_before(upper, end) > 0) {
            end -= whitespace_length_before(upper, end);
        }
        std::size_t start = end;
        while (start > 0 && (is_word_byte(upper[start - 1]) || upper[start - 1] == '.')) --start;
        // A grouping parenthesis, as in "2 * (a + b)", has no word before it; a word starting with
        // a digit is no name. Keywords do pass: "a IN (lower(b))" yields IN and LOWER.
        if (start == end || is_ascii_digit(upper[start])) continue;
        names.push_back(upper.substr(start, end - start));
    }
    return names;
}

namespace {

bool holds_word(std::string_view upper, std::string_view word) {
    for (std::size_t at = upper.find(word); at != std::string_view::npos;
         at = upper.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        // Both neighbours must be non-word bytes, so UPDATED does not count as UPDATE.
        if ((at == 0 || !is_word_byte(upper[at - 1])) &&
            (end == upper.size() || !is_word_byte(upper[end]))) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool calls_volatile(const Engine& engine, std::string_view text) {
    const std::string upper = recognition_copy(text);
    for (const std::string_view word : {"INSERT", "UPDATE", "DELETE", "MERGE"}) {
        if (holds_word(upper, word)) return true;
    }
    for (const std::string& name : call_names(text)) {
        const FunctionDef* def = find_function(name, name, false);
        if (def == nullptr) def = find_function(name, name, true);
        if (def != nullptr) {
            // A built-in's flag is final: a stored routine of the same name is not looked up.
            if ((def->flags & kFnVolatile) != 0) return true;
        } else if (name.find('.') != std::string::npos ||
                   is_stored_routine_name(engine, to_lower_ascii(name))) {
            return true;
        }
    }
    return false;
}

}  // namespace kivdb
