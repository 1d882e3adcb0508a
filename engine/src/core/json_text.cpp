// Writing text as a JSON string.
#include "core/json_text.h"

namespace kivdb {
namespace {

// The two-character escape of `c`, or nothing when it has none under `names`.
std::string_view short_escape(char c, JsonControlNames names) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        case '\b':
            // An empty view tells append_json_escaped that there is no short form, so under
            // Unicode the byte falls through to its numeric escape.
            return names == JsonControlNames::Short ? "\\b" : "";
        case '\f':
            return names == JsonControlNames::Short ? "\\f" : "";
        default:
            return "";
    }
}

}  // namespace

// Appends to what `out` already holds. Bytes from 0x20 up other than the quote and backslash,
// UTF-8 sequences included, are copied unchanged.
void append_json_escaped(std::string& out, std::string_view text, JsonControlNames names) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        if (const std::string_view escape = short_escape(c, names); !escape.empty()) {
            // The cast matters where char is signed: a byte such as 0xC3 would be negative there
            // and be escaped as a control character.
            out += escape;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += kHex[(c >> 4) & 0xf];
            out += kHex[c & 0xf];
        } else {
            out += c;
        }
    }
}

std::string json_quote(std::string_view text, JsonControlNames names) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    append_json_escaped(out, text, names);
    out += '"';
    return out;
}

}  // namespace kivdb
