// The name that opens the rest of a statement naming one object.
#include "compat/leading_name.h"

#include <algorithm>

#include "compat/call_text.h"
#include "core/quoting.h"
#include "core/statement_text.h"
#include "core/text_util.h"

namespace kivdb {

// Offsets are kept relative to `text`: `start` is where the name begins, and the length read is
// added to it, so two blanks followed by a bare `Foo` give end 5.
LeadingName leading_name(std::string_view text, std::string (*fold)(std::string_view)) {
    std::size_t start = 0;
    while (start < text.size() && whitespace_length_at(text, start) != 0) {
        start += whitespace_length_at(text, start);
    }
    const std::string_view rest = text.substr(start);
    if (rest.starts_with('"')) {
        const QuotedRun run = quoted_run(rest, 0);
        // An unclosed quote uses up the whole text, so nothing is left after `end`.
        if (!run.closed) return {{}, text.size()};
        return {unquote_name(rest.substr(0, run.end)), start + run.end};
    }
    const std::string_view word = first_word(rest);
    return {fold(word), start + word.size()};
}

LeadingName name_after(std::string_view text, std::size_t prefix) {
    prefix = std::min(prefix, text.size());
    LeadingName name = leading_name(strip_trailing_semicolons(text.substr(prefix)), to_lower_ascii);
    // The inner call counted from the cut text, so the clamped prefix is added back.
    name.end += prefix;
    return name;
}

}  // namespace kivdb
