// Recogniser helpers shared by the dispatch tables.
#include "statement/recognisers.h"

namespace kivdb {

// Both tests read only the text's shape: prefixes peeled off in turn tell a stored body, bracket
// positions an argument list.
bool defines_stored_body(std::string_view keys) {
    std::string_view rest = keys;
    if (!starts_with(rest, "CREATE ")) return false;
    rest.remove_prefix(7);
    if (starts_with(rest, "OR REPLACE ")) rest.remove_prefix(11);
    // A prefix is enough here, so PACKAGE also takes "PACKAGE BODY".
    for (std::string_view kind : {"FUNCTION", "PROCEDURE", "PACKAGE", "TYPE", "TRIGGER",
                                  "COMPOUND TRIGGER", "VIEW", "MATERIALIZED VIEW", "RULE"}) {
        if (starts_with(rest, kind)) return true;
    }
    return false;
}

bool has_argument_list(std::string_view text) {
    const std::size_t open = text.find('(');
    // Searching from open + 1 makes ")(" fail.
    return open != std::string_view::npos && text.find(')', open + 1) != std::string_view::npos;
}

}  // namespace kivdb
