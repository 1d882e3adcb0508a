// The argument list of a package call, cut into named values.
#include "compat/plsql_arg_list.h"

#include <vector>

#include "compat/call_text.h"
#include "core/text_util.h"

namespace kivdb {

namespace {

// The pieces between top-level commas, trimmed. A quote toggles a quoted section only outside
// parentheses (inside them it is an ordinary character); an empty piece between two commas is
// kept, an empty last one is not.
std::vector<std::string_view> argument_pieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    bool quoted = false;
    long depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\'' && depth == 0) {
            quoted = !quoted;
        } else if (!quoted && c == '(') {
            ++depth;
        } else if (!quoted && c == ')') {
            --depth;
        } else if (!quoted && depth == 0 && c == ',') {
            pieces.push_back(trim(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    if (const std::string_view last = trim(text.substr(start)); !last.empty()) {
        pieces.push_back(last);
    }
    return pieces;
}

std::string bare_value(std::string_view value) {
    return std::string(strip_enclosing(strip_enclosing(value, '\''), '"'));
}

}  // namespace

std::map<std::string, std::string> parse_plsql_arg_list(std::string_view text) {
    std::map<std::string, std::string> arguments;
    const std::vector<std::string_view> pieces = argument_pieces(text);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        const std::size_t arrow = piece.find("=>");
        if (arrow == std::string_view::npos) {
            arguments["arg" + std::to_string(i)] = bare_value(piece);
        } else {
            arguments[to_lower_ascii(trim(piece.substr(0, arrow)))] =
                bare_value(trim(piece.substr(arrow + 2)));
        }
    }
    return arguments;
}

}  // namespace kivdb
