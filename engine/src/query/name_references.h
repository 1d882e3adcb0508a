// The names an expression or query text writes (a, t.a, "My col"), told from its literals,
// numbers, operators and comments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kivdb {

struct NameReference {
    std::size_t start = 0;  // the first byte of the first part
    std::size_t end = 0;    // one past the last part
    // Each part as it reads: a double-quoted part without its quotes, any other as written.
    std::vector<std::string> parts;
    bool star = false;  // the last part is "*" (t.*)
};

// Every name in `text`, in written order: runs of parts joined by dots, outside single-quoted
// and dollar-quoted literals and comments. Numbers and parameters ($1) are no names; a name
// right after a dot that follows something else (a call's result) starts no new reference.
std::vector<NameReference> name_references(std::string_view text);

}  // namespace kivdb
