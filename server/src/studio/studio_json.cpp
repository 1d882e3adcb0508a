// The console's JSON text and request-body readers.
#include "studio/studio_json.h"

#include <cctype>
#include <cstdint>

#include "core/json_text.h"
#include "core/null_cell.h"
#include "core/text_util.h"
#include "expr/functions/unicode_text.h"

namespace qorkiv {

namespace {

bool is_json_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_blanks(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_json_blank(text[pos])) ++pos;
    return pos;
}

// Position just past `opener` after the first "key", a colon and blanks; npos otherwise.
std::size_t value_start(std::string_view body, std::string_view key, char opener) {
    const std::string needle = "\"" + std::string(key) + "\"";
    std::size_t pos = body.find(needle);
    if (pos == std::string_view::npos) return pos;
    pos = skip_blanks(body, pos + needle.size());
    if (pos >= body.size() || body[pos] != ':') return std::string_view::npos;
    pos = skip_blanks(body, pos + 1);
    if (pos >= body.size() || body[pos] != opener) return std::string_view::npos;
    return pos + 1;
}

// Length of the UTF-8 character starting with `lead` (1 for a stray byte).
std::size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// A \u escape: up to four characters from pos are read as hex (a leading '+' allowed); a
// valid scalar value is appended. Returns the position after the characters taken.
std::size_t decode_unicode_escape(std::string_view body, std::size_t pos, std::string& out) {
    std::string digits;
    std::size_t taken = 0;
    bool parsed = true;
    while (taken < 4 && pos < body.size()) {
        const std::size_t length = std::min(utf8_length(body[pos]), body.size() - pos);
        const char c = body[pos];
        if (length != 1 ||
            !(std::isxdigit(static_cast<unsigned char>(c)) || (c == '+' && taken == 0))) {
            parsed = false;
        }
        if (c != '+') digits.push_back(c);
        pos += length;
        ++taken;
    }
    if (parsed && !digits.empty()) {
        const auto cp = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
        if (cp < 0xD800 || cp > 0xDFFF) kivdb::fn::append_utf8(out, static_cast<char32_t>(cp));
    }
    return pos;
}

char simple_escape(char c) {
    switch (c) {
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return c;
    }
}

}  // namespace

std::string json_escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    kivdb::append_json_escaped(out, text, kivdb::JsonControlNames::Unicode);
    return out;
}

std::string studio_json_quote(std::string_view text) {
    return kivdb::json_quote(text, kivdb::JsonControlNames::Unicode);
}

std::optional<std::string> json_body_field(std::string_view body, std::string_view key) {
    std::size_t pos = value_start(body, key, '"');
    if (pos == std::string_view::npos) return std::nullopt;
    std::string out;
    while (pos < body.size() && body[pos] != '"') {
        if (body[pos] != '\\') {
            out.push_back(body[pos++]);
            continue;
        }
        if (++pos >= body.size()) break;
        const char escaped = body[pos++];
        if (escaped == 'u') {
            pos = decode_unicode_escape(body, pos, out);
        } else {
            out.push_back(simple_escape(escaped));
        }
    }
    return out;
}

std::optional<std::vector<std::string>> json_body_object_array(std::string_view body,
                                                               std::string_view key) {
    const std::size_t start = value_start(body, key, '[');
    if (start == std::string_view::npos) return std::nullopt;
    std::vector<std::string> objects;
    int brackets = 1;
    int braces = 0;
    bool in_string = false;
    bool escaped = false;
    std::size_t object_start = 0;
    for (std::size_t pos = start; pos < body.size(); ++pos) {
        const char c = body[pos];
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[') {
            ++brackets;
        } else if (c == '{') {
            if (braces++ == 0) object_start = pos;
        } else if (c == '}' && braces > 0) {
            if (--braces == 0) {
                objects.emplace_back(body.substr(object_start, pos + 1 - object_start));
            }
        } else if (c == ']' && --brackets == 0) {
            if (braces > 0) {
                objects.emplace_back(kivdb::trim(body.substr(object_start, pos - object_start)));
            }
            break;
        }
    }
    return objects;
}

std::string json_field_text(std::string_view body, std::string_view key) {
    const std::string needle = "\"" + std::string(key) + "\":\"";
    const std::size_t pos = body.find(needle);
    if (pos == std::string_view::npos) return {};
    const std::size_t start = pos + needle.size();
    const std::size_t end = body.find('"', start);
    if (end == std::string_view::npos) return {};
    return std::string(body.substr(start, end - start));
}

std::string studio_json_cell(std::string_view cell) {
    return kivdb::is_null_cell(cell) ? "null" : studio_json_quote(cell);
}

std::string result_rows_json(const kivdb::QueryResult& result) {
    std::string out = "[";
    for (std::size_t r = 0; r < result.rows.size(); ++r) {
        out += r > 0 ? ",[" : "[";
        for (std::size_t c = 0; c < result.rows[r].size(); ++c) {
            if (c > 0) out += ',';
            out += studio_json_cell(result.rows[r][c]);
        }
        out += ']';
    }
    return out + "]";
}

std::string result_to_json_table(const kivdb::QueryResult& result) {
    if (!result.ok) return R"({"ok":false,"error":)" + studio_json_quote(result.message) + "}";
    std::string out = R"({"ok":true,"columns":[)";
    for (std::size_t c = 0; c < result.columns.size(); ++c) {
        if (c > 0) out += ',';
        out += studio_json_quote(result.columns[c].name);
    }
    out += R"(],"rows":)" + result_rows_json(result);
    out += R"(,"message":)" + studio_json_quote(result.message) + "}";
    return out;
}

}  // namespace qorkiv
