// Backslash escapes of MySQL string literals, rewritten for the engine.
#include "mysql/mysql_literals.h"

namespace qorkiv {

namespace {

struct Escape {
    char written;
    std::string_view decoded;
};

constexpr Escape kEscapes[] = {
    {'0', std::string_view("\0", 1)},
    {'b', "\b"},
    {'n', "\n"},
    {'r', "\r"},
    {'t', "\t"},
    {'Z', "\x1A"},
    {'%', "\\%"},
    {'_', "\\_"},
};

std::string_view decode_escape(const char& c) {
    for (const Escape& escape : kEscapes) {
        if (escape.written == c) return escape.decoded;
    }
    return std::string_view(&c, 1);
}

// The end of a stretch copied as written that starts at `pos`: a quoted name or a comment.
// npos when the stretch runs to the end of the text.
std::size_t copied_stretch_end(std::string_view sql, std::size_t pos) {
    const char c = sql[pos];
    if (c == '"' || c == '`') {
        const std::size_t close = sql.find(c, pos + 1);
        return close == std::string_view::npos ? close : close + 1;
    }
    if (sql.substr(pos, 2) == "--") {
        const std::size_t eol = sql.find('\n', pos);
        return eol == std::string_view::npos ? eol : eol + 1;
    }
    const std::size_t close = sql.find("*/", pos + 2);
    return close == std::string_view::npos ? close : close + 2;
}

bool starts_copied_stretch(std::string_view sql, std::size_t pos) {
    const char c = sql[pos];
    return c == '"' || c == '`' || sql.substr(pos, 2) == "--" || sql.substr(pos, 2) == "/*";
}

// Decodes the literal whose opening quote is at `pos`; returns the position after its closing
// quote, or npos when it is unterminated (nothing appended then).
std::size_t append_literal(std::string_view sql, std::size_t pos, std::string& out) {
    std::string text;
    for (std::size_t i = pos + 1; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\\' && i + 1 < sql.size()) {
            text += decode_escape(sql[++i]);
        } else if (c == '\'' && i + 1 < sql.size() && sql[i + 1] == '\'') {
            text += '\'';
            ++i;
        } else if (c == '\'') {
            out += '\'';
            for (const char t : text)
                out += t == '\'' ? std::string_view("''") : std::string_view(&t, 1);
            out += '\'';
            return i + 1;
        } else {
            text += c;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::string decode_mysql_literals(std::string_view sql) {
    std::string out;
    out.reserve(sql.size());
    std::size_t pos = 0;
    while (pos < sql.size()) {
        std::size_t next = pos + 1;
        if (sql[pos] == '\'') {
            next = append_literal(sql, pos, out);
        } else if (starts_copied_stretch(sql, pos)) {
            next = copied_stretch_end(sql, pos);
            out += sql.substr(pos, next == std::string_view::npos ? next : next - pos);
        } else {
            out += sql[pos];
        }
        if (next == std::string_view::npos) {
            if (sql[pos] == '\'') out += sql.substr(pos);
            break;
        }
        pos = next;
    }
    return out;
}

}  // namespace qorkiv
