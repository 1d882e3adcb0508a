// The name that opens the rest of a statement naming one object (a scheduled job, an audit
// policy), read as the engine reads other names: a quoted one whole, a bare one folded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kivdb {

// The object name that opens `text` (after white space): a double-quoted name gives every
// character between its quotes (a doubled quote read as one), any other its first word folded
// by `fold`; `end` is the offset just past it. An unclosed quote gives an empty name.
struct LeadingName {
    std::string name;
    std::size_t end = 0;
};
LeadingName leading_name(std::string_view text, std::string (*fold)(std::string_view));

// The name that follows the statement's first `prefix` bytes, trailing ";" removed, read as
// the engine reads other names: a quoted one whole (capitals, blanks and inner quotes kept), a
// bare word lower-cased. `end` counts from the start of `text`.
LeadingName name_after(std::string_view text, std::size_t prefix);

}  // namespace kivdb
